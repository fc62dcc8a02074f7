#!/usr/bin/env bash
# Stopped, key I saves the picture on screen to ZR_IMG_FILE: the file (raw RGB, bottom row
# first) matches a screenshot of the window taken while stopped. The save leaves the program
# running and the picture unchanged. Lower-case i is not bound and saves nothing.
source "$(dirname "$0")/lib.sh"

IMAGE="$WORK/picture.raw"
start_and_settle ZR_IMG_FILE="$IMAGE"
read -r width height < <("$XPROBE" size "$WIN")
[ "$width" = 320 ] && [ "$height" = 200 ] || fail "window is ${width}x${height}, not 320x200"
size=$((width * height * 3))

send_keys s
wait_steady
before=$SHOT

# Keys are handled in order: once the wireframe shows, i has been handled.
send_keys i w
wait_change "$before" "w did not change the picture"
[ -e "$IMAGE" ] && fail "lower-case i saved the picture"
send_keys w
wait_same "$before" "w again did not bring back the picture"

image_complete() {
  [ -f "$IMAGE" ] && [ "$(stat -c %s "$IMAGE")" -eq "$size" ]
}
send_keys I
poll 10 image_complete
[ -f "$IMAGE" ] || fail "no image file after I"
[ "$(stat -c %s "$IMAGE")" -eq "$size" ] || fail "image file has $(stat -c %s "$IMAGE") bytes, not $size"
ls "$WORK" | grep -q '^picture\.raw\.' && fail "a temporary file was left beside the image"
running || fail "the program ended after saving"

# One line of hexadecimal bytes per picture row: the file's rows bottom first, reversed,
# against the screenshot's rows top first.
row_bytes=$((width * 3))
od -An -v -tx1 -w"$row_bytes" "$IMAGE" | tac >"$WORK/file_rows"
tail -c "$size" "$before" | od -An -v -tx1 -w"$row_bytes" >"$WORK/screen_rows"
cmp -s "$WORK/file_rows" "$WORK/screen_rows" ||
  fail "the saved picture differs from the window in $(diff "$WORK/file_rows" "$WORK/screen_rows" | grep -c '^<') rows"

shot
cmp -s "$before" "$SHOT" || fail "the picture changed after saving"

send_keys Escape
wait_exit 20
[ "$STATUS" -eq 1 ] || fail "ESC ended with status $STATUS"
echo "PASS"
