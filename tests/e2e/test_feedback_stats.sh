#!/usr/bin/env bash
# Key y prints one statistics line per scene pass on standard error, without ZR_DEBUG;
# y again stops them and the program runs on.
source "$(dirname "$0")/lib.sh"

start_and_settle -u ZR_DEBUG
send_keys s
sleep 0.3
send_keys y
sleep 1

if ! running; then
  wait_exit 1
  # Some GL implementations crash inside glCallList in feedback mode (Mesa 22.3 on display
  # lists that change vertex format part-way, as the road sections do). The GL test that
  # probes for it skips then; anything else is the program's fault.
  # A segmentation fault: signal 11, or the sanitizer build's report of one.
  if { [ "$STATUS" -eq 139 ] || grep -q 'ERROR: AddressSanitizer: SEGV' "$WORK/stderr"; } &&
     "$BUILD_DIR/tests/gl_tests" --gtest_filter=FeedbackPass.WholeSceneWithTheSections 2>&1 |
       grep -q '^\[  SKIPPED \]'; then
    echo "SKIP: the GL implementation crashes on display lists in feedback mode"
    exit 77
  fi
  fail "the program ended after y with status $STATUS"
fi

send_keys y
sleep 0.5
lines=$(grep -c '^Depth=[0-9.]* ([0-9]* Tris) ([0-9.]* Tris/s) ([0-9.]* MPixel) ([0-9.]* MPixels/s)$' "$WORK/stderr")
[ "$lines" -ge 1 ] || fail "no statistics line after y"
others=$(grep -vc '^Depth=' "$WORK/stderr")
[ "$others" -eq 0 ] || fail "other lines on stderr besides the statistics"
sleep 0.5
[ "$(grep -c '^Depth=' "$WORK/stderr")" -eq "$lines" ] || fail "statistics go on after y again"

send_keys Escape
wait_exit 20
[ "$STATUS" -eq 1 ] || fail "ESC ended with status $STATUS"
echo "PASS"
