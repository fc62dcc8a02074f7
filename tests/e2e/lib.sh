# Shared steps of the end-to-end tests: start the real program under the X display, dismiss
# the vendor warning, find its window, send keys and read what it shows. Every wait polls for
# its condition with a deadline; nothing is compared before the program has drawn a frame, and
# "unchanged" means unchanged over frames drawn, never over a time.
# Arguments of every test script: PROGRAM XPROBE BUILD_DIR.
set -u
unset ZR_TRACK  # the built-in track unless a test names a file
PROGRAM=$1
XPROBE=$2
BUILD_DIR=$3
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WORK=$(mktemp -d)
PID=""
WIN=""
SHOT=""
SHOTS=0
trap 'cleanup' EXIT

# Ends the program if it still runs and waits until it has gone.
stop_program() {
  if [ -n "$PID" ]; then
    kill -9 "$PID" 2>/dev/null
    wait "$PID" 2>/dev/null
    PID=""
  fi
}

cleanup() {
  stop_program
  rm -rf "$WORK"
}

fail() {
  echo "FAIL: $*" >&2
  if [ -s "$WORK/stderr" ]; then echo "--- program stderr:" >&2; cat "$WORK/stderr" >&2; fi
  exit 1
}

# poll SECONDS COMMAND...: runs COMMAND every tenth of a second until it succeeds; returns 1
# when the deadline passes first.
poll() {
  local limit=$(( $1 * 10 ))
  shift
  for _ in $(seq 1 "$limit"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

running() {
  [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null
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

warning_box_shown() {
  BOX=$(find_warning_box)
  [ -n "$BOX" ] && return 0
  running || fail "program ended before the warning box appeared"
  return 1
}

wait_warning_box() {
  poll 20 warning_box_shown || fail "no \"Resource Error\" box appeared"
}

warning_box_gone() {
  [ -z "$(find_warning_box)" ]
}

dismiss_warning_box() {
  wait_warning_box
  xdotool key --window "$BOX" Return
  poll 10 warning_box_gone || fail "the warning box did not go away"
}

# The program's own window: found through its process, not by its title alone.
main_window_found() {
  WIN=$(xdotool search --pid "$PID" --name "^Ostrel' Tarnwheel\$" 2>/dev/null | head -n 1)
  [ -n "$WIN" ] && return 0
  # The display refused the connection (seen rarely on a busy virtual display): that is the
  # test machine, not the program, so start once more.
  if [ "$RESTARTED" -eq 0 ] && grep -q "cannot open the display" "$WORK/stderr" 2>/dev/null; then
    RESTARTED=1
    echo "note: the display refused the first connection; starting again" >&2
    stop_program
    sleep 1
    start_program "${START_ARGS[@]}"
    return 1
  fi
  running || fail "program ended before its window appeared"
  return 1
}

find_main_window() {
  RESTARTED=0
  poll 20 main_window_found || fail "no window titled \"Ostrel' Tarnwheel\" of process $PID"
}

# shot: the window's picture as a PPM file in the work folder; its path in SHOT.
shot() {
  SHOTS=$((SHOTS + 1))
  SHOT="$WORK/shot$SHOTS.ppm"
  "$XPROBE" shot "$WIN" "$SHOT" || fail "cannot read the window's picture"
}

picture() {
  python3 "$HERE/picture.py" "$@"
}

# The scene covers the whole window: sky, terrain and track leave no black pixel.
frame_drawn() {
  shot
  [ "$(picture covered "$SHOT")" = "1.0000" ]
}

wait_first_frame() {
  poll 20 frame_drawn || fail "the program drew no frame"
}

# Starts the program, dismisses the warning and waits until a frame has been drawn.
start_and_settle() {
  start_program "$@"
  find_main_window
  dismiss_warning_box
  wait_first_frame
}

send_keys() {
  xdotool key --window "$WIN" "$@"
}

# wait_change REFERENCE: polls until the picture differs from REFERENCE; the new one in SHOT.
picture_differs() {
  shot
  ! cmp -s "$1" "$SHOT"
}

wait_change() {
  poll 10 picture_differs "$1" || fail "${2:-the picture did not change}"
}

# wait_same REFERENCE: polls until the picture equals REFERENCE again.
picture_equals() {
  shot
  cmp -s "$1" "$SHOT"
}

wait_same() {
  poll 10 picture_equals "$1" || fail "${2:-the picture did not return to the earlier one}"
}

# frames_drawn N: waits until the program has drawn N more frames into its window (each drawing
# the window's DAMAGE extension reports), at most 20 s; a slow or busy machine only takes longer.
frames_drawn() {
  "$XPROBE" frames "$WIN" "$1" 20
}

# wait_steady: polls until two pictures with two frames drawn between them are equal (the car
# stands): unchanged over frames, not over an interval in which a busy machine may draw none.
# The picture in SHOT.
picture_steady() {
  shot
  local first=$SHOT
  frames_drawn 2 || return 1
  shot
  cmp -s "$first" "$SHOT"
}

wait_steady() {
  poll 10 picture_steady || fail "${1:-the picture did not stand still}"
}

# wait_exit SECONDS: waits for the program to end and sets STATUS.
program_ended() {
  ! kill -0 "$PID" 2>/dev/null
}

wait_exit() {
  poll "$1" program_ended || fail "program still running after $1 s"
  wait "$PID"
  STATUS=$?
  PID=""
}

# Lines the program itself prints (a driver may print its own warnings on stderr too).
our_lines() {
  grep -E '^(ZR|zr|tk)[: ]|^Resource Error$' "$WORK/stderr"
}
