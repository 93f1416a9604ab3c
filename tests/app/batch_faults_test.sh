#!/usr/bin/env bash
# tavrel-batch where folders are shared and things go wrong: outputs that are links, one grid
# under two names, two runs at once, names that hold control characters, signals at several
# moments (one in a grid painted by bands), a disk that fills up, grids changed during a run, a
# reader polling for partial files, huge header values and very wide ranges. Inputs are compared
# byte for byte after each.
# usage: batch_faults_test.sh TAVREL_BATCH MAKE_SAMPLE_GRIDS
set -u
batch=$1 make_grids=$2
work=$(mktemp -d)
mounted=""
bound=""
immutable=""
cleanup() {
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  [ -n "$bound" ] && umount "$bound" 2>/dev/null
  [ -n "$immutable" ] && chattr -i "$immutable" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/test_lib.sh"

# whole_png FILE: the file is a PNG whose last chunk is IEND.
whole_png() {
  [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] &&
    [ "$(tail -c 12 "$1" | od -An -tx1 | tr -d ' \n')" = "0000000049454e44ae426082" ]
}
# same_inputs A B: every .img and .doc of A is in B, byte for byte.
same_inputs() {
  local f
  for f in "$1"/*.img "$1"/*.doc; do
    cmp -s "$f" "$2/$(basename "$f")" || fail "$(basename "$f") changed ($3)"
  done
}
# no_temporaries DIR: no staged file was left behind.
no_temporaries() {
  local left
  left=$(find "$1" -name '.*.tmp' | wc -l)
  [ "$left" -eq 0 ] || fail "$left temporary files left in $1 ($2)"
}

"$make_grids" "$work/base" 6 >/dev/null || exit 1

# Outputs that are links (to the grid, its header, a file outside the folder) are replaced,
# never written through.
cp -r "$work/base" "$work/links"
mkdir "$work/outside" && echo "not ours" >"$work/outside/victim"
ln -s terrain_01.img "$work/links/terrain_01.img.png"
ln -s terrain_01.doc "$work/links/terrain_01.img.colors"
ln -s "$work/outside/victim" "$work/links/terrain_02.img.png"
ln -s "$work/outside/new" "$work/links/terrain_02.img.colors"
"$batch" -q "$work/links" || fail "links: exit $?"
same_inputs "$work/base" "$work/links" "links"
[ "$(cat "$work/outside/victim")" = "not ours" ] || fail "a file outside the folder was written"
[ ! -e "$work/outside/new" ] || fail "a file outside the folder was created"
for f in terrain_01.img.png terrain_02.img.png; do
  [ ! -L "$work/links/$f" ] && whole_png "$work/links/$f" || fail "$f is not a PNG of its own"
done

# One grid under two names (a hard link and a symbolic one), several jobs, and two identical
# runs at once: every grid waits for the other holder instead of failing.
cp -r "$work/base" "$work/twins"
ln "$work/twins/terrain_01.img" "$work/twins/twin.img"
ln -s terrain_01.img "$work/twins/link.img"
cp "$work/twins/terrain_01.doc" "$work/twins/twin.doc"
cp "$work/twins/terrain_01.doc" "$work/twins/link.doc"
"$batch" --jobs 3 "$work/twins" 2>"$work/twins1.err" &
first=$!
"$batch" --jobs 3 "$work/twins" 2>"$work/twins2.err"
second=$?
wait "$first"
[ $? -eq 0 ] && [ "$second" -eq 0 ] ||
  fail "two runs of a folder with linked grids: $(cat "$work/twins1.err" "$work/twins2.err")"
cmp -s "$work/twins/twin.img.png" "$work/twins/terrain_01.img.png" || fail "twin.img.png differs"

# Names with control characters are shown escaped.
mkdir "$work/names"
cp "$work/base/terrain_01.doc" "$work/names/"$'red\e[31m.doc'
cp "$work/base/terrain_01.doc" "$work/names/"$'two\nlines.doc'
"$batch" --jobs 1 "$work/names" >"$work/names.out" 2>&1
grep -q $'\e' "$work/names.out" && fail "a raw escape character was printed"
grep -qF 'failed red\e[31m.img: cannot read the grid' "$work/names.out" ||
  fail "escaped name missing: $(cat -v "$work/names.out")"
grep -qF 'failed two\nlines.img' "$work/names.out" || fail "newline not escaped"

# A signal at several moments: grids in hand finish, no more start, 128 + the signal's number,
# every PNG whole, nothing staged left behind.
for signal in INT:130 TERM:143 HUP:129; do
  for moment in 0 1 3; do
    name=${signal%:*} code=${signal#*:}
    rm -rf "$work/sig" && cp -r "$work/base" "$work/sig"
    "$batch" --jobs 2 "$work/sig" 2>"$work/sig.err" &
    pid=$!
    if [ "$moment" -eq 0 ]; then
      for _ in $(seq 400); do grep -q 'grids' "$work/sig.err" && break; sleep 0.01; done
    else
      for _ in $(seq 600); do grep -q "^\[ *$moment/6\]" "$work/sig.err" && break; sleep 0.02; done
    fi
    kill -"$name" "$pid"
    wait "$pid"
    got=$?
    [ "$got" -eq "$code" ] || [ "$got" -eq 0 ] ||
      fail "SIG$name after $moment grids: exit $got, not $code: $(cat "$work/sig.err")"
    for png in "$work"/sig/*.png; do
      [ -e "$png" ] || continue
      whole_png "$png" || fail "SIG$name after $moment grids: $(basename "$png") is cut short"
    done
    no_temporaries "$work/sig" "SIG$name after $moment grids"
    same_inputs "$work/base" "$work/sig" "SIG$name"
  done
done

# A signal in the stages after the grids: while the gallery is written over an earlier page,
# while films are made from grids done before (--skip-done) and while they are made as the
# grids are converted. The notice comes at once, the stage stops at its next unit, nothing of it
# is put in place (the earlier page and films stay as they were), and the run ends with 128 +
# the signal's number. The moment: once the stage's first staged file exists.
"$make_grids" "$work/late" 40 >/dev/null || exit 1
"$batch" -q --gallery --animate apng "$work/late" || fail "late stages: first run exit $?"
# stage_files DIR: the page, the gallery's files, the films and staged files, with their sums.
stage_files() {
  (cd "$1" && find . \( -name tavrel.html -o -path './.tavrel-gallery/*' -o -name '*.tavrel.*' \
    -o -name '.*.tmp' \) -print0 | sort -z | xargs -0 -r sha256sum)
}
while IFS='|' read -r case options watched signal code; do
  rm -rf "$work/stage" && cp -a "$work/late" "$work/stage"
  [ "$case" = "films as the grids are converted" ] && rm "$work/stage"/*.img.png
  before=$(stage_files "$work/stage")
  # shellcheck disable=SC2086
  "$batch" $options "$work/stage" 2>"$work/stage.err" &
  pid=$!
  for _ in $(seq 3000); do
    ls -A "$work/stage/$watched" 2>/dev/null | grep -q '\.tmp$' && break
    sleep 0.01
  done
  kill -"$signal" "$pid"
  wait "$pid"
  got=$?
  [ "$got" -eq "$code" ] || fail "SIG$signal in $case: exit $got, not $code: $(cat "$work/stage.err")"
  grep -q '^Stopping' "$work/stage.err" || fail "SIG$signal in $case: no notice: $(cat "$work/stage.err")"
  [ "$(stage_files "$work/stage")" = "$before" ] || fail "SIG$signal in $case: the stage's files changed"
  no_temporaries "$work/stage" "SIG$signal in $case"
  for png in "$work"/stage/*.png; do
    [ -e "$png" ] || continue
    whole_png "$png" || fail "SIG$signal in $case: $(basename "$png") is cut short"
  done
  same_inputs "$work/late" "$work/stage" "SIG$signal in $case"
done <<'CASES'
the gallery|--skip-done --gallery|.tavrel-gallery|TERM|143
films of grids done before|--skip-done --animate apng --fps 5|.|INT|130
films as the grids are converted|--jobs 2 --animate apng|.|HUP|129
CASES
rm -rf "$work/late" "$work/stage"

# A second signal ends the program at once: earlier outputs stay whole under their names.
rm -rf "$work/kill" && cp -r "$work/base" "$work/kill"
"$batch" -q --start-color 0000FF "$work/kill" || fail "kill: first run exit $?"
"$batch" --jobs 2 "$work/kill" 2>"$work/kill.err" &
pid=$!
for _ in $(seq 400); do grep -q 'grids' "$work/kill.err" && break; sleep 0.01; done
sleep 0.3
kill -TERM "$pid"
sleep 0.05
kill -TERM "$pid" 2>/dev/null
wait "$pid"
for png in "$work"/kill/*.img.png; do
  whole_png "$png" || fail "after a second signal $(basename "$png") is cut short"
done
no_temporaries "$work/kill" "second signal"
same_inputs "$work/base" "$work/kill" "second signal"

# Ctrl-C while a grid too large to hold whole is painted (40000 x 40000, sparse): the plan line
# warns of its size, the program says at once that it is finishing the grids in hand, the grid
# stops at its next band, nothing of it is put in place, exit 130.
mkdir "$work/band"
printf 'columns : 40000\r\nrows : 40000\r\nmin. value  : 0\r\nmax. value  : 100\r\n' \
  >"$work/band/big.doc"
truncate -s $((40000 * 40000 * 2)) "$work/band/big.img"
"$batch" --jobs 1 "$work/band" 2>"$work/band.err" &
pid=$!
# Once its first output is being written.
for _ in $(seq 1200); do [ "$(ls -A "$work/band" | wc -l)" -gt 2 ] && break; sleep 0.05; done
kill -INT "$pid"
wait "$pid"
got=$?
[ "$got" -eq 130 ] || fail "Ctrl-C in a banded grid: exit $got, not 130: $(cat "$work/band.err")"
grep -qF "warning: one picture will be 40000 x 40000 pixels, 6.4 GB raw" "$work/band.err" ||
  fail "no warning of the picture's size: $(head -n 1 "$work/band.err")"
grep -qF "Stopping after the grids in hand" "$work/band.err" ||
  fail "Ctrl-C in a banded grid: no notice: $(cat "$work/band.err")"
grep -qF "stopped big.img: interrupted before its picture was whole" "$work/band.err" ||
  fail "Ctrl-C in a banded grid: not stopped: $(cat "$work/band.err")"
[ "$(ls -A "$work/band" | tr '\n' ' ')" = "big.doc big.img " ] ||
  fail "Ctrl-C in a banded grid left: $(ls -A "$work/band" | tr '\n' ' ')"
rm -rf "$work/band"

# A run killed outright at any moment (SIGKILL: nothing is cleaned up) and resumed with
# --skip-done ends with every file as one uninterrupted run writes it, and no temporary file.
rm -rf "$work/whole" "$work/resume"
cp -r "$work/base" "$work/whole" && cp -r "$work/base" "$work/resume"
"$batch" -q --thumbnail 32 "$work/whole" || fail "uninterrupted run: exit $?"
for delay in 0.05 0.3 0.6 0.9; do
  "$batch" -q --jobs 2 --thumbnail 32 "$work/resume" &
  pid=$!
  sleep "$delay"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
done
"$batch" --skip-done --thumbnail 32 "$work/resume" 2>"$work/resume.err" ||
  fail "resume: exit $?: $(cat "$work/resume.err")"
grep -q "already done" "$work/resume.err" || fail "resume: no count of done grids"
for f in "$work"/whole/*; do
  cmp -s "$f" "$work/resume/$(basename "$f")" || fail "resume: $(basename "$f") differs"
done
[ "$(ls -A "$work/resume" | wc -l)" -eq "$(ls -A "$work/whole" | wc -l)" ] ||
  fail "resume: other files than an uninterrupted run's: $(ls -A "$work/resume")"
no_temporaries "$work/resume" "resume"
"$batch" --skip-done --thumbnail 32 "$work/resume" 2>"$work/resume.err"
grep -q "0 converted, 6 skipped" "$work/resume.err" || fail "second resume: $(cat "$work/resume.err")"

# A reader polling during a run never sees a partial file under a final name.
rm -rf "$work/poll" && cp -r "$work/base" "$work/poll"
(
  while [ ! -e "$work/poll.done" ]; do
    for f in "$work"/poll/*.img.png; do
      [ -e "$f" ] || continue
      whole_png "$f" || echo "partial $f" >>"$work/poll.seen"
    done
    for f in "$work"/poll/*.img.colors; do
      [ -e "$f" ] || continue
      [ "$(wc -l <"$f")" -gt 0 ] && [ "$(tail -c 2 "$f" | od -An -tx1 | tr -d ' \n')" = "0d0a" ] ||
        echo "partial $f" >>"$work/poll.seen"
    done
  done
) &
poller=$!
"$batch" -q --jobs 2 "$work/poll" || fail "poll: exit $?"
"$batch" -q --jobs 2 --start-color 0000FF "$work/poll" || fail "poll: second exit $?"
touch "$work/poll.done"
wait "$poller"
[ ! -e "$work/poll.seen" ] || fail "a reader saw partial files: $(head -n 3 "$work/poll.seen")"

# Grids cut short and rewritten during a run: a grid that changes fails with a reason (or is
# converted whole); the program never dies of it.
rm -rf "$work/change" && cp -r "$work/base" "$work/change"
(
  while [ ! -e "$work/change.done" ]; do
    for g in "$work"/change/terrain_0[1-6].img; do
      truncate -s 1000 "$g"
      cat "$work/base/$(basename "$g")" >"$g"
    done
  done
) &
changer=$!
for _ in 1 2 3; do
  "$batch" --jobs 2 "$work/change" >"$work/change.out" 2>&1
  got=$?
  [ "$got" -le 1 ] || fail "grids changed during a run: exit $got: $(tail -n 3 "$work/change.out")"
  if grep '^\[.*failed' "$work/change.out" | grep -vq 'changed while it was read\|holds [0-9]* of\|cannot read the grid'; then
    fail "unexpected failure: $(grep failed "$work/change.out" | head -n 2)"
  fi
done
touch "$work/change.done"
wait "$changer"

# A huge header value is shown cut, with its length.
mkdir "$work/huge"
{ printf 'min. value  : 5'; head -c 10000010 /dev/zero | tr '\0' 'A'; printf '\r\nmax. value  : 9\r\n'; } \
  >"$work/huge/a.doc"
"$batch" "$work/huge" >"$work/huge.out" 2>&1
[ $? -eq 2 ] || fail "huge value: exit not 2"
grep -qF "...' (10000011 characters) is not a valid integer value" "$work/huge.out" ||
  fail "huge value message: $(head -c 300 "$work/huge.out")"
[ "$(wc -c <"$work/huge.out")" -lt 1000 ] || fail "huge value echoed whole"

# A very wide range: the plan warns of the colour table's size, and the table is whole.
mkdir "$work/wide" && cp "$work/base/terrain_01.img" "$work/wide/"
printf 'min. value  : -600000\r\nmax. value  : 600000\r\n' >"$work/wide/terrain_01.doc"
"$batch" "$work/wide" 2>"$work/wide.err" || fail "wide range: exit $?"
grep -q "warning: each .colors file will be 2[0-9] MB" "$work/wide.err" ||
  fail "no size warning: $(head -n 1 "$work/wide.err")"
[ "$(wc -l <"$work/wide/terrain_01.img.colors")" -eq 1200000 ] || fail "wide range table cut"

# A grid whose outputs cannot all be written fails and changes none of them: a thumbnail name
# too long for the file system (the grid's other names fit), a folder under the PNG's name, and
# as root an immutable thumbnail and a file mounted over one. The other grids convert, and no
# temporary file stays.
mkdir "$work/block"
long=$(printf 'l%.0s' $(seq 243))  # with ".img.thumb.png" 257 bytes, with ".img.colors" 254
for g in 01 02 03 04; do cp "$work/base/terrain_$g.img" "$work/base/terrain_$g.doc" "$work/block/"; done
cp "$work/base/terrain_05.img" "$work/block/$long.img"
extent=$'min. X      : 0\r\nmax. X      : 1380\r\nmin. Y      : 0\r\nmax. Y      : 1450\r\n'
{ cat "$work/base/terrain_05.doc" && printf '%s' "$extent"; } >"$work/block/$long.doc"
{ cat "$work/base/terrain_02.doc" && printf '%s' "$extent"; } >"$work/block/terrain_02.doc"
"$batch" -q "$work/block" || fail "blocked names: first run exit $?"
[ -e "$work/block/$long.img.pgw" ] || fail "blocked names: no world file to keep"
rm "$work/block/terrain_02.img.png"
mkdir "$work/block/terrain_02.img.png" && echo kept >"$work/block/terrain_02.img.png/inside"
blocked=("$long.img:Invalid filename" "terrain_02.img:File access denied")
if [ "$(id -u)" -eq 0 ]; then
  echo "old thumbnail" >"$work/block/terrain_03.img.thumb.png"
  if chattr +i "$work/block/terrain_03.img.thumb.png" 2>/dev/null; then
    immutable="$work/block/terrain_03.img.thumb.png"
    blocked+=("terrain_03.img:File access denied")
  fi
  echo "old thumbnail" >"$work/block/terrain_04.img.thumb.png"
  if mount --bind "$work/outside/victim" "$work/block/terrain_04.img.thumb.png" 2>/dev/null; then
    bound="$work/block/terrain_04.img.thumb.png"
    blocked+=("terrain_04.img:I/O error 16")
  fi
fi
cp -a "$work/block" "$work/block.before"
"$batch" --thumbnail 32 --start-color 0000FF "$work/block" >"$work/block.out" 2>&1
[ $? -eq 1 ] || fail "blocked names: exit not 1: $(cat "$work/block.out")"
for entry in "${blocked[@]}"; do
  g=${entry%%:*} why=${entry#*:}
  grep -qF "failed $g: cannot write $g." "$work/block.out" && grep -F "failed $g:" "$work/block.out" |
    grep -qF ": $why" || fail "blocked names: no reason for ${g:0:20}: $(cat "$work/block.out")"
  for f in "$work/block.before/$g".*; do
    [ -f "$f" ] || continue
    cmp -s "$f" "$work/block/$(basename "$f")" || fail "blocked names: $(basename "$f" | cut -c1-40) changed"
  done
done
cmp -s "$work/block.before/terrain_01.img.png" "$work/block/terrain_01.img.png" &&
  fail "blocked names: the grid without a blocked name was not converted"
[ -e "$work/block/terrain_01.img.thumb.png" ] || fail "blocked names: terrain_01 has no thumbnail"
[ -e "$work/block/terrain_02.img.png/inside" ] || fail "blocked names: the folder was touched"
[ "$(cat "$work/outside/victim")" = "not ours" ] || fail "blocked names: a mounted file was written"
for f in "$work"/block.before/*.img "$work"/block.before/*.doc; do
  cmp -s "$f" "$work/block/$(basename "$f")" || fail "blocked names: input $(basename "$f") changed"
done
no_temporaries "$work/block" "blocked names"
[ -n "$immutable" ] && chattr -i "$immutable" && immutable=""
[ -n "$bound" ] && umount "$bound" && bound=""

# A replaced output keeps its mode and group; a new one has what the umask gives.
mkdir "$work/modes"
cp "$work/base"/terrain_01.* "$work/base"/terrain_02.* "$work/modes/"
(umask 027 && "$batch" -q --thumbnail 32 "$work/modes") || fail "modes: first run exit $?"
for f in "$work"/modes/*.img.*; do
  [ "$(stat -c %a "$f")" = 640 ] || fail "modes: new $(basename "$f") is $(stat -c %a "$f") under umask 027"
done
group=$(id -G | tr ' ' '\n' | grep -vx "$(id -g)" | head -n 1)
[ -z "$group" ] && [ "$(id -u)" -eq 0 ] && group=$(getent group | cut -d: -f3 | grep -vx 0 | head -n 1)
kept="terrain_01.img.png:600 terrain_01.img.colors:664 terrain_01.img.thumb.png:640"
kept="$kept terrain_02.img.png:640 terrain_02.img.colors:444"
for entry in $kept; do
  chmod "${entry#*:}" "$work/modes/${entry%:*}"
  [ -n "$group" ] && chgrp "$group" "$work/modes/${entry%:*}"
done
cp -a "$work/modes" "$work/modes.before"
(umask 022 && "$batch" -q --thumbnail 32 --start-color 0000FF "$work/modes") ||
  fail "modes: second run exit $?"
for entry in $kept; do
  f="$work/modes/${entry%:*}"
  cmp -s "$f" "$work/modes.before/${entry%:*}" && fail "modes: ${entry%:*} was not replaced"
  [ "$(stat -c %a "$f")" = "${entry#*:}" ] || fail "modes: ${entry%:*} is $(stat -c %a "$f")"
  [ -z "$group" ] || [ "$(stat -c %g "$f")" = "$group" ] || fail "modes: ${entry%:*} lost its group"
done
[ -n "$group" ] || echo "note: no other group to give; groups are not checked"
[ "$(stat -c %a "$work/modes/terrain_02.img.thumb.png")" = 640 ] || fail "modes: an untouched mode changed"
same_inputs "$work/modes.before" "$work/modes" "modes"

# --skip-done removes this program's own abandoned temporary files only: names of the same shape
# that other programs made, ours of a process that still runs, and links stay.
mkdir "$work/abandon"
cp "$work/base"/terrain_01.* "$work/abandon/"
cp -r "$work/abandon" "$work/abandon.before"
host=$(hostname | tr -c 'A-Za-z0-9\n' '-' | cut -c1-32)
sh -c 'exit 0' &
dead=$!
wait "$dead"
ours=".terrain_01.img.png.tavrel_${host}_${dead}_0123456789abcdef.tmp"
echo half >"$work/abandon/$ours"
others=(".terrain_01.img.png.${host}_${dead}_0123456789abcdef.tmp" ".x.${host}_${dead}_y.tmp"
  ".terrain_01.img.png.tavrel_${host}_$$_0123456789abcdef.tmp"
  ".terrain_01.img.png.tavrel_${host}_${dead}_0123456789abcde.tmp"
  ".terrain_01.img.png.tavrel_${host}x_${dead}_0123456789abcdef.tmp")
for name in "${others[@]}"; do echo "not ours" >"$work/abandon/$name"; done
link=".l.tavrel_${host}_${dead}_0123456789abcdef.tmp"
ln -s "$work/outside/victim" "$work/abandon/$link"
"$batch" -q --skip-done "$work/abandon" || fail "abandoned files: exit $?"
[ -e "$work/abandon/$ours" ] && fail "abandoned files: our own was kept"
for name in "${others[@]}"; do
  [ "$(cat "$work/abandon/$name" 2>/dev/null)" = "not ours" ] || fail "abandoned files: $name removed"
done
[ -L "$work/abandon/$link" ] || fail "abandoned files: a link was removed"
[ "$(cat "$work/outside/victim")" = "not ours" ] || fail "abandoned files: a link was followed"
same_inputs "$work/abandon.before" "$work/abandon" "abandoned files"

# A disk that fills up while the PNG is written (a small tmpfs, where one can be mounted), in
# every encoding mode: the grid fails with the reason, libpng says nothing, and the earlier
# files stay whole.
mkdir "$work/full"
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=4900k tmpfs "$work/full" 2>/dev/null; then
  mounted="$work/full"
  cp "$work/base/terrain_01.img" "$work/base/terrain_01.doc" "$work/full/"
  cp "$work/kill/terrain_01.img.png" "$work/kill/terrain_01.img.colors" "$work/full/"
  for mode in default fast small; do
    "$batch" --quiet --compression "$mode" --thumbnail 64 "$work/full" >"$work/full.out" 2>&1
    got=$?
    [ "$got" -eq 1 ] || fail "full disk ($mode): exit $got: $(cat "$work/full.out")"
    grep -qF "failed terrain_01.img: cannot write terrain_01.img.png: Disk full" "$work/full.out" ||
      fail "full disk message ($mode): $(cat "$work/full.out")"
    grep -qi "libpng" "$work/full.out" && fail "libpng printed: $(cat "$work/full.out")"
    cmp -s "$work/full/terrain_01.img.png" "$work/kill/terrain_01.img.png" &&
      cmp -s "$work/full/terrain_01.img.colors" "$work/kill/terrain_01.img.colors" ||
      fail "full disk ($mode): the earlier files were not kept"
    [ -e "$work/full/terrain_01.img.thumb.png" ] && fail "full disk ($mode): a thumbnail alone"
    no_temporaries "$work/full" "full disk ($mode)"
  done
  umount "$work/full" && mounted=""
else
  echo "note: no tmpfs could be mounted; the full-disk case is left to the unit tests"
fi

finish "tavrel-batch keeps inputs and outputs whole when things go wrong"
