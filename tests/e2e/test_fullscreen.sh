#!/usr/bin/env bash
# F on a 640 x 480 window: a black banner with two pictures along the bottom fifth, a banner
# with the name along the top fifth, the scene between them. F again: the scene fills the
# whole window once more. (No window manager runs here, so the window keeps its size.)
source "$(dirname "$0")/lib.sh"

# counts SHOT SPAN...: for each span "ROW X0 X1" (row from the top, columns inclusive) how
# many of its pixels are not black, one line each, in a binary PPM of the 640 x 480 window.
# One pass over the picture.
counts() {
  local picture=$1
  shift
  od -An -v -tu1 -w3 -j 15 "$picture" | awk -v spans="$*" '
    BEGIN { n = split(spans, s, " "); for (k = 1; k <= n; k += 3) want[s[k]] = want[s[k]] " " k }
    {
      row = int((NR - 1) / 640)
      if (!(row in want) || $1 + $2 + $3 == 0) next
      col = (NR - 1) % 640
      m = split(want[row], ks, " ")
      for (j = 1; j <= m; j++) { k = ks[j]; if (col >= s[k + 1] && col <= s[k + 2]) c[k]++ }
    }
    END { for (k = 1; k <= n; k += 3) print c[k] + 0 }'
}

# The scene (sky, terrain, road) covers rows from the top: 5, 239 and 474 of the window.
sized() {
  [ "$("$XPROBE" size "$WIN")" = "640 480" ] || return 1
  local c
  shot
  mapfile -t c < <(counts "$SHOT" "5 0 639" "239 0 639" "474 0 639")
  [ "${c[0]}" -ge 600 ] && [ "${c[1]}" -ge 600 ] && [ "${c[2]}" -ge 600 ]
}

# The bottom banner's middle row (431 from the top): black, a picture at 2.5 to 22.5 % of the
# width, black, a picture at 77.5 to 97.5 %, black. The top banner's middle row (48): the
# name in the middle half, black beside it; and stripes somewhere in the top banner that
# cross the whole width. The scene in the band between them.
banner_layout() {
  local spans=("431 0 14" "431 20 140" "431 148 492" "431 500 620" "431 626 639"
               "48 0 150" "48 490 639" "48 170 470" "100 0 639" "239 0 639" "379 0 639")
  local row c
  for row in $(seq 0 95); do spans+=("$row 0 639"); done
  shot
  mapfile -t c < <(counts "$SHOT" "${spans[@]}")
  [ "${c[0]}" -eq 0 ] && [ "${c[1]}" -gt 100 ] && [ "${c[2]}" -eq 0 ] &&
    [ "${c[3]}" -gt 100 ] && [ "${c[4]}" -eq 0 ] || return 1
  [ "${c[5]}" -eq 0 ] && [ "${c[6]}" -eq 0 ] && [ "${c[7]}" -gt 20 ] || return 1
  [ "${c[8]}" -ge 600 ] && [ "${c[9]}" -ge 600 ] && [ "${c[10]}" -ge 600 ] || return 1
  printf '%s\n' "${c[@]:11}" | grep -qx 640
}

# The scene over the whole window again: rows 0, 239 and 479 from the top.
plain_layout() {
  local c
  shot
  mapfile -t c < <(counts "$SHOT" "0 0 639" "239 0 639" "479 0 639")
  [ "${c[0]}" -ge 600 ] && [ "${c[1]}" -ge 600 ] && [ "${c[2]}" -ge 600 ]
}

start_and_settle -u ZR_DEBUG
xdotool windowsize "$WIN" 640 480
poll 10 sized || fail "the window did not show the scene at 640 x 480"

send_keys F
poll 10 banner_layout || fail "F did not show the banners and the scene between them"
frames_drawn 5 || fail "no frames drawn with the banners"
banner_layout || fail "the banners did not stay while frames went on"

send_keys F
poll 10 plain_layout || fail "the scene did not fill the window again after the second F"
[ "$("$XPROBE" size "$WIN")" = "640 480" ] || fail "the window did not keep its size"

send_keys Escape
wait_exit 20
[ "$STATUS" -eq 1 ] || fail "ESC ended with status $STATUS"
echo "PASS"
