#!/usr/bin/env bash
# tavrel-batch --animate apng: a folder's grids as one animated PNG, decoded by FFmpeg and
# compared with the grids' own PNGs (decoded likewise); natural name order, labels (from headers
# of any case), a failed grid left out, grids of two sizes a failed film, --shard refused,
# --skip-done (a film cut short made again), folders whose names hold colons or are "." and "..".
# usage: batch_film_test.sh TAVREL_BATCH MAKE_SAMPLE_GRIDS
set -u
batch=$1 make_grids=$2
command -v ffmpeg >/dev/null || { echo "SKIP: ffmpeg is not installed (scripts/setup)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"

# series DIR NAME...: a folder of sample grids of one size under the given names.
series() {
  local dir=$1 i=1 name
  shift
  "$make_grids" "$work/made" $# --size "${SIZE:-40x30}" >/dev/null
  mkdir -p "$dir"
  for name in "$@"; do
    local from
    from=$(printf '%s/made/terrain_%02d' "$work" "$i")
    mv "$from.img" "$dir/$name.img"
    sed "s/^file title  : .*/file title  : Day $i\r/" "$from.doc" >"$dir/$name.doc"
    i=$((i + 1))
  done
  rm -rf "$work/made"
}

# Frames in natural name order, each exactly its grid's PNG, at the rate asked for.
dir=$work/rain
series "$dir" t10 t2 t1
out=$("$batch" --animate apng --fps 5 "$dir" 2>&1) || fail "the film run failed: $out"
film=$dir/rain.tavrel.apng
[ -f "$film" ] || fail "no film $film"
grep -q "film '$film' written: 3 frames" <<<"$out" || fail "the film is not told: $out"
raw "$film" >"$work/film.raw"
raw "$dir/t1.img.png" "$dir/t2.img.png" "$dir/t10.img.png" >"$work/pngs.raw"
cmp -s "$work/film.raw" "$work/pngs.raw" || fail "the frames are not the PNGs in natural order"
frames=$(ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=nb_read_frames,codec_name,r_frame_rate -of csv=p=0 "$film")
[ "$frames" = "apng,5/1,3" ] || fail "ffprobe finds '$frames', not apng,5/1,3"
ls -a "$dir" | grep -q '\.tmp$' && fail "a staged file was left"

# With --compression fast a frame whose PNG is truecolour is taken from the PNG's own image
# data: the film's frames are still the PNGs exactly.
fast=$work/fast
SIZE=160x120 series "$fast" f10 f9
"$batch" --compression fast --animate apng "$fast" >/dev/null 2>&1 || fail "the fast film run failed"
[ "$(od -An -tu1 -j25 -N1 "$fast/f9.img.png" | tr -d ' ')" = 2 ] ||
  fail "the fast PNG is not truecolour, so the case tests nothing"
raw "$fast/fast.tavrel.apng" >"$work/fast.raw"
raw "$fast/f9.img.png" "$fast/f10.img.png" >"$work/fast_pngs.raw"
cmp -s "$work/fast.raw" "$work/fast_pngs.raw" || fail "the fast film's frames are not the PNGs"

# Labels: each frame differs from its PNG at the top left only, and by its own header's key.
label=$work/label
series "$label" a b
"$batch" --animate apng --frame-label '{name}: {file title}' "$label" >/dev/null 2>&1 ||
  fail "the labelled run failed"
raw "$label/label.tavrel.apng" >"$work/label.raw"
raw "$label/a.img.png" "$label/b.img.png" >"$work/label_pngs.raw"
python3 - "$work/label.raw" "$work/label_pngs.raw" <<'PY' || fail "the labels are not where they belong"
import sys
film, pngs = (open(p, "rb").read() for p in sys.argv[1:3])
w, h = 40 * 3, len(film) // 2 // 120
assert len(film) == len(pngs), "sizes differ"
for f in range(2):
    a = film[f * w * h:(f + 1) * w * h]
    b = pngs[f * w * h:(f + 1) * w * h]
    changed = [y for y in range(h) if a[y * w:(y + 1) * w] != b[y * w:(y + 1) * w]]
    assert changed and changed[0] < 4 and changed[-1] < h - 4, changed
# The two labels differ ("a: Day 1", "b: Day 2"): their boxes are not the same pixels.
assert film[:w * 10] != film[w * h:w * h + w * 10]
PY

# With --compression fast a labelled frame takes its truecolour PNG's image data below the
# label: the film still holds the labelled frames exactly, as the default mode makes them
# (each frame deflated whole), alpha channel or not, and its PNGs are their pictures.
for colour in FFFFFF transparent; do
  SIZE=400x300 series "$work/fast_label_$colour" g1 g2 g3
  cp -r "$work/fast_label_$colour" "$work/whole_label_$colour"
  for mode in fast default; do
    at=$work/whole_label_$colour
    [ "$mode" = fast ] && at=$work/fast_label_$colour
    "$batch" --compression "$mode" --nodata-color "$colour" --animate apng \
      --frame-label '{name}: {file title}' "$at" >/dev/null 2>&1 ||
      fail "the labelled $mode run failed"
  done
  [ "$(od -An -tu1 -j25 -N1 "$work/fast_label_$colour/g1.img.png" | tr -d ' ')" != 3 ] ||
    fail "the fast PNG is a palette picture, so the case tests nothing"
  raw "$work/fast_label_$colour/fast_label_$colour.tavrel.apng" >"$work/fast_label.raw"
  raw "$work/whole_label_$colour/whole_label_$colour.tavrel.apng" >"$work/whole_label.raw"
  cmp -s "$work/fast_label.raw" "$work/whole_label.raw" ||
    fail "the fast labelled film ($colour) is not the labelled frames"
  for g in g1 g2 g3; do
    cmp -s <(raw "$work/fast_label_$colour/$g.img.png") <(raw "$work/whole_label_$colour/$g.img.png") ||
      fail "the fast PNG $g ($colour) is not its picture"
  done
done

# Shaded relief in the fast mode takes another row filter (Up, Sub below the label's cut): the
# labelled film and the PNGs are still the default mode's pictures.
SIZE=400x300 series "$work/fast_shade" h1 h2
cp -r "$work/fast_shade" "$work/whole_shade"
"$batch" --compression fast --hillshade --animate apng --frame-label '{name}' \
  "$work/fast_shade" >/dev/null 2>&1 || fail "the shaded fast run failed"
"$batch" --hillshade --animate apng --frame-label '{name}' "$work/whole_shade" >/dev/null 2>&1 ||
  fail "the shaded run failed"
cmp -s <(raw "$work/fast_shade/fast_shade.tavrel.apng" "$work/fast_shade"/h[12].img.png) \
  <(raw "$work/whole_shade/whole_shade.tavrel.apng" "$work/whole_shade"/h[12].img.png) ||
  fail "the shaded fast film or its PNGs are not the default mode's pictures"

# A grid that fails is left out with a note, though its PNG of an earlier run is still there;
# the run reports the failure.
broken=$work/broken
series "$broken" d1 d2 d3
"$batch" --animate apng "$broken" >/dev/null 2>&1 || fail "the first run over d1 to d3 failed"
: >"$broken/d2.img"
out=$("$batch" --animate apng "$broken" 2>&1)
[ $? -eq 1 ] || fail "a failed grid does not fail the run"
grep -q "written: 2 frames; left out, failed: d2.img" <<<"$out" || fail "no note of d2: $out"
raw "$broken/broken.tavrel.apng" >"$work/broken.raw"
raw "$broken/d1.img.png" "$broken/d3.img.png" >"$work/broken_pngs.raw"
cmp -s "$work/broken.raw" "$work/broken_pngs.raw" || fail "the film of d1 and d3 is not their PNGs"

# Grids of two sizes: no film, a failure said under -q too, naming one grid of each size, in the
# report, the PNGs still written.
mixed=$work/mixed
series "$mixed" m1 m2
"$make_grids" "$work/other" 1 --size 50x30 >/dev/null
mv "$work/other/terrain_01.img" "$mixed/m3.img" && mv "$work/other/terrain_01.doc" "$mixed/m3.doc"
out=$("$batch" --animate apng "$mixed" 2>&1)
[ $? -eq 1 ] || fail "a film refused for grids of two sizes did not fail the run: $out"
grep -q "no film: the grids differ in size: m[12].img is 40 x 30, m3.img is 50 x 30" <<<"$out" ||
  fail "the sizes are not named: $out"
[ -e "$mixed/mixed.tavrel.apng" ] && fail "a film of two sizes was written"
[ -f "$mixed/m3.img.png" ] || fail "the PNGs were not written"
out=$("$batch" -q --report "$work/mixed.jsonl" --animate apng --animate mp4 "$mixed" 2>&1)
[ $? -eq 1 ] || fail "under -q a refused film did not fail the run"
for ext in apng mp4; do
  grep -q "^$mixed: film '$mixed/mixed.tavrel.$ext' not written: the grids differ in size" <<<"$out" ||
    fail "under -q the refused $ext film is not said: $out"
done
python3 - "$work/mixed.jsonl" <<'PY' || fail "the report does not hold the refused films"
import json, sys
films = [l for l in map(json.loads, open(sys.argv[1])) if "film" in l]
assert [f["status"] for f in films] == ["failed", "failed"], films
assert all("the grids differ in size" in f["message"] for f in films), films
PY

# WebM (VP9) and MP4 (H.264): probed, and each decoded frame within 35 dB PSNR of its PNG; an
# odd size is padded right and below with the no-data colour to an even one.
video=$work/video
SIZE=301x201 series "$video" v1 v2 v10
out=$("$batch" --animate webm --animate mp4 --fps 3 "$video" 2>&1) || fail "the video run failed: $out"
raw "$video/v1.img.png" "$video/v2.img.png" "$video/v10.img.png" >"$work/video_pngs.raw"
for kind in webm:vp9 mp4:h264; do
  movie=$video/video.tavrel.${kind%%:*}
  probe=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries \
    stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames -of csv=p=0 "$movie")
  [ "$probe" = "${kind#*:},302,202,yuv420p,3/1,3" ] || fail "$movie probed as '$probe'"
  why=$(frames_near "$movie" 301x201 3 "$work/video_pngs.raw") || fail "$movie: $why"
  # The padding column and row hold the no-data colour, white.
  ffmpeg -v error -i "$movie" -vf format=rgb24,crop=302:1:0:201 -f rawvideo - >"$work/pad.raw"
  ffmpeg -v error -i "$movie" -vf format=rgb24,crop=1:202:301:0 -f rawvideo - >>"$work/pad.raw"
  [ "$(od -An -tu1 -v "$work/pad.raw" | tr -s ' ' '\n' | grep -v '^$' | sort -n | head -1)" -gt 200 ] ||
    fail "$movie is not padded with white"
