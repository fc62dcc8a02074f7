#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need; does nothing
# when they are all present, so it is cheap to call every time.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libsdl2-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # The benchmark runner's result files: JSON and the picture as PNG.
  nlohmann-json3-dev libpng-dev
  # Student t quantiles for the verdict on counted metrics (Boost.Math, header-only).
  libboost-dev
  # The history of sessions (SQLite), and the browser that opens its report in the tests.
  libsqlite3-dev chromium
  xvfb xauth xdotool x11-utils python3
  # The end-to-end tests' probe waits for frames drawn into a window (the DAMAGE extension).
  libxdamage-dev
  # The window system's message boxes draw with X core fonts; without them no vendor warning
  # box can open.
  xfonts-base
  # The Debian package (dpkg-shlibdeps works out its dependencies; CPack finds the programs
  # with file) and its checks: lintian, the menu entry's validator, and the manual pages read
  # by groff and man.
  dpkg-dev file lintian desktop-file-utils groff-base man-db
  # valgrind: --metric instructions where the machine has no hardware counters (callgrind,
  # and the client requests of valgrind/callgrind.h that the runner is built with), and the
  # memcheck test (tests/memcheck/).
  valgrind
  # The fuzz targets (tests/fuzz/): clang with libFuzzer and the sanitizers' runtimes, and
  # llvm-symbolizer for the file and line of each frame of a report.
  clang-14 libclang-rt-14-dev llvm-14
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
