#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: the files land where they belong, the installed runner
# and demo run from another folder and find their pictures and tracks in the tree, a picture
# in the working folder wins over the installed one, and the tree still works once moved.
source "$(dirname "$0")/lib.sh"

source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$BUILD_DIR/CMakeCache.txt")
version=$(sed -n 's/^project(Tarnwheel VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || fail "no project version in $source_dir/CMakeLists.txt"

prefix=$WORK/prefix
cmake --install "$BUILD_DIR" --prefix "$prefix" >"$WORK/install.log" 2>&1 ||
  { cat "$WORK/install.log" >&2; fail "cmake --install failed"; }

textures="road ostrel tree tex1 tex2"
expected="bin/tarnwheel bin/tarnwheel-bench share/tarnwheel/tracks/grand_loop.trk
  share/man/man1/tarnwheel.1.gz share/man/man1/tarnwheel-bench.1.gz
  share/applications/tarnwheel.desktop share/doc/tarnwheel/README.md
  share/doc/tarnwheel/copyright share/doc/tarnwheel/changelog.gz"
for t in $textures; do expected+=" share/tarnwheel/$t.raw"; done
for size in 16 32 48 64 128 256; do
  expected+=" share/icons/hicolor/${size}x${size}/apps/tarnwheel.png"
done
for page in "$source_dir"/docs/*.md "$source_dir"/docs/*.png "$source_dir"/docs/picture-check/*.png; do
  expected+=" share/doc/tarnwheel/docs/${page#"$source_dir"/docs/}"
done
for f in $expected; do
  [ -f "$prefix/$f" ] || fail "cmake --install left out $f"
done
# The README and the reference keep their links in the installed tree: pictures and pages.
python3 "$source_dir/tests/check_links.py" "$prefix/share/doc/tarnwheel" >"$WORK/links.log" ||
  { cat "$WORK/links.log" >&2; fail "links of the installed README or reference lead nowhere"; }
[ -x "$prefix/bin/tarnwheel" ] && [ -x "$prefix/bin/tarnwheel-bench" ] || fail "programs not executable"
for size in 16 32 48 64 128 256; do
  file -b "$prefix/share/icons/hicolor/${size}x${size}/apps/tarnwheel.png" |
    grep -q "^PNG image data, $size x $size, 8-bit/color RGB" || fail "icon $size is not a $size x $size PNG"
done
# At full size the icon is the logo picture itself, upright: first row of the file at the top.
[ "$(picture png-equals-raw "$prefix/share/icons/hicolor/256x256/apps/tarnwheel.png" \
      "$prefix/share/tarnwheel/ostrel.raw")" = "1" ] || fail "the 256 x 256 icon is not the logo picture"
# Smaller icons are the logo averaged over the texels each pixel covers (here the sizes that
# take whole blocks), within the rounding of a byte.
for size in 16 64; do
  worst=$(picture png-reduces-raw "$prefix/share/icons/hicolor/${size}x${size}/apps/tarnwheel.png" \
            "$prefix/share/tarnwheel/ostrel.raw" 256)
  python3 -c "import sys; sys.exit(float(sys.argv[1]) > 0.5)" "$worst" ||
    fail "the $size x $size icon differs from the averaged logo by up to $worst"
done
desktop-file-validate "$prefix/share/applications/tarnwheel.desktop" >"$WORK/desktop" 2>&1 ||
  { cat "$WORK/desktop" >&2; fail "the menu entry does not validate"; }
[ "$(sed -n 's/^Exec=//p' "$prefix/share/applications/tarnwheel.desktop")" = "tarnwheel" ] ||
  fail "the menu entry does not start tarnwheel"

elsewhere=$WORK/elsewhere
mkdir "$elsewhere"
cd "$elsewhere" || fail "no working folder"

# runner_run NAME PROGRAM [VAR=value ...] -- ARGUMENTS: a short headless run writing NAME.json;
# its standard error in NAME.err, its status in STATUS.
runner_run() {
  local name=$1 program=$2
  shift 2
  local settings=()
  while [ "$1" != "--" ]; do settings+=("$1"); shift; done
  shift
  env -u DISPLAY "${settings[@]}" "$program" --headless --runs 1 --frames 3 --warmup 2 --hash \
    --json "$name.json" "$@" >"$name.out" 2>"$name.err"
  STATUS=$?
}
hash_of() {
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["hash"])' "$1"
}
# loaded_from NAME: the folder each picture of NAME.err was loaded from, one "file folder" a line.
loaded_from() {
  sed -n 's|^ZR:Loaded Texture \(.*/\)\{0,1\}\([a-z0-9]*\.raw\)$|\2 \1|p' "$1.err" | sort
}
# expect_loaded NAME FOLDER PICTURE...: exactly these pictures were loaded, all from FOLDER,
# and none was missing.
expect_loaded() {
  local name=$1 folder=$2 want t
  shift 2
  want=$(for t in "$@"; do echo "$t.raw $folder/"; done | sort)
  [ "$(loaded_from "$name")" = "$want" ] ||
    fail "$name: not loaded from $folder as expected: $(cat "$name.err")"
  if grep -q "No Texture File" "$name.err"; then fail "$name: a missing picture: $(cat "$name.err")"; fi
}