done

# --shard is refused with --animate.
out=$("$batch" --animate apng --shard 1/2 "$dir" 2>&1)
[ $? -eq 2 ] || fail "--animate with --shard was not refused"
grep -q -- "--animate and --shard exclude each other" <<<"$out" || fail "no reason: $out"

# --skip-done: the film stays when nothing changed, is made again when a grid is added,
# converted again or removed.
same() { "$batch" --animate apng --fps 5 --skip-done "$dir" 2>&1; }
out=$(same)
grep -q "film '$film' already done: 3 frames" <<<"$out" || fail "a current film was made again: $out"
cp "$dir/t1.img" "$dir/t3.img" && cp "$dir/t1.doc" "$dir/t3.doc"
grep -q "written: 4 frames" <<<"$(same)" || fail "an added grid did not remake the film"
rm "$dir"/t3.*
grep -q "written: 3 frames" <<<"$(same)" || fail "a removed grid did not remake the film"
touch "$dir/t2.img"
grep -q "written: 3 frames" <<<"$(same)" || fail "a converted grid did not remake the film"
out=$("$batch" --animate apng --fps 6 --skip-done "$dir" 2>&1)
grep -q "written: 3 frames" <<<"$out" || fail "another rate did not remake the film: $out"

# A label reads the header the conversion used, whatever the case of its name: the frames are
# those of the same grids with lower-case names.
series "$work/lower" a b c
mkdir "$work/upper"
for pair in a.img:a.IMG:a.doc:a.DOC b.img:b.img:b.doc:b.Doc c.img:c.IMG:c.doc:c.doc; do
  IFS=: read -r grid to_grid header to_header <<<"$pair"
  cp "$work/lower/$grid" "$work/upper/$to_grid" && cp "$work/lower/$header" "$work/upper/$to_header"
