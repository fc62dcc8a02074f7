#!/usr/bin/env bash
# Without ZR_DEBUG a clean start prints nothing; closing the window as a window manager
# does (WM_DELETE_WINDOW) ends with status 0.
source "$(dirname "$0")/lib.sh"

start_program -u ZR_DEBUG
find_main_window
dismiss_warning_box
sleep 1
running || fail "program ended after the warning"
"$XPROBE" close "$WIN" || fail "cannot send WM_DELETE_WINDOW"
wait_exit 20
[ "$STATUS" -eq 0 ] || fail "closing ended with status $STATUS, not 0"
[ ! -s "$WORK/stderr" ] || fail "a clean start printed something"
echo "PASS"