# --version: the project's version and a source revision (a commit of this checkout, or
# "unknown" outside git).
"$prefix/bin/tarnwheel-bench" --version >version.out 2>version.err || fail "--version failed"
[ -s version.err ] && fail "--version wrote on stderr: $(cat version.err)"
[ "$(sed -n 1p version.out)" = "tarnwheel-bench $version" ] || fail "--version said: $(cat version.out)"
revision=$(sed -n 's/^source revision //p' version.out)
case $revision in
  unknown) [ -d "$source_dir/.git" ] && fail "revision unknown in a git checkout" ;;
  *) [[ $revision =~ ^[0-9a-f]{12}(\+dirty)?$ ]] || fail "revision '$revision'"
     git -C "$source_dir" cat-file -e "${revision%+dirty}^{commit}" 2>/dev/null ||
       fail "revision $revision is no commit of $source_dir" ;;
esac

# The installed runner from another folder: the pictures from the tree, the JSON written here.
data=$prefix/bin/../share/tarnwheel
runner_run installed "$prefix/bin/tarnwheel-bench" ZR_DEBUG= --
[ "$STATUS" -eq 0 ] || fail "installed runner: status $STATUS: $(cat installed.err)"
[ "$(python3 -c 'import json; print(json.load(open("installed.json"))["stats"]["frames"])')" = 3 ] ||
  fail "installed runner: no JSON with 3 frames"
expect_loaded installed "$data" road ostrel tree
installed_hash=$(hash_of installed.json)

# A bare track name is one of the installed tracks.
runner_run loop "$prefix/bin/tarnwheel-bench" ZR_TRACK=grand_loop.trk --
[ "$STATUS" -eq 0 ] || fail "ZR_TRACK=grand_loop.trk: status $STATUS: $(cat loop.err)"
[ "$(hash_of loop.json)" != "$installed_hash" ] || fail "the grand loop looks like the built-in track"

# A road picture of one's own in the working folder wins over the installed one: plain grey.
head -c $((256 * 256 * 3)) /dev/zero | tr '\0' '\200' >road.raw
runner_run own "$prefix/bin/tarnwheel-bench" ZR_DEBUG= --
rm road.raw
[ "$STATUS" -eq 0 ] || fail "own road: status $STATUS: $(cat own.err)"
grep -qx "ZR:Loaded Texture road.raw" own.err || fail "own road.raw not loaded: $(cat own.err)"
grep -q "ZR:Loaded Texture $data/ostrel.raw" own.err || fail "own road: logo not from the tree"
[ "$(hash_of own.json)" != "$installed_hash" ] || fail "own road.raw made no difference"

# The whole tree moved elsewhere still finds its data, and draws the same picture.
moved=$WORK/moved
mv "$prefix" "$moved"
runner_run moved "$moved/bin/tarnwheel-bench" ZR_DEBUG= --
[ "$STATUS" -eq 0 ] || fail "moved runner: status $STATUS: $(cat moved.err)"
expect_loaded moved "$moved/bin/../share/tarnwheel" road ostrel tree
[ "$(hash_of moved.json)" = "$installed_hash" ] || fail "the moved tree draws another picture"
runner_run moved-loop "$moved/bin/tarnwheel-bench" ZR_TRACK=grand_loop.trk --
[ "$STATUS" -eq 0 ] || fail "moved tree, ZR_TRACK=grand_loop.trk: status $STATUS: $(cat moved-loop.err)"
[ "$(hash_of moved-loop.json)" = "$(hash_of loop.json)" ] || fail "the moved tree rides another loop"

# The installed demo (of the moved tree) on the display, started in the other folder: the
# three scene pictures load at start-up, the two banners at the first full-screen switch.
PROGRAM=$moved/bin/tarnwheel
BUILD_DIR=$elsewhere
start_and_settle ZR_DEBUG=
send_keys F
banners_loaded() {
  [ "$(grep -c '^ZR:Loaded Texture .*/tex[12]\.raw$' "$WORK/stderr")" -eq 2 ]
}
poll 20 banners_loaded || fail "the banner pictures were not loaded after F"
cp "$WORK/stderr" demo.err
expect_loaded demo "$moved/bin/../share/tarnwheel" $textures
echo "PASS"