done
for case in lower upper; do
  "$batch" -q --animate apng --frame-label '{name}: {file title}' "$work/$case" ||
    fail "the labelled $case run failed"
done
cmp -s <(raw "$work/lower/lower.tavrel.apng") <(raw "$work/upper/upper.tavrel.apng") ||
  fail "a header named NAME.DOC or NAME.Doc does not give the label"

# --skip-done makes a film cut short again (a half, one byte short, its header alone), judged by
# ffprobe, and keeps a whole one as it is; under -q nothing is said, FFmpeg's lines included.
cut=$work/cut
SIZE=41x31 series "$cut" c1 c2 c3
"$batch" -q --animate apng --animate webm --animate mp4 "$cut" || fail "the films to cut failed"
for ext in apng webm mp4; do
  movie=$cut/cut.tavrel.$ext
  cp -p "$movie" "$work/whole.$ext"
  size=$(stat -c %s "$movie")
  for at in $((size / 2)) $((size - 1)) 40; do
    cp "$work/whole.$ext" "$movie" && truncate -s "$at" "$movie"
    out=$("$batch" -q --skip-done --animate "$ext" "$cut" 2>&1) ||
      fail "$ext cut to $at bytes: the run failed: $out"
    [ -z "$out" ] || fail "$ext cut to $at bytes: under -q the run said: $out"
    frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
      -of csv=p=0 "$movie")
    [ "$frames" = 3 ] || fail "$ext cut to $at bytes was not made again whole: ffprobe finds '$frames'"
  done
  cp "$work/whole.$ext" "$movie"
  out=$("$batch" --skip-done --animate "$ext" "$cut" 2>&1)
  grep -q "film '$movie' already done: 3 frames" <<<"$out" || fail "a whole $ext was made again: $out"
  cmp -s "$work/whole.$ext" "$movie" || fail "the whole $ext was changed"
