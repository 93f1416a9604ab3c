#!/usr/bin/env bash
# tavrel-batch --report against names it must not take, outputs that cannot be written and names
# that are not UTF-8; and colour files over a range up to its top value, against gdaldem.
# Inputs and earlier outputs are compared byte for byte after each refusal.
# usage: batch_report_test.sh TAVREL_BATCH MAKE_SAMPLE_GRIDS
set -u
batch=$1 make_grids=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"

# hashes DIR...: every file below the folders, with its SHA-256, links as their targets.
hashes() {
  find "$@" \( -type f -o -type l \) -print0 | sort -z | xargs -0 sha256sum 2>&1
  find "$@" -type l -printf '%p -> %l\n' | sort
}

"$make_grids" "$work/d" 2 >/dev/null || exit 1
"$batch" -q --thumbnail 64 --gallery "$work/d" || fail "first run: exit $?"
mkdir "$work/outside" && echo "not ours" >"$work/outside/victim"
ln -s terrain_01.img "$work/d/grid_link.jsonl"
ln -s "$work/outside/victim" "$work/d/outside_link.jsonl"
ln -s "$work/outside/none" "$work/d/dangling.jsonl"
ln "$work/d/terrain_02.img" "$work/d/hard_grid.jsonl"
ln "$work/d/terrain_02.doc" "$work/other_header.jsonl"
ln -s .tavrel-gallery "$work/d/gallery_link"
printf '0 0 0 255\n100 255 0 0\n' >"$work/colors.txt"

