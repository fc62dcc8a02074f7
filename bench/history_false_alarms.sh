#!/usr/bin/env bash
# False alarms of `history changes --alert`: the same build measured again and again (A/A), so
# that every alert it raises is false. Records SESSIONS sessions of one metric into a new
# history, then asks the alert after each session, as a CI job would after each of its runs,
# and counts the answers: 1 (an alert), 0 (none), 125 (too short to tell).
#
# usage: bench/history_false_alarms.sh BUILD_DIR time|instructions SESSIONS [WINDOW] [HISTORY]
#   time:          --headless --frames 200 --warmup 30 --runs 3 (the default ride)
#   instructions:  --headless --scenario default --metric instructions --frames 16 --warmup 8
#                  --runs 1 (counted by valgrind where the machine has no counters)
# An existing HISTORY is evaluated again without new sessions when SESSIONS is 0.
set -euo pipefail

build=$1 metric=$2 sessions=$3 window=${4:-5}
history=${5:-$(mktemp -d)/aa-$metric.db}
bench="$build/tarnwheel-bench"
case $metric in
  time) run=(--headless --frames 200 --warmup 30 --runs 3); scenario=run ;;
  instructions) run=(--headless --scenario default --metric instructions --frames 16 --warmup 8 --runs 1)
                scenario=default ;;
  *) echo "metric: time or instructions, not $metric" >&2; exit 2 ;;
esac

for i in $(seq 1 "$sessions"); do
  "$bench" "${run[@]}" --history "$history" --machine aa --tag session="$i" > /dev/null 2>&1 || \
    echo "session $i ended with status $? (recorded all the same)" >&2
done

# One line per session: its start. The alert is asked of each prefix of the series.
starts=$("$bench" history export --history "$history" --scenario "$scenario" --metric "$metric" | tr -d '\r' |
         tail -n +2 | cut -d, -f2)
raised=0 none=0 short=0 asked=0
for start in $starts; do
  asked=$((asked + 1))
  status=0
  out=$("$bench" history changes --history "$history" --metric "$metric" --alert "$window" --until "$start") || status=$?
  case $status in
    1) raised=$((raised + 1)); echo "after session $asked ($start): $(grep '^ALERT' <<< "$out")" ;;
    0) none=$((none + 1)) ;;
    125) short=$((short + 1)) ;;
    *) echo "after session $asked: status $status: $out" >&2 ;;
  esac
done
echo "history $history, $metric, window $window: $asked sessions asked; $raised alerts (false), $none none," \
     "$short too short to tell"
