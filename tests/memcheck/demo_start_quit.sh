#!/usr/bin/env bash
# The demo under valgrind: start, dismiss the vendor warning, wait for a drawn frame, ESC.
# Passes when ESC ends it with its own status 1; memcheck's errors make it 97 (run_memcheck.sh).
# Arguments: PROGRAM XPROBE BUILD_DIR LOG VALGRIND_COMMAND...
source "$(dirname "$0")/../e2e/lib.sh"
LOG=$4
shift 4

# The program as the e2e steps start it, through valgrind; its report goes to LOG.
WRAPPER=$WORK/demo-under-valgrind
{
  echo '#!/usr/bin/env bash'
  printf 'exec'
  printf ' %q' "$@" "--log-file=$LOG" "$PROGRAM"
  echo
} >"$WRAPPER"
chmod +x "$WRAPPER"
DEMO=$PROGRAM
PROGRAM=$WRAPPER

# Under valgrind every step takes tens of times longer than natively, so the deadlines are
# the e2e ones stretched.

# The window may not be shown yet when the box goes: until it is, reading its picture fails,
# which here means "not yet" rather than a failure.
frame_drawn_yet() {
  running || fail "program ended before it drew a frame"
  SHOTS=$((SHOTS + 1))
  SHOT="$WORK/shot$SHOTS.ppm"
  "$XPROBE" shot "$WIN" "$SHOT" 2>/dev/null || return 1
  [ "$(picture covered "$SHOT")" = "1.0000" ]
}
start_program
RESTARTED=0
poll 120 main_window_found || fail "no window titled \"Ostrel' Tarnwheel\" of process $PID"
poll 120 warning_box_shown || fail "no \"Resource Error\" box appeared"
xdotool key --window "$BOX" Return
poll 60 warning_box_gone || fail "the warning box did not go away"
poll 240 frame_drawn_yet || fail "the program drew no frame"
send_keys Escape
wait_exit 240
[ "$STATUS" -eq 1 ] || fail "ESC ended $DEMO with status $STATUS, not 1 (97: memcheck errors)"
echo "PASS"
