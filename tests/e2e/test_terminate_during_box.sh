#!/usr/bin/env bash
# A termination request ends the program at once, with the status a closed window gives,
# even while the vendor warning box waits for OK.
source "$(dirname "$0")/lib.sh"

for signal in TERM INT; do
  start_program -u ZR_DEBUG
  find_main_window
  wait_warning_box
  kill -s "$signal" "$PID"
  wait_exit 5
  [ "$STATUS" -eq 0 ] || fail "SIG$signal during the box ended with status $STATUS, not 0"
  poll 5 warning_box_gone || fail "the warning box outlived the program after SIG$signal"
done

# And with the box gone, the same.
start_and_settle -u ZR_DEBUG
kill -s TERM "$PID"
wait_exit 5
[ "$STATUS" -eq 0 ] || fail "SIGTERM while running ended with status $STATUS, not 0"
echo "PASS"
