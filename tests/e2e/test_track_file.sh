#!/usr/bin/env bash
# Track files named by ZR_TRACK. A file that cannot be used ends the program with status 1
# and one line naming the file and the line, before any window or warning box opens. The
# shipped track starts, builds its own sections and runs.
source "$(dirname "$0")/lib.sh"
SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd)

no_window_yet() {
  [ -z "$(xdotool search --name "^Ostrel' Tarnwheel\$" 2>/dev/null)" ] && [ -z "$(find_warning_box)" ]
}

# refused FILE EXPECTED_LINE: the program ends with status 1, prints exactly that line and
# shows no window while it runs or after.
refused() {
  start_program ZR_TRACK="$1"
  for _ in $(seq 1 100); do
    no_window_yet || fail "a window opened for $1"
    running || break
    sleep 0.05
  done
  wait_exit 10
  no_window_yet || fail "a window opened for $1"
  [ "$STATUS" -eq 1 ] || fail "$1 ended with status $STATUS, not 1"
  [ "$(cat "$WORK/stderr")" = "$2" ] || fail "for $1 printed '$(cat "$WORK/stderr")', not '$2'"
}

printf 'point 0 0 0.1\npoint 2 0 0.1\npoint 2 2 0.1\npoint 0 2 0.1\n\n# types\nsections 0 7\n' \
  >"$WORK/type.trk"
refused "$WORK/type.trk" "ZR:(zrLoadTrack) $WORK/type.trk:7: section type 7 is not 0 to 5"

printf 'point 0 0 0\npoint 1 0 0\npoint 1 1 0\nsections 0\n' >"$WORK/three.trk"
refused "$WORK/three.trk" "ZR:(zrLoadTrack) $WORK/three.trk:4: 3 points; the track needs at least 4"

printf 'point 0 0 0\npoint 1\0 0 0\n' >"$WORK/nul.trk"
refused "$WORK/nul.trk" "ZR:(zrLoadTrack) $WORK/nul.trk:2: NUL byte in the line"

refused "$WORK/none.trk" "ZR:(zrLoadTrack) $WORK/none.trk: cannot open: No such file or directory"
refused "$WORK" "ZR:(zrLoadTrack) $WORK: cannot read: Is a directory"

# The shipped track: its own sections (not the built-in track's 693 polygons), then ESC.
start_and_settle ZR_TRACK="$SOURCE_DIR/data/tracks/grand_loop.trk" ZR_DEBUG=
running || fail "the shipped track did not run"
grep -q "^ZR:(zrLoadTrack)" "$WORK/stderr" && fail "the shipped track was refused"
grep -q "LOD1 (High)   Polygons" "$WORK/stderr" || fail "no section statistics"
grep -q "^00693 LOD1 (High)   Polygons" "$WORK/stderr" && fail "the built-in track was built"
send_keys Escape
wait_exit 20
[ "$STATUS" -eq 1 ] || fail "ESC ended with status $STATUS, not 1"
echo "PASS"
