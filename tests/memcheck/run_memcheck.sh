#!/usr/bin/env bash
# Every scenario of the suite, and the demo's start-up and quit, under valgrind's memcheck on the
# X display. Fails on any invalid read or write, any use of an uninitialised value and any block
# definitely lost that tarnwheel.supp does not name (the driver's and the window system's own,
# each with its reason). The faults looked for happen at start-up, while the lists compile, in the
# first frames and at the end, so each run is a few frames after a short warm-up.
# First a self-check: the smallest list that overflows the driver's list block must be reported
# by the same valgrind options, and the same list as the program now builds it must not; a
# third list reaches the overflow only if a compiled primitive takes the 20 nodes that the
# layout model (tests/gl/dlist_layout.cpp) gives it.
# Then the generated tracks whose lists come closest to the overflow, as the layout model
# ranks the tracks of the layout test (tests/gl/test_dlist_layout_gl.cpp), ridden a few frames.
# Arguments: RUNNER DEMO XPROBE BUILD_DIR SUPPRESSIONS PROBE MAKE_TRACKS EXPOSURE SEED COUNT
set -u
RUNNER=$1
DEMO=$2
PROBE=$6
MAKE_TRACKS=$7
EXPOSURE=$8
TRACKS_SEED=$9
TRACKS_COUNT=${10}
# How many of the generated tracks run under valgrind, most exposed first.
EXPOSED_TRACKS=3
SUPPRESSIONS=$5
LOGS=$4/memcheck
rm -rf "$LOGS"
mkdir -p "$LOGS"
FAILED=0

# Status 97 means memcheck found an error; any other status is the program's own. The driver
# is unloaded when the window closes, before the leak check: keep its symbols, so that the
# leaks it made are still named by their library (tarnwheel.supp matches on that).
VALGRIND=(valgrind --tool=memcheck --error-exitcode=97 --leak-check=full
  --show-leak-kinds=definite --errors-for-leak-kinds=definite --num-callers=40
  --keep-debuginfo=yes --suppressions="$SUPPRESSIONS")

# verdict NAME STATUS EXPECTED: reports a run; on failure prints its first errors.
verdict() {
  local log="$LOGS/$1.log"
  local summary
  summary=$(grep -h "ERROR SUMMARY" "$log" | tail -n 1 | sed 's/^==[0-9]*== //')
  if [ "$2" -eq "$3" ]; then
    echo "ok    $1: $summary"
  else
    FAILED=1
    echo "FAIL  $1: status $2, expected $3; $summary (log: $log)"
    # The first error records, without the process id prefix.
    awk '/^==[0-9]+== (Invalid|Conditional|Use of|Syscall|Mismatched|[0-9,]+ (\([^)]*\) )?bytes in)/ {n++}
         n > 0 && n <= 3' "$log" | sed 's/^==[0-9]*== //' | head -n 80
  fi
}

# Runs in the background, two at a time (the test machines have two cores); each writes its
# status to NAME.status.
run_bench() {
  local name=$1
  shift
  "${VALGRIND[@]}" --log-file="$LOGS/$name.log" "$@" >"$LOGS/$name.out" 2>&1
  local status=$?
  # A busy virtual display now and then refuses a connection (tests/e2e/lib.sh): that is the
  # test machine, not the program, so such a run is made once more.
  if [ "$status" -ne 0 ] && grep -q "cannot open the display" "$LOGS/$name.out"; then
    echo "note: $name: the display refused the connection; running it again" >"$LOGS/$name.note"
    "${VALGRIND[@]}" --log-file="$LOGS/$name.log" "$@" >"$LOGS/$name.out" 2>&1
    status=$?
  fi
  echo "$status" >"$LOGS/$name.status"
}

throttle() {
  while [ "$(jobs -rp | wc -l)" -ge 2 ]; do wait -n; done
}

# The self-check: memcheck as set up here sees the driver's list block overflow.
run_bench probe-odd "$PROBE" odd &
run_bench probe-even "$PROBE" even &
wait
run_bench probe-primitive "$PROBE" primitive
verdict probe-odd "$(cat "$LOGS/probe-odd.status")" 97
grep -q "Invalid write of size 8" "$LOGS/probe-odd.log" ||
  { FAILED=1; echo "FAIL  probe-odd: no invalid write of 8 bytes reported"; }
verdict probe-even "$(cat "$LOGS/probe-even.status")" 0
verdict probe-primitive "$(cat "$LOGS/probe-primitive.status")" 97
grep -q "Invalid write of size 8" "$LOGS/probe-primitive.log" ||
  { FAILED=1; echo "FAIL  probe-primitive: no invalid write of 8 bytes reported"; }

# The generated tracks, and the few that the layout model finds closest to the overflow.
mkdir -p "$LOGS/tracks"
"$MAKE_TRACKS" "$TRACKS_SEED" "$TRACKS_COUNT" "$LOGS/tracks" ||
  { echo "FAIL  $MAKE_TRACKS wrote no tracks"; exit 1; }
exposed=$("$EXPOSURE" "$EXPOSED_TRACKS" "$LOGS"/tracks/*.trk 2>"$LOGS/exposure.txt")
status=$?
# A display that refused the connection is the test machine's (see run_bench): once more.
if [ "$status" -ne 0 ] && grep -q "no GL window" "$LOGS/exposure.txt"; then
  exposed=$("$EXPOSURE" "$EXPOSED_TRACKS" "$LOGS"/tracks/*.trk 2>"$LOGS/exposure.txt")
  status=$?
fi
sed 's/^/      exposed: /' "$LOGS/exposure.txt"
if [ "$status" -ne 0 ] || [ -z "$exposed" ]; then
  FAILED=1
  echo "FAIL  $EXPOSURE: status $status, tracks: ${exposed:-none}"
fi
exposedNames=()
for track in $exposed; do
  exposedNames+=("$(basename "$track" .trk)")
done

# The scenario names, from the runner's answer to an unknown one.
names=$("$RUNNER" --scenario no-such-scenario 2>&1 | sed -n 's/.*not a scenario of the suite: //p')
[ -n "$names" ] || { echo "FAIL  no scenario names from $RUNNER"; exit 1; }

for name in $names; do
  throttle
  run_bench "scenario-$name" "$RUNNER" --scenario "$name" --runs 1 --warmup 2 --frames 3 &
done
for track in $exposed; do
  throttle
  run_bench "$(basename "$track" .trk)" "$RUNNER" --track "$track" --runs 1 --warmup 2 \
    --frames 3 &
done
wait
for name in $names; do
  verdict "scenario-$name" "$(cat "$LOGS/scenario-$name.status")" 0
done
for name in "${exposedNames[@]}"; do
  verdict "$name" "$(cat "$LOGS/$name.status")" 0
done

# The demo: start, dismiss the vendor warning, wait for a drawn frame, ESC (status 1); the
# script passes (0) when ESC gave that status.
bash "$(dirname "$0")/demo_start_quit.sh" "$DEMO" "$3" "$4" "$LOGS/demo.log" \
  "${VALGRIND[@]}" >"$LOGS/demo.out" 2>&1
status=$?
verdict demo "$status" 0
[ "$status" -eq 0 ] || tail -n 5 "$LOGS/demo.out"

[ "$FAILED" -eq 0 ] && echo "PASS" || exit 1
