#!/usr/bin/env bash
# tavrel-batch and headers Step 1 cannot use: each named with why in the plan, a folder of none
# refused with exit 2 and nothing written, and --lenient-headers reading them into the pictures
# their well-formed twins give (and leaving well-formed headers as they read). Headers of line
# feeds alone, and NAME.rst + NAME.rdc pairs, convert by default into their twins' pictures; an
# rgb24 grid is refused alone; units "unspecified" or empty are none, in a title and in a bar.
# usage: batch_headers_test.sh TAVREL_BATCH MAKE_SAMPLE_GRIDS
set -u
batch=$1 make_grids=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"

# run NAME ARGS...: runs tavrel-batch ARGS with its output in $work/NAME.out; the exit status.
run() {
  local name=$1
  shift
  "$batch" --jobs 1 "$@" >"$work/$name.out" 2>&1
}
# says NAME TEXT: the output of run NAME holds TEXT.
says() {
  grep -qF -- "$2" "$work/$1.out" || fail "$1 did not say '$2': $(cat "$work/$1.out")"
}
# same_outputs A B WHAT [EXT]: every .png and .colors of A's grids is in B, byte for byte,
# under the name of B's grid of extension EXT (default .img).
same_outputs() {
  local f name
  for f in "$1"/*.img.png "$1"/*.img.colors; do
    name=$(basename "$f")
    name=${name/.img./${4:-.img}.}
    cmp -s "$f" "$2/$name" || fail "$name differs ($3)"
  done
}

"$make_grids" "$work/good" 2 --size 40x30 >/dev/null || exit 1
# The same grids under headers Step 1 cannot use: value lines of other blanks and case, and
# lines ended by line feeds alone.
for kind in spaced feeds; do
  mkdir "$work/$kind"
  cp "$work/good"/*.img "$work/$kind/"
done
for doc in "$work/good"/*.doc; do
  sed -e 's/^min\. value  : /Min. Value: /' -e 's/^max\. value  : /MAX.VALUE  :  /' "$doc" \
    >"$work/spaced/$(basename "$doc")"
  tr -d '\r' <"$doc" >"$work/feeds/$(basename "$doc")"
done
for kind in spaced feeds; do cp -r "$work/$kind" "$work/$kind-lenient"; done
cp -r "$work/good" "$work/good-lenient"

run good "$work/good" || fail "good headers: exit $?: $(cat "$work/good.out")"
grep -qF "not used" "$work/good.out" && fail "good headers were said not used: $(cat "$work/good.out")"

# No usable header: exit 2, every header named with why, nothing written.
run spaced "$work/spaced"
code=$?
[ "$code" -eq 2 ] || fail "spaced headers: exit $code, not 2: $(cat "$work/spaced.out")"
says spaced "no header can be used: 'terrain_0"
says spaced "'terrain_01.doc' has no 'min. value  : ' line ('Min. Value: "
says spaced "is spaced or cased otherwise) and no 'max. value  : ' line ('MAX.VALUE  :  "
says spaced "'terrain_02.doc' has no 'min. value  : ' line"
says spaced "--lenient-headers reads"
written=$(find "$work/spaced" -name '*.png' -o -name '*.colors' -o -name '.*.tmp' | wc -l)
[ "$written" -eq 0 ] || fail "spaced: $written files written by a refused run"

# Lines ended by line feeds alone are lines: the grids convert as their twins of CR LF do.
run feeds "$work/feeds" || fail "line-feed headers: exit $?: $(cat "$work/feeds.out")"
grep -qF "not used" "$work/feeds.out" && fail "line-feed headers were said not used: $(cat "$work/feeds.out")"
same_outputs "$work/good" "$work/feeds" "headers of line feeds alone"

# Leniently, they read as their well-formed twins: the same pictures and tables.
for kind in spaced feeds good; do
  run "$kind-lenient" --lenient-headers "$work/$kind-lenient" ||
    fail "$kind headers with --lenient-headers: exit $?: $(cat "$work/$kind-lenient.out")"
  same_outputs "$work/good" "$work/$kind-lenient" "$kind headers read leniently"
done

# One usable header among others: the run goes on over its range, and the plan names the rest
# (in the folder's order).
mkdir "$work/mixed"
cp "$work/good"/terrain_01.img "$work/good"/terrain_01.doc "$work/mixed/"
cp "$work/good/terrain_02.img" "$work/mixed/"
grep -v '^max\. value' "$work/good/terrain_02.doc" >"$work/mixed/terrain_02.doc"
cp "$work/good/terrain_02.img" "$work/mixed/lf.img"
cp "$work/feeds/terrain_02.doc" "$work/mixed/lf.doc"
run mixed "$work/mixed" || fail "one usable header: exit $?: $(cat "$work/mixed.out")"
says mixed "headers not used: 'terrain_02.doc' has no 'max. value  : ' line"
grep -qF "lf.doc" "$work/mixed.out" && fail "a header of line feeds was named: $(cat "$work/mixed.out")"
says mixed "3 converted, 0 failed"
# Its range and terrain_01's are the good folder's: the same pictures.
cmp -s "$work/good/terrain_02.img.png" "$work/mixed/lf.img.png" ||
  fail "a grid under a header of line feeds is not its twin's picture"
# Over a range given, a header without value lines is no matter.
run given --range 0,100 "$work/mixed" || fail "a given range: exit $?: $(cat "$work/given.out")"
grep -qF "terrain_02.doc" "$work/given.out" &&
  fail "a given range named a header without value lines: $(cat "$work/given.out")"

# NAME.rst + NAME.rdc, alone or beside .img + .doc pairs: the same pictures under their names.
mkdir "$work/rst" "$work/pairs"
for doc in "$work/good"/*.doc; do
  stem=$(basename "$doc" .doc)
  cp "$work/good/$stem.img" "$work/rst/$stem.rst"
  cp "$doc" "$work/rst/$stem.rdc"
done
cp "$work/good/terrain_01.img" "$work/good/terrain_01.doc" "$work/pairs/"
cp "$work/good/terrain_02.img" "$work/pairs/terrain_02.RST"
cp "$work/good/terrain_02.doc" "$work/pairs/terrain_02.RDC"
run rst "$work/rst" || fail ".rst grids: exit $?: $(cat "$work/rst.out")"
same_outputs "$work/good" "$work/rst" ".rst grids" .rst
says rst "2 converted, 0 failed"
run pairs "$work/pairs" || fail "both pairs: exit $?: $(cat "$work/pairs.out")"
cmp -s "$work/good/terrain_01.img.png" "$work/pairs/terrain_01.img.png" || fail "pairs: .img differs"
cmp -s "$work/good/terrain_02.img.png" "$work/pairs/terrain_02.RST.png" || fail "pairs: .RST differs"
run rst-skip --skip-done "$work/rst" || fail ".rst grids resumed: exit $?: $(cat "$work/rst-skip.out")"
says rst-skip "2 already done"
touch "$work/rst/terrain_01.rdc"
run rst-redo --skip-done "$work/rst" || fail ".rst grids redone: exit $?: $(cat "$work/rst-redo.out")"
says rst-redo "1 already done"
# --recursive finds a folder of .rdc headers alone.
mkdir -p "$work/tree/below"
cp "$work/rst"/*.rst "$work/rst"/*.rdc "$work/tree/below/"
run tree --recursive "$work/tree" || fail "a tree of .rst grids: exit $?: $(cat "$work/tree.out")"
same_outputs "$work/good" "$work/tree/below" ".rst grids found below" .rst

# An rgb24 grid is refused alone, by name; the folder's other grids convert.
mkdir "$work/rgb"
cp "$work/good"/terrain_01.* "$work/rgb/"
printf 'data type   : rgb24\r\ncolumns     : 4\r\nrows        : 3\r\nmin. value  : 0 0 0\r\nmax. value  : 11 22 33\r\n' \
  >"$work/rgb/picture.rdc"
head -c 36 /dev/zero >"$work/rgb/picture.rst"
run rgb "$work/rgb"
code=$?
[ "$code" -eq 1 ] || fail "an rgb24 grid: exit $code, not 1: $(cat "$work/rgb.out")"
says rgb "failed picture.rst: the data type rgb24 (a colour picture, three bytes a cell) is not converted"
says rgb "1 converted, 1 failed"
[ -s "$work/rgb/terrain_01.img.png" ] || fail "the grid beside an rgb24 one was not converted"
[ ! -e "$work/rgb/picture.rst.png" ] || fail "an rgb24 grid was painted"
# Alone, no header gives a range: the folder is refused naming rgb24.
rm "$work/rgb"/terrain_01.*
run rgb-alone "$work/rgb"
[ $? -eq 2 ] || fail "a folder of an rgb24 grid alone was not refused: $(cat "$work/rgb-alone.out")"
says rgb-alone "'picture.rdc' describes a grid of data type rgb24"

# Units: "unspecified" or empty are none. A title "Elevation ({units})" and a bar then give the
# picture of a title "Elevation" under a header without units; "m" gives another.
mkdir "$work/units"
"$make_grids" "$work/units" 1 --size 60x40 >/dev/null || exit 1
doc="$work/units/terrain_01.doc"
grep -v '^value units' "$doc" >"$work/units/none.doc"
for kind in unspecified empty metres; do
  case $kind in
    unspecified) line='value units : unspecified' ;;
    empty) line='value units : ' ;;
    metres) line='value units : m' ;;
  esac
  mkdir "$work/units-$kind"
  cp "$work/units/terrain_01.img" "$work/units-$kind/"
  { cat "$work/units/none.doc"; printf '%s\r\n' "$line"; } >"$work/units-$kind/terrain_01.doc"
  run "units-$kind" --legend bar --title 'Elevation ({units})' "$work/units-$kind" ||
    fail "units $kind: exit $?: $(cat "$work/units-$kind.out")"
done
mkdir "$work/units-none"
cp "$work/units/terrain_01.img" "$work/units-none/"
cp "$work/units/none.doc" "$work/units-none/terrain_01.doc"
run units-none --legend bar --title 'Elevation' "$work/units-none" ||
  fail "no units: exit $?: $(cat "$work/units-none.out")"
for kind in unspecified empty; do
  cmp -s "$work/units-none/terrain_01.img.png" "$work/units-$kind/terrain_01.img.png" ||
    fail "units '$kind' are not painted as no units"
done
cmp -s "$work/units-none/terrain_01.img.png" "$work/units-metres/terrain_01.img.png" &&
  fail "units 'm' are painted as no units"

finish "headers Step 1 cannot use are named, refused alone and read leniently"
