#!/usr/bin/env bash
# Stopped, the picture stands still; i is not bound and changes nothing; Enter advances one
# step; w (wireframe) changes the picture and w again brings it back; the arrows turn the ride
# view the right way; g moves on again.
source "$(dirname "$0")/lib.sh"

start_and_settle -u ZR_DEBUG
send_keys s
wait_steady "the picture does not stand still after s"
stopped=$SHOT
frames_drawn 5 || fail "no frames drawn while stopped"
shot
cmp -s "$stopped" "$SHOT" || fail "the picture changed while stopped"

# Keys are handled in order: once the wireframe shows, i has been handled before it. Only if
# i changed nothing does the second w bring back exactly the stopped picture.
send_keys i w
wait_change "$stopped" "w did not change the picture"
running || fail "the program ended after an unbound key"
send_keys w
wait_same "$stopped" "i, w, w did not return to the stopped picture"

send_keys Return
wait_change "$stopped" "Enter did not advance the stopped car"
wait_steady "the picture does not stand still after one Enter"
stepped=$SHOT
frames_drawn 5 || fail "no frames drawn after one Enter"
shot
cmp -s "$stepped" "$SHOT" || fail "more than one step after one Enter"

# A turn of 15 degrees moves the scene sideways by about 100 pixels: to the right when the
# view turns left. The view keys act at the next step.
turn() {
  local before=$1 keys=$2 sign=$3 what=$4
  send_keys $(printf "$keys %.0s" $(seq 15)) Return
  wait_change "$before" "$what and Enter did not change the picture"
  wait_steady
  local moved
  moved=$(picture shift "$before" "$SHOT")
  [ $((sign * moved)) -ge 60 ] || fail "$what moved the scene by $moved pixels"
}
turn "$stepped" Left 1 "Left (yaw 0 to -15)"
turn "$SHOT" Right -1 "Right (yaw -15 to 0)"
turn "$SHOT" Right -1 "Right (yaw 0 to 15)"

send_keys g
shot
moving=$SHOT
wait_change "$moving" "the picture stands still after g"
wait_change "$SHOT" "the picture stands still after g"

send_keys Escape
wait_exit 20
[ "$STATUS" -eq 1 ] || fail "ESC ended with status $STATUS"
echo "PASS"
