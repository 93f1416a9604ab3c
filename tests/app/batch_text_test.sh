#!/usr/bin/env bash
# The text Qt draws for tavrel-batch, through its drawing module: colour bars with titles and
# units in other scripts, classic legends' titles beyond printable ASCII, frame labels and legend
# files, each file held to the sum recorded when the program drew them with Qt in a program of
# its own (the bars' recorded again by tavrel-batch itself once bars showed a swatch of the
# grids' cells without data). Qt's drawing follows its fonts and libraries: the test skips (77)
# where those are not the versions the sums were recorded with.
# usage: batch_text_test.sh TAVREL_BATCH MAKE_SAMPLE_GRIDS
set -u
batch=$1 make_grids=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"

recorded="libqt6gui6 6.4.2+dfsg-10, libfreetype6 2.12.1+dfsg-5+deb12u4, "\
"libharfbuzz0b 6.0.0+dfsg-3, fonts-liberation 1:1.07.4-11, fonts-dejavu-core 2.37-6"
running=""
for package in libqt6gui6 libfreetype6 libharfbuzz0b fonts-liberation fonts-dejavu-core; do
  running+="${running:+, }$package $(dpkg-query -W -f '${Version}' "$package" 2>/dev/null)"
done
if [ "$running" != "$recorded" ]; then
  echo "SKIPPED: the sums were recorded with $recorded; here: $running"
  exit 77
fi

"$make_grids" "$work/base" 2 --size 240x160 >/dev/null || exit 1
# case FOLDER ARGS...: the sample grids converted in $work/FOLDER as ARGS say.
case_of() {
  local folder=$1
  shift
  cp -r "$work/base" "$work/$folder"
  (cd "$work" && "$batch" -q "$@" "$folder") || fail "tavrel-batch $* failed"
}
case_of bar --legend bar --title "$(printf 'H\303\266he ({units}) \351\253\230\343\201\225')"
case_of title --title "$(printf 'Gr\303\266\303\237e \316\261\316\262')"
case_of label --animate apng --frame-label "$(printf '{name}: {file title} \303\244')"
case_of legendfile --legend-file --legend none

while read -r sum file; do
  [ "$(sha256sum <"$work/$file" | cut -d' ' -f1)" = "$sum" ] || fail "$file is not the recorded file"
done <<'SUMS'
b6102d2b1b8f6b89534834d9a515832fb2674a4a1424b5ca45ebf9f1220782a4 bar/terrain_01.img.png
aa411e2855f18c177a555aa8275430285d516434006312c6fc3b0aca3cd1028b bar/terrain_02.img.png
3b11fd20756ff80987f01839645885f30f5d81e9c9cb9d140f93083af9079f2d title/terrain_01.img.png
caa8ccceb3c699fa98a6c06f52892e0d011651db03a14e0cd9142d3f62431ac1 title/terrain_02.img.png
fc3b9d7988b78a69afc09563753124666475114538bcb4b98195b456b73cbec5 label/label.tavrel.apng
2fd9445e0604af9fa5bba2fb633b87322246ca732a096b280486af46819bf84c legendfile/terrain_01.img.legend.png
SUMS

finish "colour bars, titles, labels and legend files as recorded"
