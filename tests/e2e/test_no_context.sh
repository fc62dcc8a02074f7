#!/usr/bin/env bash
# A GL driver that cannot make a context: the X server answers the context request with an
# error, which Xlib's default handler would turn into an exit before the program says a word.
# The demo shows the toolkit's "Error" box, then ends with its own line and status 1.
source "$(dirname "$0")/lib.sh"

# Mesa's zink needs a Vulkan driver; without a usable one GLX cannot make a context.
start_program -u ZR_DEBUG MESA_LOADER_DRIVER_OVERRIDE=zink

error_box_shown() {
  BOX=$(xwininfo -root -tree 2>/dev/null | awk '/"Error"/ {print $1; exit}')
  [ -n "$BOX" ] && return 0
  running || fail "program ended before the \"Error\" box appeared"
  return 1
}
poll 20 error_box_shown || fail "no \"Error\" box appeared"
xdotool key --window "$BOX" Return
wait_exit 20
[ "$STATUS" -eq 1 ] || fail "ended with status $STATUS, not 1"
grep -q "^X Error of failed request" "$WORK/stderr" && fail "Xlib's default handler ended the program"
grep -qx "ZR:Cannot open the window \"Ostrel' Tarnwheel\"" "$WORK/stderr" ||
  fail "no line saying the window could not be opened"
grep -q "^tk: cannot make the window .*X server" "$WORK/stderr" ||
  fail "the toolkit did not name the X server's answer"
echo "PASS"