# Each name is refused before any work, with exit 2 and a message naming the report; nothing
# in the folder or outside it changes, and nothing is left behind.
while IFS='|' read -r name why extra; do
  before=$(hashes "$work/d" "$work/outside" "$work/colors.txt")
  extra=${extra//__COLORS__/$work/colors.txt}
  # shellcheck disable=SC2086
  "$batch" -q --report "$work/$name" $extra "$work/d" >"$work/out" 2>&1
  code=$?
  [ "$code" -eq 2 ] || fail "--report $name: exit $code, not 2: $(cat "$work/out")"
  grep -qF "cannot write the report '$work/$name': $why" "$work/out" ||
    fail "--report $name did not say '$why': $(cat "$work/out")"
  [ "$(hashes "$work/d" "$work/outside" "$work/colors.txt")" = "$before" ] ||
    fail "--report $name changed files"
  [ -z "$(find "$work" -name '.*.tmp')" ] || fail "--report $name left a temporary file"
done <<'EOF'
d/terrain_01.img|the name is a grid's or a header's
d/terrain_01.doc|the name is a grid's or a header's
d/New.IMG|the name is a grid's or a header's
d/terrain_01.img.png|the name is that of a grid's output (NAME.img.png)
d/terrain_01.img.colors|the name is that of a grid's output (NAME.img.colors)
d/terrain_02.img.thumb.png|the name is that of a grid's output (NAME.img.thumb.png)
d/grid_link.jsonl|it is a symbolic link
d/outside_link.jsonl|it is a symbolic link
d/dangling.jsonl|it is a symbolic link
d/hard_grid.jsonl|it is '
other_header.jsonl|it is '
colors.txt|it is the colour file|--color-file __COLORS__
d|it is a folder
d/terrain_01.img.legend.png|the name is that of a grid's output (NAME.img.legend.png)|--legend-file
d/terrain_01.img.tavrel|the name is that of a grid's output (NAME.img.tavrel)|--ramp viridis
d/terrain_01.img.pgw|the name is that of a grid's output (NAME.img.pgw)
d/d.tavrel.apng|the name is that of a folder's film (NAME.tavrel.apng)|--animate apng
d/d.tavrel.webm|the name is that of a folder's film (NAME.tavrel.webm)|--animate webm
d/D.Tavrel.MP4|the name is that of a folder's film (NAME.tavrel.mp4)|--animate mp4
elsewhere.tavrel.apng|the name is that of a folder's film (NAME.tavrel.apng)
d/tavrel.html|the name is that of a gallery's page (tavrel.html)|--gallery
d/.tavrel-gallery|the name is that of a gallery's folder (.tavrel-gallery)|--gallery
d/.tavrel-gallery/run.jsonl|it lies in a gallery's folder (.tavrel-gallery)|--gallery
d/.tavrel-gallery/list.js|it lies in a gallery's folder (.tavrel-gallery)
d/gallery_link/run.jsonl|it lies in a gallery's folder (.tavrel-gallery)|--gallery
EOF
[ "$(cat "$work/outside/victim")" = "not ours" ] || fail "a file outside was written"
[ ! -e "$work/outside/none" ] || fail "a dangling link's target was created"

# A report that cannot be written is an error after the grids: told once, exit 1.
"$batch" -q --report /dev/full "$work/d" >"$work/out" 2>&1
code=$?
[ "$code" -eq 1 ] || fail "--report /dev/full: exit $code, not 1"
[ "$(grep -c "cannot write the report '/dev/full': Disk full" "$work/out")" -eq 1 ] ||
  fail "--report /dev/full: $(cat "$work/out")"
"$make_grids" "$work/many" 6 >/dev/null || exit 1
"$batch" -q --jobs 1 --report - "$work/many" 2>"$work/out" | head -c 100 >"$work/head"
code=${PIPESTATUS[0]}
[ "$code" -eq 1 ] || fail "--report - | head -c 100: exit $code, not 1: $(cat "$work/out")"
grep -qF "cannot write the report on standard output: its reader has closed the pipe" \
  "$work/out" || fail "--report - | head: $(cat "$work/out")"
[ "$(wc -c <"$work/head")" -eq 100 ] || fail "head got $(wc -c <"$work/head") bytes"
[ "$(find "$work/many" -name '*.img.png' | wc -l)" -eq 6 ] || fail "a grid was not converted"

# A run that fails in Step 1 leaves an earlier report as it was; a run that converts replaces
# it whole.
mkdir "$work/empty"
echo "an earlier report" >"$work/kept.jsonl"
"$batch" -q --report "$work/kept.jsonl" "$work/empty" 2>/dev/null
[ $? -eq 2 ] || fail "a folder without headers did not exit 2"
[ "$(cat "$work/kept.jsonl")" = "an earlier report" ] || fail "the earlier report was changed"
"$batch" -q --report "$work/kept.jsonl" "$work/d" || fail "a run with a report: exit $?"
[ "$(grep -c '"status":"converted"' "$work/kept.jsonl")" -eq 2 ] &&
  tail -n 1 "$work/kept.jsonl" | grep -qF '"summary":true' ||
  fail "the report was not replaced whole: $(cat "$work/kept.jsonl")"
[ -z "$(find "$work" -name '.*.tmp')" ] || fail "a temporary file was left"

# Names that differ only in their bytes stay apart: Latin-1 e acute against UTF-8's.
mkdir "$work/names"
for name in $'caf\xe9' $'caf\xc3\xa9'; do
  cp "$work/d/terrain_01.img" "$work/names/$name.img"
  cp "$work/d/terrain_01.doc" "$work/names/$name.doc"
done
"$batch" -q --report "$work/names.jsonl" "$work/names" || fail "names: exit $?"
grep -qF '"grid":"caf\udce9.img"' "$work/names.jsonl" || fail "no escaped Latin-1 name"
grep -qF '"grid":"'$'caf\xc3\xa9''.img"' "$work/names.jsonl" || fail "no UTF-8 name"
if command -v python3 >/dev/null; then
  # A JSON reader with surrogateescape gets each grid's own bytes back.
  python3 - "$work/names.jsonl" "$work/names" <<'PY' || fail "names do not decode to the files"
import json, os, sys
lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
got = sorted(l["grid"].encode("utf-8", "surrogateescape") for l in lines if "grid" in l)
want = sorted(n for n in os.listdir(os.fsencode(sys.argv[2])) if n.endswith(b".img"))
sys.exit(got != want)
PY
fi

# Colour files reach their top value: classes 1..5, and 0..100 through three entries. Each
# value's colour in the PNG's first row and in .colors is gdaldem color-relief's for it.
if command -v gdaldem >/dev/null && command -v gdallocationinfo >/dev/null; then
  while IFS='|' read -r lo hi entries colors; do
    dir="$work/classes_${lo}_$hi"
    mkdir "$dir"
    printf "$colors" >"$dir/colors.txt"
    columns=$((hi - lo + 1))
    values=$(seq "$lo" "$hi" | tr '\n' ' ')
    printf 'columns : %d\r\nrows : 80\r\ndata type : integer\r\nfile type : ascii\r\nmin. value  : %d\r\nmax. value  : %d\r\n' \
      "$columns" "$lo" "$hi" >"$dir/g.doc"
    for _ in $(seq 80); do echo "$values"; done >"$dir/g.img"
    printf 'ncols %d\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n%s\n' "$columns" \
      "$values" >"$work/g.asc"
    gdaldem color-relief -q -of PNG "$work/g.asc" "$dir/colors.txt" "$work/want.png" ||
      fail "gdaldem failed"
    "$batch" -q --color-file "$dir/colors.txt" "$dir" || fail "$lo..$hi: exit $?"
    [ "$(wc -l <"$dir/g.img.colors")" -eq "$columns" ] ||
      fail "$lo..$hi: .colors has $(wc -l <"$dir/g.img.colors") lines, not $columns"
    # rgb PNG: the first row's colours, one "r g b" line per value.
    rgb() { seq 0 $((columns - 1)) | sed 's/$/ 0/' | gdallocationinfo -valonly "$1" | paste -d' ' - - -; }
    # Each value: its .colors line, its pixel and gdaldem's, within 1 per channel as between
    # interpolating programs, exactly at the file's entries (the top value is one).
    paste <(seq "$lo" "$hi") <(tr -d '\r' <"$dir/g.img.colors") <(rgb "$dir/g.img.png") \
      <(rgb "$work/want.png") | awk -F'\t' -v entries="$entries" '
        function off(a, b) { return a > b ? a - b : b - a }
        function hex(t) { return 16 * (index("0123456789ABCDEF", substr(t, 1, 1)) - 1) + \
                                 index("0123456789ABCDEF", substr(t, 2, 1)) - 1 }
        {
          split($3, got, " "); split($4, want, " ")
          line = sprintf("%d = #%02X%02X%02X", $1, want[1], want[2], want[3])
          exact = index(" " entries " ", " " $1 " ") > 0
          for (c = 1; c <= 3; c++) {
            listed = hex(substr($2, length($2) - 7 + 2 * c, 2))
            if (off(got[c], want[c]) > !exact || off(listed, want[c]) > !exact ||
                substr($2, 1, index($2, " =") - 1) != $1) {
              print "value " $1 ": .colors \"" $2 "\", painted " $3 ", gdaldem " line; bad = 1; break
            }
          }
        }
        END { exit bad }' ||
      fail "$lo..$hi: the colours are not gdaldem's"
  done <<'EOF'
1|5|1 2 3 4 5|1 230 0 0\n2 0 160 0\n3 0 0 200\n4 250 250 0\n5 120 0 120\n
0|100|0 50 100|0 0 0 255\n50 0 255 0\n100 255 0 0\n
EOF
fi

finish "the report takes no input's or output's name and tells its failures; colour files reach their top"
