#!/usr/bin/env bash
# Installs what is missing, builds, and starts the demo in the folder that holds its
# texture pictures. Extra arguments are ignored; set ZR_DEBUG for progress lines and
# ZR_TRACK to a track file (relative to the folder this is started from) to ride it.
set -euo pipefail
# The program runs in build/, so a relative track file name is made absolute first.
if [ -n "${ZR_TRACK:-}" ] && [ "${ZR_TRACK#/}" = "$ZR_TRACK" ]; then
  export ZR_TRACK="$PWD/$ZR_TRACK"
fi
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --target tarnwheel textures -j"$(nproc)"
if [ -z "${DISPLAY:-}" ]; then
  echo "No display: run it under a virtual one with: xvfb-run -a -s '-screen 0 1024x768x24' bash tools/run.sh"
  exit 1
fi
cd "$top/build"
exec ./tarnwheel
