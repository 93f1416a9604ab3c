#!/usr/bin/env bash
# tavrel-batch --gallery without a browser: the run's other files keep their bytes, the page
# and its files go only where Tavrel made them, a page it did not write is left, a rerun
# replaces its own, the slices of --shard add up to the whole folder, the sizes, and the links
# to the folder's films.
# usage: batch_gallery_test.sh TAVREL_BATCH MAKE_SAMPLE_GRIDS
set -u
batch=$1 make_grids=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"

# hashes DIR...: every file below the folders but the gallery's, with its SHA-256.
hashes() {
  (cd "$1" && find . \( -type f -o -type l \) ! -name tavrel.html ! -path './.tavrel-gallery*' \
    -print0 | sort -z | xargs -0 sha256sum)
}
# listed DIR: the grids the folder's page lists, one a line.
listed() {
  grep -o '"name":"[^"]*"' "$1/.tavrel-gallery/list.js" | sed 's/^"name":"//; s/"$//' | sort
}

"$make_grids" "$work/a" 3 --size 400x300 >/dev/null || exit 1
cp -r "$work/a" "$work/b"

# The other files are those of a run without --gallery, byte for byte.
"$batch" -q --thumbnail 64 "$work/a" || fail "run without --gallery: exit $?"
"$batch" -q --thumbnail 64 --gallery "$work/b" || fail "run with --gallery: exit $?"
[ "$(hashes "$work/a")" = "$(hashes "$work/b")" ] || fail "--gallery changed the run's own files"
[ -f "$work/b/tavrel.html" ] || fail "no page"
[ "$(listed "$work/b")" = "$(printf 'terrain_01.img\nterrain_02.img\nterrain_03.img')" ] ||
  fail "the page lists: $(listed "$work/b")"
# Nothing but the page and its folder is new.
new=$(comm -13 <(ls -A "$work/a" | sort) <(ls -A "$work/b" | sort) | tr '\n' ' ')
[ "$new" = ".tavrel-gallery tavrel.html " ] || fail "new files: $new"
ls -A "$work/b/.tavrel-gallery" |
  grep -v -E '^(gallery\.(css|js)|list\.js|manifest\.txt|[tv][0-9]+\.(png|js))$' &&
  fail "other files in .tavrel-gallery"
# The list of Tavrel's files names each of the others with its SHA-256 and size, as sha256sum
# and wc count them, and ends with the SHA-256 of its lines before.
manifest=$work/b/.tavrel-gallery/manifest.txt
want=$(cd "$work/b/.tavrel-gallery" && for f in $(ls | grep -vx manifest.txt | sort); do
  echo "$(sha256sum <"$f" | cut -c1-64) $(wc -c <"$f") $f"; done)
[ "$(sed -n '2,$p' "$manifest" | sed '$d')" = "$want" ] || fail "the list: $(cat "$manifest")"
[ "$(tail -n 1 "$manifest")" = "end $(sed '$d' "$manifest" | sha256sum | cut -c1-64)" ] ||
  fail "the list's end: $(tail -n 1 "$manifest")"

# Sizes: the page and its scripts under 100 KB besides the data; the value files smaller than
# the grids.
page=$(cat "$work/b/tavrel.html" "$work/b/.tavrel-gallery/gallery."* | wc -c)
[ "$page" -lt 102400 ] || fail "the page and its scripts are $page bytes"
values=$(cat "$work/b/.tavrel-gallery/"v*.js | wc -c)
grids=$(cat "$work/b/"*.img | wc -c)
[ "$values" -lt "$grids" ] || fail "value files $values bytes, grids $grids"
# The thumbnails are PNGs of the size asked for the page.
file "$work/b/.tavrel-gallery/t0.png" | grep -q 'PNG image data, 240 x 180' ||
  fail "thumbnail: $(file "$work/b/.tavrel-gallery/t0.png")"

# A rerun with --skip-done lists the grids as done; one over a removed grid replaces the page
# and drops that grid's files.
"$batch" -q --thumbnail 64 --skip-done --gallery "$work/b" >"$work/out" 2>&1 ||
  fail "rerun: exit $?: $(cat "$work/out")"
[ "$(grep -o '"status":"done"' "$work/b/.tavrel-gallery/list.js" | wc -l)" -eq 3 ] ||
  fail "rerun with --skip-done: not every grid listed as done"
rm "$work/b/terrain_03.img" "$work/b/terrain_03.doc"
"$batch" -q --thumbnail 64 --gallery "$work/b" >"$work/out" 2>&1 ||
  fail "run over a removed grid: exit $?: $(cat "$work/out")"
[ "$(listed "$work/b")" = "$(printf 'terrain_01.img\nterrain_02.img')" ] ||
  fail "run over a removed grid lists: $(listed "$work/b")"
