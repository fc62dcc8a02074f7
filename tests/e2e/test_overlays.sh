#!/usr/bin/env bash
# Space shows the frame rate in the lower-left corner and h the help over the picture, both in
# white; pressed again, each goes and leaves the picture as it was. The car is stopped first
# so that pictures taken apart can be compared.
source "$(dirname "$0")/lib.sh"

# white_count PICTURE X0 Y0 X1 Y1: pure white pixels in the rectangle (inclusive, y from the top).
white_count() {
  local width header
  width=$(sed -n 2p "$1" | cut -d' ' -f1)
  header=$(head -n 3 "$1" | wc -c)
  tail -c +$((header + 1)) "$1" | od -An -v -tu1 | awk -v w="$width" -v x0="$2" -v y0="$3" -v x1="$4" -v y1="$5" '
    { for (i = 1; i <= NF; i++) {
        v[n % 3] = $i; n++
        if (n % 3) continue
        p = n / 3 - 1; x = p % w; y = int(p / w)
        if (x >= x0 && x <= x1 && y >= y0 && y <= y1 && v[0] == 255 && v[1] == 255 && v[2] == 255) c++
      } }
    END { print c + 0 }'
}

start_and_settle -u ZR_DEBUG
send_keys s
wait_steady
plain=$SHOT

# toggles_white KEY NAME MINIMUM X0 Y0 X1 Y1: KEY puts at least MINIMUM more white pixels
# into the rectangle than the plain picture has there; KEY again gives the plain picture back.
toggles_white() {
  local key=$1 name=$2 minimum=$3 before after
  send_keys "$key"
  wait_change "$plain" "$key changed nothing"
  before=$(white_count "$plain" "${@:4}")
  after=$(white_count "$SHOT" "${@:4}")
  [ "$after" -ge $((before + minimum)) ] || fail "$key put $((after - before)) white pixels into the $name area"
  send_keys "$key"
  wait_same "$plain" "the picture is not the same after $key again"
}

# The frame rate "000 000" and on, from (5, 3) up, about 70 x 11 pixels.
toggles_white space frame_rate 40 5 184 40 196
# The help: 21 rows from y 178 down to y 36 (from the bottom), x 59 to about 290.
toggles_white h help 1000 55 20 300 165

running || fail "the program ended"
send_keys Escape
wait_exit 20
[ "$STATUS" -eq 1 ] || fail "ESC ended with status $STATUS"
echo "PASS"
