#!/usr/bin/env bash
# With ZR_DEBUG: the 320 x 200 window opens with its title, the vendor warning appears and is
# dismissed, "ZR:Initialised" reaches stderr, and ESC ends with status 1.
source "$(dirname "$0")/lib.sh"

start_program ZR_DEBUG=
find_main_window
size=$("$XPROBE" size "$WIN")
[ "$size" = "320 200" ] || fail "window size is '$size', not 320 200"
dismiss_warning_box
wait_first_frame
grep -qx "ZR:Initialised" "$WORK/stderr" || fail "no ZR:Initialised line"
grep -q "Vantrel Stats" "$WORK/stderr" || fail "no section statistics"
send_keys Escape
wait_exit 20
[ "$STATUS" -eq 1 ] || fail "ESC ended with status $STATUS, not 1"
echo "PASS"