[ -e "$work/b/.tavrel-gallery/t2.png" ] && fail "the removed grid's thumbnail is left"
[ -e "$work/b/.tavrel-gallery/v2.js" ] && fail "the removed grid's values are left"

# Names Tavrel did not make are left as they are, with a message and exit 1; the grids are
# converted all the same (to the files they had).
mkdir "$work/outside" && echo "not ours" >"$work/outside/victim"
# everything DIR...: every name below the folders, its kind and link target, and every plain
# file's SHA-256.
everything() {
  find "$@" -printf '%p %y %l\n' | sort
  find "$@" -type f -print0 | sort -z | xargs -0 sha256sum
}
while IFS='|' read -r case make; do
  rm -rf "$work/c" && cp -r "$work/a" "$work/c"
  eval "$make"
  before=$(everything "$work/c" "$work/outside")
  "$batch" -q --thumbnail 64 --gallery "$work/c" >"$work/out" 2>&1
  code=$?
  [ "$code" -eq 1 ] || fail "$case: exit $code, not 1: $(cat "$work/out")"
  grep -q "no gallery in '$work/c': .* it is left as it is" "$work/out" ||
    fail "$case: message: $(cat "$work/out")"
  after=$(everything "$work/c" "$work/outside")
  [ "$before" = "$after" ] || fail "$case: files changed"
  [ "$(cat "$work/outside/victim")" = "not ours" ] || fail "$case: wrote through a link"
done <<CASES
a page of someone else|echo '<html>mine</html>' >"$work/c/tavrel.html"
a link as the page|ln -s "$work/outside/victim" "$work/c/tavrel.html"
a dangling link as the page|ln -s "$work/outside/none.html" "$work/c/tavrel.html"
a link as the assets folder|ln -s "$work/outside" "$work/c/.tavrel-gallery"
a file as the assets folder|echo x >"$work/c/.tavrel-gallery"
a folder of other files|mkdir "$work/c/.tavrel-gallery" && echo x >"$work/c/.tavrel-gallery/gallery.js"
CASES

# A gallery's folder holding anything Tavrel cannot show it wrote is left whole, whatever the
# file: the run says so, converts the grids all the same and ends with 1.
rm -rf "$work/g0" && cp -r "$work/a" "$work/g0"
"$batch" -q --thumbnail 64 --gallery "$work/g0" || fail "gallery for the foreign files: exit $?"
assets=.tavrel-gallery
while IFS='|' read -r case make named; do
  rm -rf "$work/c" && cp -r "$work/g0" "$work/c"
  (cd "$work/c/$assets" && eval "$make")
  before=$(everything "$work/c" "$work/outside")
  "$batch" -q --thumbnail 64 --gallery "$work/c" >"$work/out" 2>&1
  code=$?
  [ "$code" -eq 1 ] || fail "$case: exit $code, not 1: $(cat "$work/out")"
  grep -qF "no gallery in '$work/c': '$work/c/$assets' holds files Tavrel did not write, such as '$named'; it is left as it is" \
    "$work/out" || fail "$case: message: $(cat "$work/out")"
  [ "$(everything "$work/c" "$work/outside")" = "$before" ] || fail "$case: files changed"
done <<'CASES'
a note of the user's|echo mine >notes.txt|notes.txt
a picture under a thumbnail's name|cp t0.png t7.png|t7.png
a script under a value file's name|echo 'var mine;' >v3.js|v3.js
a thumbnail replaced by another picture|cp t1.png t0.png|t0.png
a value file edited|echo '// mine' >>v2.js|v2.js
the style edited|sed -i 's/body/main/' gallery.css|gallery.css
a thumbnail replaced by a link|rm t1.png && ln -s ../terrain_01.img.png t1.png|t1.png
a folder of the user's|mkdir t9.png|t9.png
the list of files edited|echo '# mine' >>manifest.txt|manifest.txt
CASES

# Staged files of other runs are Tavrel's: of a run still going, of one that ended (removed),
# of another machine (left to it); the page is written.
rm -rf "$work/c" && cp -r "$work/g0" "$work/c"
host=$(hostname | tr -c 'A-Za-z0-9\n' '-' | cut -c1-32)
sleep 60 &
live=$!
sh -c 'exit 0' &
dead=$!
wait "$dead"
staged_live=".t0.png.tavrel_${host}_${live}_0123456789abcdef.tmp"
staged_dead=".v1.js.tavrel_${host}_${dead}_0123456789abcdef.tmp"
staged_other=".list.js.tavrel_other-machine_${dead}_0123456789abcdef.tmp"
for name in "$staged_live" "$staged_dead" "$staged_other"; do echo half >"$work/c/$assets/$name"; done
"$batch" -q --thumbnail 64 --gallery "$work/c" >"$work/out" 2>&1 ||
  fail "staged files of other runs: exit $?: $(cat "$work/out")"
