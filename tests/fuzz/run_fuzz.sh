#!/usr/bin/env bash
# One fuzz test: runs a libFuzzer target for a fixed time from its seeds, in a fresh folder of
# its own, and fails with the reproducer's path and its report when the target breaks.
# usage: run_fuzz.sh TARGET SECONDS FOLDER DICTIONARY SYMBOLIZER SEEDS [MORE_SEEDS...]
# (DICTIONARY and SYMBOLIZER may be empty.)
set -uo pipefail
target=$1 seconds=$2 folder=$3 dictionary=$4 symbolizer=$5
shift 5
name=$(basename "$target")

rm -rf "$folder"
mkdir -p "$folder/corpus" "$folder/found"
# An input that takes 25 s is a hang, however busy the machine.
options=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
         -close_fd_mask=2 -artifact_prefix="$folder/found/")
[ -n "$dictionary" ] && options+=(-dict="$dictionary")
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer" UBSAN_SYMBOLIZER_PATH="$symbolizer"
# The first folder takes what the run finds new; the seeds are only read.
"$target" "${options[@]}" "$folder/corpus" "$@" >"$folder/log" 2>&1
status=$?

# libFuzzer's last lines: "Done N runs in S second(s)" and the stat:: lines. The summary is
# one line of them, which tools/test.sh prints.
grep -E '^(Done [0-9]+ runs|stat::number_of_executed_units|stat::peak_rss_mb)' "$folder/log" |
  sed "s/^/$name: /"
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$folder/log")
rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$folder/log")
# crash-, leak-, timeout- and oom- files; a slow-unit- file is only a note.
found=$(find "$folder/found" -type f ! -name 'slow-unit-*' | sort)
if [ "$status" -eq 0 ] && [ -z "$found" ]; then
  echo "$name: ${runs:-?} inputs in $seconds s, peak ${rss:-?} MB, nothing found; log $folder/log" |
    tee "$folder/summary"
  exit 0
fi
echo "$name: FAILED after ${runs:-?} inputs (the test's output names the reproducer)" >"$folder/summary"
if [ -z "$found" ]; then
  echo "$name: libFuzzer ended with status $status and kept no input; its log is $folder/log:"
  tail -n 40 "$folder/log"
  exit 1
fi
while IFS= read -r input; do
  echo "$name: found $(basename "$input" | cut -d- -f1): reproducer $input"
  echo "$name: run it again with: $target $input"
  # The build folder may be gone by the time someone reads a CI log.
  [ "$(stat -c %s "$input")" -le 4096 ] && echo "$name: its bytes in base64: $(base64 -w0 "$input")"
done <<<"$found"
# The report of the first, once more with the target's own messages.
first=$(head -n 1 <<<"$found")
echo "---- $target $first"
"$target" "$first" 2>&1 | tail -n 60
exit 1
