#!/usr/bin/env bash
# Key y prints one statistics line per scene pass on standard error, without ZR_DEBUG, for the
# whole scene (cars, sections, terrain and sky); y again stops them and the program runs on.
source "$(dirname "$0")/lib.sh"

STATS='^Depth=[0-9.]* ([0-9]* Tris) ([0-9.]* Tris/s) ([0-9.]* MPixel) ([0-9.]* MPixels/s)$'

statistics_printed() {
  running || fail "the program ended after y"
  [ "$(grep -c "$STATS" "$WORK/stderr")" -ge 3 ]
}

# The count of lines stands still while frames are drawn.
statistics_stopped() {
  local before
  before=$(grep -c '^Depth=' "$WORK/stderr")
  frames_drawn 5 || fail "no frames drawn after y again"
  [ "$(grep -c '^Depth=' "$WORK/stderr")" -eq "$before" ]
}

start_and_settle -u ZR_DEBUG
send_keys s
wait_steady
send_keys y
poll 10 statistics_printed || fail "no statistics lines after y"
others=$(grep -vc "$STATS" "$WORK/stderr")
[ "$others" -eq 0 ] || fail "other lines on stderr besides the statistics"
# The whole built-in scene in view covers the window more than once.
depth=$(grep -m1 "$STATS" "$WORK/stderr" | sed 's/^Depth=\([0-9.]*\) .*/\1/')
awk -v d="$depth" 'BEGIN { exit !(d > 1.0) }' || fail "depth $depth: the scene is not all there"

send_keys y
poll 10 statistics_stopped || fail "statistics go on after y again"
send_keys g
shot
wait_change "$SHOT" "the demo does not run on once the statistics stop"

send_keys Escape
wait_exit 20
[ "$STATUS" -eq 1 ] || fail "ESC ended with status $STATUS"
echo "PASS"
