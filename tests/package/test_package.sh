#!/usr/bin/env bash
# Builds the Debian package with CPack into a fresh folder and checks what a user gets: its
# file name, its control fields (Depends worked out from the programs), its exact file list
# with owners and modes, stripped programs, the changelog's version, and no error or warning
# from lintian, nor any of its hardening notes.
# Usage: test_package.sh BUILD_DIR VERSION
set -u
BUILD_DIR=$1
VERSION=$2
SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 ||
  { cat "$WORK/cpack.log" >&2; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
deb=$WORK/out/tarnwheel_${VERSION}_$arch.deb
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack wrote: $(ls "$WORK/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tarnwheel ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$VERSION" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = graphics ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
description=$(field Description)
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "no long description: $description"

# Depends: what the two programs link, each from its Debian package (read off by hand from
# `objdump -p`: SDL2, GLVND's libOpenGL, GLU, libpng, the C and C++ runtime), and libgl1 and
# libegl1, whose libGL.so.1 and libEGL.so.1 SDL loads at run time (seen with LD_DEBUG=files).
# No development package.
depends=$(field Depends)
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/ //g' | sort -u)
for package in libc6 libstdc++6 libgcc-s1 libsdl2-2.0-0 libopengl0 libglu1-mesa libpng16-16 \
    libgl1 libegl1; do
  grep -qxF "$package" <<<"$names" || fail "Depends lacks $package: $depends"
done
grep -q -- "-dev" <<<"$depends" && fail "Depends names a development package: $depends"
grep -Eq "(^|, )libc6 \(>= [0-9.]+\)" <<<"$depends" || fail "libc6 without the version the programs need: $depends"

# The files, with owners and modes: programs 0755, everything else 0644, all root's.
dpkg-deb -c "$deb" >"$WORK/contents" || fail "dpkg-deb -c failed"
awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $1, $2, $6}' "$WORK/contents" | sort >"$WORK/files"
{
  for program in tarnwheel tarnwheel-bench; do echo "-rwxr-xr-x root/root /usr/bin/$program"; done
  for texture in road ostrel tree tex1 tex2; do echo "-rw-r--r-- root/root /usr/share/tarnwheel/$texture.raw"; done
  echo "-rw-r--r-- root/root /usr/share/tarnwheel/tracks/grand_loop.trk"
  for page in tarnwheel tarnwheel-bench; do echo "-rw-r--r-- root/root /usr/share/man/man1/$page.1.gz"; done
  echo "-rw-r--r-- root/root /usr/share/applications/tarnwheel.desktop"
  for size in 16 32 48 64 128 256; do
    echo "-rw-r--r-- root/root /usr/share/icons/hicolor/${size}x${size}/apps/tarnwheel.png"
  done
  for doc in README.md copyright changelog.gz; do echo "-rw-r--r-- root/root /usr/share/doc/tarnwheel/$doc"; done
  # The reference beside the README, with its pictures: what the source tree's docs/ holds.
  for page in "$SOURCE_DIR"/docs/*.md "$SOURCE_DIR"/docs/*.png "$SOURCE_DIR"/docs/picture-check/*.png; do
    echo "-rw-r--r-- root/root /usr/share/doc/tarnwheel/docs/${page#"$SOURCE_DIR"/docs/}"
  done
} | sort >"$WORK/expected"
diff "$WORK/expected" "$WORK/files" >"$WORK/diff" || { cat "$WORK/diff" >&2; fail "the file list differs (< expected, > packaged)"; }
awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root") {print}' "$WORK/contents" >"$WORK/dirs"
[ -s "$WORK/dirs" ] && { cat "$WORK/dirs" >&2; fail "folders not 0755 root's"; }

dpkg-deb -x "$deb" "$WORK/root" || fail "dpkg-deb -x failed"
for program in tarnwheel tarnwheel-bench; do
  file -b "$WORK/root/usr/bin/$program" | grep -q ", stripped" || fail "$program is not stripped"
done
changelog_version=$(zcat "$WORK/root/usr/share/doc/tarnwheel/changelog.gz" | sed -n '1s/^tarnwheel (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$VERSION" ] || fail "the changelog's latest entry is $changelog_version, not $VERSION"
head -1 "$WORK/root/usr/share/doc/tarnwheel/copyright" | grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
  fail "the copyright file is not in the machine-readable format"

# lintian, as Debian's archive would run it: no error and no warning; its other tags are shown.
lintian --fail-on error,warning --display-info "$deb" >"$WORK/lintian" 2>&1
lintian_status=$?
cat "$WORK/lintian"
[ $lintian_status -eq 0 ] || fail "lintian reports errors or warnings"
# Built with Debian's hardening flags: none of lintian's hardening notes on either program.
grep -q "hardening-" "$WORK/lintian" && fail "lintian notes missing hardening: $(grep hardening- "$WORK/lintian" | tr '\n' ' ')"
echo PASS
