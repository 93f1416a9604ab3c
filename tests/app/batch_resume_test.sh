#!/usr/bin/env bash
# tavrel-batch --skip-done after runs with other settings, and the outputs a conversion no
# longer writes: each family of options changed between two runs redoes the grids, leaving the
# files a fresh run writes, and the same settings again skip; companions a run does not write
# are removed, nothing else; a header in mixed case edited after a run is noticed.
# usage: batch_resume_test.sh TAVREL_BATCH MAKE_SAMPLE_GRIDS
set -u
batch=$1 make_grids=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"

# same_files A B WHAT: A holds the names B holds, each file byte for byte the same.
same_files() {
  [ "$(ls -A "$1")" = "$(ls -A "$2")" ] ||
    fail "$3: files $(ls -A "$1" | tr '\n' ' ')instead of $(ls -A "$2" | tr '\n' ' ')"
  local f
  for f in "$2"/*; do
    cmp -s "$f" "$1/$(basename "$f")" || fail "$3: $(basename "$f") is not a fresh run's"
  done
}
# summary FILE: the last line a run wrote.
summary() { tail -n 1 "$1"; }

"$make_grids" "$work/base" 2 --size 160x120 >/dev/null || exit 1
printf '0%% 255 0 0 255\n50%% 255 255 0 200\n100%% 0 0 255 128\n' >"$work/alpha1.txt"
printf '0%% 255 0 0 255\n50%% 255 255 0 90\n100%% 0 0 255 0\n' >"$work/alpha2.txt"
printf '0%% 255 0 0\n100%% 0 0 255\n' >"$work/plain.txt"
printf '0%% 255 0 0\n100%% 0 0 255\nnv 0 0 255\n' >"$work/nv.txt"

# A first run, then --skip-done with other settings: every grid is redone and the folder holds
# what a fresh run with the second settings writes (given in the last column's order, when
# there is one); the second settings again skip every grid. "@" stands for the work folder.
n=0
while IFS="|" read -r -u 3 name first second fresh_order; do
  n=$((n + 1))
  first=${first//@/$work} second=${second//@/$work} fresh_order=${fresh_order//@/$work}
  dir="$work/row$n" fresh="$work/fresh$n"
  cp -r "$work/base" "$dir" && cp -r "$work/base" "$fresh"
  # shellcheck disable=SC2086 # the options are words
  {
    "$batch" -q $first "$dir" || fail "$name: first run: exit $?"
    "$batch" --skip-done $second "$dir" 2>"$work/err" || fail "$name: resumed run: exit $?"
    grep -qx "2 converted, 0 failed, .*" <(summary "$work/err") ||
      fail "$name: the grids were not redone: $(summary "$work/err")"
    "$batch" -q ${fresh_order:-$second} "$fresh" || fail "$name: fresh run: exit $?"
    same_files "$dir" "$fresh" "$name"
    if [ -z "$second" ] && ls "$dir"/*.tavrel >/dev/null 2>&1; then
      fail "$name: a run with the default settings left a settings record"
    fi
    "$batch" --skip-done $second "$dir" 2>"$work/err" || fail "$name: third run: exit $?"
    grep -qx "0 converted, 2 skipped, 0 failed, .*" <(summary "$work/err") ||
      fail "$name: the same settings again did not skip: $(summary "$work/err")"
  }
done 3<<'ROWS'
title|--title Alpha --range 300,400|--title Beta --range 300,400|
title dropped|--title Alpha --range 300,400|--range 300,400|
no-data colour|--nodata-color 0000FF|--nodata-color 00FF00|
transparency||--nodata-color transparent|
thumbnail size|--thumbnail 32|--thumbnail 48|
thumbnail off|--thumbnail 32||
thumbnail on||--thumbnail 32|
compression|--compression fast|--compression small|
compression back to default|--compression small||
colour file alpha|--color-file @/alpha1.txt|--color-file @/alpha2.txt|
colour file nv|--color-file @/plain.txt|--color-file @/nv.txt|
colour file nearest|--color-file @/plain.txt|--color-file @/plain.txt --nearest|
colour file exact|--color-file @/plain.txt|--color-file @/plain.txt --exact|
ramp|--ramp viridis|--ramp magma|
range|--range 0,500|--range 0,600|
several options in another order|--title Alpha|--title Beta --compression fast --thumbnail 32|--thumbnail 32 --compression fast --title Beta
ROWS
[ -e "$work/row1/terrain_01.img.tavrel" ] || fail "no settings record beside a titled grid"

# A conversion replaces the grid's set of outputs: a companion it does not write is removed (a
# link under its name too, never what the link names); a folder under an output's name and
# files of other names stay.
"$make_grids" "$work/stale" 2 --size 160x120 --extent 0,1600,0,1200 >/dev/null || exit 1
"$batch" -q --thumbnail 32 --title Alpha "$work/stale" || fail "stale: first run: exit $?"
for f in terrain_01.img.pgw terrain_02.img.pgw terrain_01.img.thumb.png terrain_01.img.tavrel; do
  [ -f "$work/stale/$f" ] || fail "stale: the first run wrote no $f"
done
echo "not ours" >"$work/victim"
rm "$work/stale/terrain_02.img.tavrel" "$work/stale/terrain_02.img.thumb.png"
ln -s "$work/victim" "$work/stale/terrain_02.img.tavrel"
mkdir "$work/stale/terrain_02.img.thumb.png"
echo "notes" >"$work/stale/terrain_01.img.notes"
echo "old" >"$work/stale/terrain_01.img.pgw.old"
grep -v '^m[a-z]*\. [XY]' "$work/stale/terrain_01.doc" >"$work/header"
cat "$work/header" >"$work/stale/terrain_01.doc"  # the header loses its extent
"$batch" -q "$work/stale" || fail "stale: second run: exit $?"
for f in terrain_01.img.pgw terrain_01.img.thumb.png terrain_01.img.tavrel \
  terrain_02.img.tavrel; do
  [ -e "$work/stale/$f" ] || [ -L "$work/stale/$f" ] && fail "stale: $f was kept"
done
[ "$(cat "$work/victim")" = "not ours" ] || fail "stale: the file a link named was touched"
[ -d "$work/stale/terrain_02.img.thumb.png" ] || fail "stale: a folder under an output's name went"
[ -f "$work/stale/terrain_02.img.pgw" ] || fail "stale: the world file of a grid with an extent went"
[ "$(cat "$work/stale/terrain_01.img.notes")" = "notes" ] &&
  [ "$(cat "$work/stale/terrain_01.img.pgw.old")" = "old" ] || fail "stale: a file of another name went"
# An empty range writes a white PNG and no colour table: the earlier table goes.
for empty in "--range 5,5" "--percentile 50,50"; do
  "$batch" -q "$work/stale" || fail "stale: default run: exit $?"
  [ -f "$work/stale/terrain_01.img.colors" ] || fail "stale: no colour table before $empty"
  # shellcheck disable=SC2086
  "$batch" -q $empty "$work/stale" || fail "stale: $empty: exit $?"
  ls "$work"/stale/*.colors >/dev/null 2>&1 && fail "stale: $empty kept a colour table"
  # shellcheck disable=SC2086
  "$batch" --skip-done $empty "$work/stale" 2>"$work/err"
  grep -qx "0 converted, 2 skipped, 0 failed, .*" <(summary "$work/err") ||
    fail "stale: $empty again did not skip: $(summary "$work/err")"
done

# A header named in mixed case, edited after the run, makes its grid be redone.
mkdir "$work/mixed"
cp "$work/base"/terrain_0[12].* "$work/mixed/"
mv "$work/mixed/terrain_01.doc" "$work/mixed/terrain_01.Doc"
"$batch" -q "$work/mixed" || fail "mixed case: first run: exit $?"
sleep 0.1
printf 'note : edited\r\n' >>"$work/mixed/terrain_01.Doc"
"$batch" --skip-done "$work/mixed" 2>"$work/err" || fail "mixed case: resumed run: exit $?"
grep -qx "1 converted, 1 skipped, 0 failed, .*" <(summary "$work/err") ||
  fail "mixed case: the edited header was not noticed: $(cat "$work/err")"

finish "tavrel-batch --skip-done redoes grids made with other settings and leaves no stale file"
