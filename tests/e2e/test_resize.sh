#!/usr/bin/env bash
# The window can be resized and the scene follows: projection aspect and viewport take the new
# size, nothing is stretched or clipped. With the vertical field of view fixed, the middle 320
# columns of a 640 x 200 window show exactly the 320 x 200 picture.
source "$(dirname "$0")/lib.sh"

size_is() {
  [ "$("$XPROBE" size "$WIN")" = "$1" ]
}

start_and_settle -u ZR_DEBUG
# A window manager honours the size hints: a fixed maximum would forbid resizing.
hints=$(xprop -id "$WIN" WM_NORMAL_HINTS)
if grep -q "maximum size" <<<"$hints"; then fail "the window forbids resizing: $hints"; fi
send_keys s
wait_steady
narrow=$SHOT

# Drawn whole at the new size and standing still: the window takes its size before the
# program has drawn into all of it.
drawn_whole() {
  picture_steady && [ "$(picture covered "$SHOT")" = "1.0000" ]
}

xdotool windowsize "$WIN" 640 200
poll 10 size_is "640 200" || fail "the window did not take the size 640 x 200"
poll 20 drawn_whole || fail "part of the 640 x 200 window is not drawn, or it does not stand still"
wide=$SHOT
# Rasterisation is the same for the same rays; allow a few pixels along edges.
changed=$(picture differ "$wide" "$narrow" 160 0 320 200 0 0)
[ "$changed" -le 64 ] ||
  fail "the middle of the 640 x 200 picture differs from the 320 x 200 one in $changed pixels"
changed=$(picture differ "$wide" "$narrow" 0 0 320 200 0 0)
[ "$changed" -gt 3200 ] || fail "the left half of the wide picture is the narrow picture: not widened"

# Both sides doubled: the same picture, twice the size, still centred.
xdotool windowsize "$WIN" 640 400
poll 10 size_is "640 400" || fail "the window did not take the size 640 x 400"
poll 20 drawn_whole || fail "part of the 640 x 400 window is not drawn, or it does not stand still"
big=$SHOT
small_x=$(picture road-x "$narrow")
big_x=$(picture road-x "$big")
awk -v s="$small_x" -v b="$big_x" 'BEGIN { d = b - 2 * s; exit !(d > -12 && d < 12) }' ||
  fail "the road is at x $big_x at 640 x 400, not twice its $small_x at 320 x 200"

send_keys Escape
wait_exit 20
echo "PASS"
