#!/usr/bin/env bash
# tavrel-batch and headers Step 1 cannot use: each named with why in the plan, a folder of none
# refused with exit 2 and nothing written, and --lenient-headers reading them into the pictures
# their well-formed twins give (and leaving well-formed headers as they read).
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
# same_outputs A B WHAT: every .png and .colors of A is in B, byte for byte.
same_outputs() {
  local f
  for f in "$1"/*.img.png "$1"/*.img.colors; do
    cmp -s "$f" "$2/$(basename "$f")" || fail "$(basename "$f") differs ($3)"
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
run feeds "$work/feeds"
code=$?
[ "$code" -eq 2 ] || fail "line-feed headers: exit $code, not 2: $(cat "$work/feeds.out")"
says feeds "'terrain_01.doc' has lines ended by line feeds alone, which read as one line that does not convert (terrain_01.img is left out)"
says feeds "'terrain_02.doc' has lines ended by line feeds alone"
for kind in spaced feeds; do
  written=$(find "$work/$kind" -name '*.png' -o -name '*.colors' -o -name '.*.tmp' | wc -l)
  [ "$written" -eq 0 ] || fail "$kind: $written files written by a refused run"
done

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
says mixed "headers not used: '"
says mixed "'lf.doc' has lines ended by line feeds alone"
says mixed "(lf.img is left out)"
says mixed "'terrain_02.doc' has no 'max. value  : ' line"
says mixed "2 converted, 0 failed"
[ ! -e "$work/mixed/lf.img.png" ] || fail "the grid of a misread header was converted"
# Over a range given, a header without value lines is no matter; a misread one still is.
run given --range 0,100 "$work/mixed" || fail "a given range: exit $?: $(cat "$work/given.out")"
grep -qF "terrain_02.doc" "$work/given.out" &&
  fail "a given range named a header without value lines: $(cat "$work/given.out")"
says given "(lf.img is left out)"

finish "headers Step 1 cannot use are named, refused alone and read leniently"