[ -e "$work/c/$assets/$staged_live" ] || fail "a live run's staged file was removed"
[ -e "$work/c/$assets/$staged_other" ] || fail "another machine's staged file was removed"
[ -e "$work/c/$assets/$staged_dead" ] && fail "an ended run's staged file was left"
kill "$live" 2>/dev/null
wait "$live" 2>/dev/null

# Two runs meeting on one new folder: each writes the page, neither refuses the other's files.
for try in 1 2 3; do
  rm -rf "$work/two" && "$make_grids" "$work/two" 8 --size 200x150 >/dev/null
  "$batch" -q --gallery "$work/two" >"$work/two1.out" 2>&1 &
  first=$!
  "$batch" -q --gallery "$work/two" >"$work/two2.out" 2>&1
  second=$?
  wait "$first"
  [ $? -eq 0 ] && [ "$second" -eq 0 ] ||
    fail "two runs at once, try $try: $(cat "$work/two1.out" "$work/two2.out")"
done
[ "$(listed "$work/two" | wc -l)" -eq 8 ] || fail "two runs at once: the page lists $(listed "$work/two")"
[ -z "$(find "$work/two" -name '.*.tmp')" ] || fail "two runs at once left staged files"

# Each slice's run adds its grids; the last slice's page lists every grid whose outputs are
# current, the earlier slices' as done.
rm -rf "$work/s" && "$make_grids" "$work/s" 4 --size 40x30 >/dev/null
"$batch" -q --gallery --shard 1/2 "$work/s" || fail "shard 1/2: exit $?"
first=$(listed "$work/s" | wc -l)
[ "$first" -eq 2 ] || fail "shard 1/2 lists $first grids"
"$batch" -q --gallery --shard 2/2 "$work/s" || fail "shard 2/2: exit $?"
[ "$(listed "$work/s" | wc -l)" -eq 4 ] || fail "shard 2/2 lists: $(listed "$work/s")"
[ "$(grep -o '"status":"done"' "$work/s/.tavrel-gallery/list.js" | wc -l)" -eq 2 ] ||
  fail "shard 2/2: the other slice's grids are not listed as done"

# --recursive: a page in each folder with grids, each linking the others.
mkdir -p "$work/r/x" && "$make_grids" "$work/r/x/y" 1 --size 30x20 >/dev/null &&
  "$make_grids" "$work/r/z" 1 --size 30x20 >/dev/null
"$batch" -q --gallery --recursive "$work/r" || fail "--recursive: exit $?"
for page in x/y z; do
  [ -f "$work/r/$page/tavrel.html" ] || fail "--recursive: no page in $page"
done
grep -q '"url":"../../z/tavrel.html"' "$work/r/x/y/.tavrel-gallery/list.js" ||
  fail "--recursive: x/y's page does not link z's: $(grep -o '"links":[^]]*' "$work/r/x/y/.tavrel-gallery/list.js")"
[ -e "$work/r/tavrel.html" ] && fail "--recursive: a page in a folder without grids"

# The page links the folder's films the run made or found current, and no others.
films() {
  tr -d '\n' <"$1/.tavrel-gallery/list.js" | grep -o '"films":\[[^]]*\]' | grep -o '"url":"[^"]*"' |
    sed 's/^"url":"//; s/"$//' | tr '\n' ' '
}
"$make_grids" "$work/f" 2 --size 40x30 >/dev/null || exit 1
"$batch" -q --gallery --animate apng --animate webm "$work/f" || fail "films: exit $?"
[ "$(films "$work/f")" = "f.tavrel.apng f.tavrel.webm " ] || fail "films made: $(films "$work/f")"
"$batch" -q --gallery --skip-done --animate apng --animate webm "$work/f" || fail "films: exit $?"
[ "$(films "$work/f")" = "f.tavrel.apng f.tavrel.webm " ] || fail "films found done: $(films "$work/f")"
"$batch" -q --gallery --skip-done --animate apng --fps 7 "$work/f" || fail "films: exit $?"
[ "$(films "$work/f")" = "f.tavrel.apng " ] || fail "the film made again alone: $(films "$work/f")"
"$batch" -q --gallery "$work/f" || fail "films: exit $?"
[ -z "$(films "$work/f")" ] || fail "films linked by a run that asked for none: $(films "$work/f")"
# Grids of two sizes make no film: none is linked, though one of an earlier run is there.
"$make_grids" "$work/made" 1 --size 50x30 >/dev/null || exit 1
mv "$work/made/terrain_01.img" "$work/f/wide.img" && mv "$work/made/terrain_01.doc" "$work/f/wide.doc"
"$batch" -q --gallery --animate apng "$work/f" 2>/dev/null && fail "a refused film did not fail the run"
[ -e "$work/f/f.tavrel.apng" ] || fail "the earlier film went"
[ -z "$(films "$work/f")" ] || fail "a film not made is linked: $(films "$work/f")"

finish "the gallery's files go only where Tavrel made them"