done

# "." and ".." name the folder they reach: the film is named after it.
SIZE=40x30 series "$work/series" s1 s2
mkdir "$work/series/sub"
(cd "$work/series" && "$batch" -q --animate apng .) || fail "the run over . failed"
[ -f "$work/series/series.tavrel.apng" ] || fail "the film of . is not series.tavrel.apng: $(ls "$work/series")"
rm -f "$work/series/series.tavrel.apng"
(cd "$work/series/sub" && "$batch" -q --animate apng ..) || fail "the run over .. failed"
[ -f "$work/series/series.tavrel.apng" ] || fail "the film of .. is not series.tavrel.apng: $(ls "$work/series")"
[ -e "$work/series/film.tavrel.apng" ] && fail "a film was named film.tavrel.apng"

# A folder whose name holds a colon is a folder, never an address: every film is a file in it,
# nothing reaches standard output or the network, and --skip-done reads no input. (A run that
# waits on an address or an input is ended by `timeout` and fails.)
coproc LISTEN {
  python3 -c '
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
print(s.getsockname()[1], flush=True)
sys.stdin.readline()
s.setblocking(False)
try:
    s.accept()
    print("connected", flush=True)
except BlockingIOError:
    print("none", flush=True)
'
}
read -r port <&"${LISTEN[0]}"
mkdir "$work/names" && printf 'input' >"$work/input"
for name in pipe:x "tcp:127.0.0.1:$port" 12:00 file:x run:1 'concat:a|b' data:,x unix:sock/x; do
  (cd "$work/names" && mkdir -p "$name") && SIZE=40x30 series "$work/names/$name" n1 n2
  exec 3<"$work/input"
  (cd "$work/names" &&
    timeout 60 "$batch" -q --animate apng --animate webm --animate mp4 "$name" \
      >"$work/stdout" 2>"$work/stderr" <&3)
  [ $? -eq 0 ] || fail "$name: the run failed: $(cat "$work/stderr")"
  [ -s "$work/stdout" ] && fail "$name: the run wrote on standard output"
  [ -s "$work/stderr" ] && fail "$name: the run said under -q: $(cat "$work/stderr")"
  for ext in apng webm mp4; do
    movie=$work/names/$name/${name##*/}.tavrel.$ext
    frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
      -of csv=p=0 "file:$movie")
    [ "$frames" = 2 ] || fail "$name: the $ext film is not whole in its folder: ffprobe finds '$frames'"
  done
  out=$(cd "$work/names" &&
    timeout 60 "$batch" --skip-done --animate apng --animate webm --animate mp4 "$name" 2>&1 <&3)
  [ "$(grep -c "already done: 2 frames" <<<"$out")" = 3 ] || fail "$name: --skip-done: $out"
  [ "$(awk '/^pos:/ {print $2}' /proc/$$/fdinfo/3)" = 0 ] || fail "$name: the run read its input"
  exec 3<&-
done
echo >&"${LISTEN[1]}"
read -r verdict <&"${LISTEN[0]}"
[ "$verdict" = none ] || fail "a run connected to the address its folder's name spells"

finish "films are their grids' PNGs in order"
