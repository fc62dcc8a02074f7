#!/usr/bin/env bash
# Without ZR_DEBUG a clean start prints none of our lines; closing the window as a window
# manager does (WM_DELETE_WINDOW) ends with status 0.
source "$(dirname "$0")/lib.sh"

start_and_settle -u ZR_DEBUG
"$XPROBE" close "$WIN" || fail "cannot send WM_DELETE_WINDOW"
wait_exit 20
[ "$STATUS" -eq 0 ] || fail "closing ended with status $STATUS, not 0"
lines=$(our_lines)
[ -z "$lines" ] || fail "a clean start printed: $lines"
echo "PASS"
