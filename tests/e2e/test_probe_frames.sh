#!/usr/bin/env bash
# The probe the other tests wait with counts frames drawn even when one is drawn while it starts
# watching: that frame's notice must clear the window's damage, or no notice ever comes again
# and the wait runs out with the program drawing all along. The probe is made to linger at that
# moment, as a busy machine may, while the demo draws without pause.
source "$(dirname "$0")/lib.sh"

start_and_settle
for i in 1 2 3 4 5 6 7 8 9 10; do
  ZR_XPROBE_SYNC_DELAY_US=50000 "$XPROBE" frames "$WIN" 3 20 ||
    fail "probe $i counted fewer than 3 frames of a program drawing without pause"
done
running || fail "the program ended"
echo "ok: 10 probes counted their frames"
