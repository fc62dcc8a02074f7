#!/usr/bin/env bash
# On a display without X core fonts no message box can open: the vendor warning then reaches
# stderr once, caption and text as one block, and the demo runs on.
source "$(dirname "$0")/lib.sh"

if [ -z "${ZR_E2E_NO_FONTS:-}" ]; then
  # A display of our own that has only the server's built-in fonts.
  exec env ZR_E2E_NO_FONTS=1 xvfb-run -a -s "-fp built-ins -screen 0 640x480x24" \
      bash "$0" "$PROGRAM" "$XPROBE" "$BUILD_DIR"
fi

start_program -u ZR_DEBUG
find_main_window
wait_first_frame
[ -z "$(find_warning_box)" ] || fail "a warning box appeared on a display without fonts"
cat >"$WORK/expected" <<'TEXT'
Resource Error
This OpenGL visual is not exported by Ostrel' OpenGL.
This means that if you have a KALVO based graphics
accelerator it is NOT being used by this demo.
Check the information supplied by your board vendor for
details of which OpenGL visuals are supported by your board.
TEXT
diff "$WORK/expected" "$WORK/stderr" >"$WORK/diff" ||
  fail "stderr is not exactly the warning: $(cat "$WORK/diff")"
shot
first=$SHOT
wait_change "$first" "the demo does not run on after the warning"
"$XPROBE" close "$WIN" || fail "cannot send WM_DELETE_WINDOW"
wait_exit 20
[ "$STATUS" -eq 0 ] || fail "closing ended with status $STATUS, not 0"
echo "PASS"
