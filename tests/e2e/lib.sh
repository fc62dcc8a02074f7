# Shared steps of the end-to-end tests: start the real program under the X display,
# dismiss the vendor warning, find its window, send keys and read what it shows.
# Arguments of every test script: PROGRAM XPROBE BUILD_DIR.
set -u
unset ZR_TRACK  # the built-in track unless a test names a file
PROGRAM=$1
XPROBE=$2
BUILD_DIR=$3
WORK=$(mktemp -d)
PID=""
WIN=""
trap 'cleanup' EXIT

cleanup() {
  if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then kill -9 "$PID" 2>/dev/null; fi
  rm -rf "$WORK"
}

fail() {
  echo "FAIL: $*" >&2
  if [ -s "$WORK/stderr" ]; then echo "--- program stderr:" >&2; cat "$WORK/stderr" >&2; fi
  exit 1
}

# start_program [VAR=value ...]: starts the program in the build folder (where the textures are).
# No session bus: otherwise the window system's libraries may autolaunch a bus daemon that
# outlives the test and holds its output open. Standard output goes to a file for the same reason.
start_program() {
  START_ARGS=("$@")
  (cd "$BUILD_DIR" && exec env "$@" DBUS_SESSION_BUS_ADDRESS=disabled: "$PROGRAM" \
      </dev/null >"$WORK/stdout" 2>"$WORK/stderr") &
  PID=$!
}

# The vendor warning box: a top-level window captioned "Resource Error". Its name has a
# text type xdotool does not match, so it is found in xwininfo's tree.
find_warning_box() {
  xwininfo -root -tree 2>/dev/null | awk '/"Resource Error"/ {print $1; exit}'
}

dismiss_warning_box() {
  local box=""
  for _ in $(seq 1 200); do
    box=$(find_warning_box)
    [ -n "$box" ] && break
    kill -0 "$PID" 2>/dev/null || fail "program ended before the warning box appeared"
    sleep 0.1
  done
  [ -n "$box" ] || fail "no \"Resource Error\" box appeared"
  xdotool key --window "$box" Return
  for _ in $(seq 1 100); do
    [ -z "$(find_warning_box)" ] && return 0
    sleep 0.1
  done
  fail "the warning box did not go away"
}

find_main_window() {
  WIN=""
  local tries=0
  for _ in $(seq 1 200); do
    WIN=$(xdotool search --name "^Ostrel' Tarnwheel\$" 2>/dev/null | head -n 1)
    [ -n "$WIN" ] && return 0
    # The display refused the connection (seen rarely on a busy virtual display): that is the
    # test machine, not the program, so start once more.
    if [ $tries -eq 0 ] && grep -q "cannot open the display" "$WORK/stderr" 2>/dev/null; then
      tries=1
      echo "note: the display refused the first connection; starting again" >&2
      kill -9 "$PID" 2>/dev/null
      wait "$PID" 2>/dev/null
      sleep 1
      start_program "${START_ARGS[@]}"
      continue
    fi
    kill -0 "$PID" 2>/dev/null || fail "program ended before its window appeared"
    sleep 0.1
  done
  fail "no window titled \"Ostrel' Tarnwheel\""
}

# Starts the program, dismisses the warning and waits until frames are being drawn.
start_and_settle() {
  start_program "$@"
  find_main_window
  dismiss_warning_box
  sleep 1
}

send_keys() {
  xdotool key --window "$WIN" "$@"
}

# wait_exit SECONDS: waits for the program to end and sets STATUS.
wait_exit() {
  local limit=$(( $1 * 10 ))
  for _ in $(seq 1 "$limit"); do
    if ! kill -0 "$PID" 2>/dev/null; then
      wait "$PID"
      STATUS=$?
      PID=""
      return 0
    fi
    sleep 0.1
  done
  fail "program still running after $1 s"
}

# shot NAME: the window's picture as a PPM file in the work folder.
shot() {
  "$XPROBE" shot "$WIN" "$WORK/$1.ppm" || fail "cannot read the window's picture"
  echo "$WORK/$1.ppm"
}

running() {
  kill -0 "$PID" 2>/dev/null
}
