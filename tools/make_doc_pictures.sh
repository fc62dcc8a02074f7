#!/usr/bin/env bash
# Makes the README's two pictures with the programs themselves, so that they can be made again
# after a change that shows in them:
#   docs/demo.png            frame 960 of the default ride (16 s in, among the trees), 320 x 200,
#                            on llvmpipe: tarnwheel-bench --png of one headless run of 960 frames
#   docs/history-report.png  the top of the history's report page in headless Chromium, for a
#                            history made as in docs/history.md, "A real history", with a step
#                            large enough to stand out of a busy machine's scatter: 12 sessions at
#                            320x200, 12 at 640x400 (four times the pixels), then one --ab; and
#                            12 sessions at 320x200 under a second name (--machine lab-2), as a
#                            second machine of a lab would record them
# tools/shrink_png.py stores the frame losslessly, the screenshot with a palette of its 256
# most frequent colours (flat page colours; only the rims of smoothed text change a little).
# Usage: bash tools/make_doc_pictures.sh BUILD_DIR    (from any folder; a few minutes)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: make_doc_pictures.sh BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
tools=$(cd "$(dirname "$0")" && pwd)
docs=$(cd "$tools/../docs" && pwd)
bench=$build/tarnwheel-bench
[ -x "$bench" ] || { echo "make_doc_pictures.sh: no $bench: build it first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "the demo's frame"
"$bench" --headless --runs 1 --warmup 0 --frames 960 --png demo.png >demo.log
python3 "$tools/shrink_png.py" demo.png "$docs/demo.png"

echo "a history of 37 sessions"
export ZR_HISTORY=history.db
for i in $(seq 1 12); do
  "$bench" --headless --name watch --size 320x200 --frames 200 --warmup 30 --runs 3 --tag build="$i" >>history.log
done
for i in $(seq 13 24); do
  "$bench" --headless --name watch --size 640x400 --frames 200 --warmup 30 --runs 3 --tag build="$i" >>history.log
done
# --ab ends with 0, 1 or 125 by its verdict; each is a session to show, anything else a failure.
status=0
"$bench" --headless --name watch --frames 100 --warmup 10 --ab "LP_NUM_THREADS=1" --runs 5 \
  --max-runs 5 --tag build=24 >>history.log || status=$?
case $status in 0|1|125) ;; *) cat history.log >&2; exit 1 ;; esac
for i in $(seq 1 12); do
  "$bench" --headless --name watch --size 320x200 --frames 200 --warmup 30 --runs 3 --machine lab-2 \
    --tag build="$i" >>history.log
done
"$bench" history report report.html

echo "the report page in Chromium"
# The network off (every host name resolves to nothing), as the report's test opens it.
chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --host-resolver-rules='MAP * ~NOTFOUND' \
  --hide-scrollbars --window-size=1280,800 --user-data-dir="$work/profile" \
  --screenshot="$work/report.png" "file://$work/report.html" >chromium.log 2>&1 ||
  { cat chromium.log >&2; exit 1; }
python3 "$tools/shrink_png.py" --palette report.png "$docs/history-report.png"
ls -l "$docs/demo.png" "$docs/history-report.png"
