#!/usr/bin/env bash
# Remakes the seeds of the fuzz targets (tests/fuzz/seeds/TARGET) from files the runner writes:
# short headless runs at a tiny size, a bless into a new expectations file, a counted session
# under valgrind, and the command lines of the documented examples. The track file seeds are
# hand-written and stay as they are.
# usage: tools/make_fuzz_seeds.sh [BUILD_FOLDER]   (a normal build, default build/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bench=$build/tarnwheel-bench
seeds=$top/tests/fuzz/seeds
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The runner finds its texture pictures beside itself; runs are headless and tiny.
run() { (cd "$work" && env -u DISPLAY "$bench" --headless "$@" >/dev/null 2>&1); }
tiny=(--size 16x10 --frames 3 --warmup 1)

for t in result_json expectations instructions png command_line ab_variables; do
  rm -rf "${seeds:?}/$t"
  mkdir -p "$seeds/$t"
done

# Result files: one run, repeated runs (twice, for a verdict), a suite cut to two scenarios
# and a counted session. A pair is two files separated by a NUL byte, as the target splits
# them.
out=$seeds/result_json
run "${tiny[@]}" --runs 1 --json "$out/run.json"
run "${tiny[@]}" --runs 2 --json "$work/runs-a.json"
run "${tiny[@]}" --runs 2 --json "$work/runs-b.json"
cp "$work/runs-a.json" "$out/runs.json"
run --suite --frames 2 --warmup 1 --runs 1 --json "$work/suite.json"
python3 - "$work/suite.json" "$out/suite.json" <<'PY'
import json, sys
suite = json.load(open(sys.argv[1]))
suite["suite"] = suite["suite"][:2]
open(sys.argv[2], "w").write(json.dumps(suite, indent=2) + "\n")
PY
run "${tiny[@]}" --metric instructions --runs 2 --json "$out/counted.json"
{ cat "$out/run.json"; printf '\0'; cat "$out/runs.json"; } >"$out/run-and-runs.pair"
{ cat "$work/runs-a.json"; printf '\0'; cat "$work/runs-b.json"; } >"$out/runs-and-runs.pair"

# Expected pictures: two scenarios blessed into a new file at a tiny size; its pictures are
# the PNG seeds.
out=$seeds/expectations
run "${tiny[@]}" --name tiny --checkpoints 2 --bless --expectations "$work/pictures/expectations.json"
run "${tiny[@]}" --name tiny-fog-off --keys o --checkpoint-frames 0,2 --bless \
  --expectations "$work/pictures/expectations.json"
cp "$work/pictures/expectations.json" "$out/expectations.json"
# The labels a person adds by hand (docs/pictures.md, "Picture checks").
python3 - "$out/expectations.json" "$out/labelled.json" <<'PY'
import json, sys
document = json.load(open(sys.argv[1]))
tiny = document["scenarios"]["tiny"]["llvmpipe"]
tiny["checkpoints"][0].update(label="flaky", reason="a stray pixel on some machines")
fog = document["scenarios"]["tiny-fog-off"]["llvmpipe"]
fog.update(label="skip", reason="not drawn yet on this driver", checkpoints=[{"frame": 2}])
open(sys.argv[2], "w").write(json.dumps(document, indent=2) + "\n")
PY
for picture in "$work"/pictures/tiny/*/*.png; do cp "$picture" "$seeds/png/tiny-$(basename "$picture")"; done
run --size 3x2 --frames 1 --warmup 0 --runs 1 --png "$seeds/png/three-by-two.png"

# Expected instructions: the repository's file.
cp "$top/tests/pictures/instructions.json" "$seeds/instructions/instructions.json"

# Command lines, arguments separated by NUL bytes, from the documented examples.
line=0
while IFS= read -r words; do
  line=$((line + 1))
  eval "set -- $words"
  printf '%s\0' "$@" | head -c -1 >"$seeds/command_line/line-$line"
done <<'LINES'
--suite --check --driver llvmpipe --expectations tests/pictures/expectations.json --differences picture-differences/x11
--headless --suite --metric instructions --check --frames 4 --warmup 4 --expectations tests/pictures/instructions.json
--size 640x400 --keys "ttttp<LEFT*90>w" --cars 3 --step 1/50 --warmup 10 --frames 100 --json r.json --csv r.csv --png r.png --plot - --hash
--headless --name watch --frames 100 --warmup 10 --ab "LP_NUM_THREADS=1" --runs 5 --max-runs 5 --tag build=24 --retries 2
--headless --metric instructions --ab "" --threshold 0.5
--compare a.json b.json --metric instructions --threshold 0.5 --force
--runs 5 --until 1 --max-runs 30 --gpu-time --history h.db --tag mesa=22.3
--scenario fog-off --check --tolerance 40,0.5 --against softpipe --checkpoint-frames 0,400,1799
--suite --drivers llvmpipe,softpipe --checkpoints 3 --bless
--size=320x200 --track=data/tracks/grand_loop.trk --name=grand "--keys=<ENTER*3><SPACE>"
--help
--version
LINES

# --ab's assignments, from the documented examples.
printf '%s' 'GALLIUM_DRIVER=softpipe' >"$seeds/ab_variables/driver"
printf '%s' 'LP_NUM_THREADS=1' >"$seeds/ab_variables/threads"
printf '%s' 'LD_PRELOAD=/tmp/libzr_extra_work.so ZR_EXTRA_INSTRUCTIONS=165000' >"$seeds/ab_variables/preload"
printf '%s' $'MESA_GLSL_CACHE_DISABLE=1\tEMPTY=' >"$seeds/ab_variables/tab-and-empty"
: >"$seeds/ab_variables/none"
ls -l "$seeds"/*
