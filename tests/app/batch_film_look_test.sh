#!/usr/bin/env bash
# Films as a viewer sees them: videos tagged BT.709 (primaries, transfer, matrix) with pixels
# converted so (the decoded planes turned back to RGB here by BT.709's published matrix), the
# frame label over a translucent strip that leaves the map readable, and each film's comment in
# plain words.
# usage: batch_film_look_test.sh TAVREL_BATCH MAKE_SAMPLE_GRIDS
set -u
batch=$1 make_grids=$2
command -v ffprobe >/dev/null || { echo "SKIP: ffmpeg is not installed (scripts/setup)"; exit 77; }
# Debian's Python, which has numpy, before a user's own.
python=""
for candidate in /usr/bin/python3 python3; do
  "$candidate" -c 'import numpy' 2>/dev/null && { python=$candidate; break; }
done
[ -n "$python" ] || { echo "SKIP: python3-numpy is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"

# Grids without no-data, so that the map reaches the corner the label is drawn in.
"$make_grids" "$work/plain" 2 --size 160x120 --flag none >/dev/null || exit 1
cp -r "$work/plain" "$work/labelled"
"$batch" -q --animate apng --animate webm --animate mp4 "$work/plain" || fail "the plain run failed"
"$batch" -q --animate apng --animate webm --animate mp4 --fps 3 --frame-label '{name}: {file title}' \
  "$work/labelled" || fail "the labelled run failed"

# The tags, as ffprobe reads them.
for ext in webm mp4; do
  for folder in plain labelled; do
    movie=$work/$folder/$folder.tavrel.$ext
    tags=$(ffprobe -v error -select_streams v:0 -show_entries \
      stream=color_space,color_transfer,color_primaries,color_range -of csv=p=0 "$movie")
    [ "$tags" = "tv,bt709,bt709,bt709" ] || fail "$movie is tagged '$tags'"
  done
done

# The pixels match the tags: the first frame's planes, decoded as they are (no conversion by
# FFmpeg), turned to RGB by BT.709's limited-range matrix come near the PNG; BT.601's do not.
for ext in webm mp4; do
  movie=$work/plain/plain.tavrel.$ext
  ffmpeg -v error -i "$movie" -frames:v 1 -f rawvideo -pix_fmt yuv420p - >"$work/planes.yuv"
  raw "$work/plain/terrain_01.img.png" >"$work/png.rgb"
  width=$(ffprobe -v error -select_streams v:0 -show_entries stream=width -of csv=p=0 "$movie")
  "$python" - "$work/planes.yuv" "$work/png.rgb" "$width" <<'PY' || fail "$movie: the pixels do not match BT.709"
import sys
import numpy
planes, png = (numpy.fromfile(p, numpy.uint8).astype(float) for p in sys.argv[1:3])
w = int(sys.argv[3])
h = len(png) // 3 // w
rgb = png.reshape(h, w, 3)
y = planes[:w * h].reshape(h, w)
u = planes[w * h:w * h + w * h // 4].reshape(h // 2, w // 2).repeat(2, 0).repeat(2, 1)
v = planes[w * h + w * h // 4:].reshape(h // 2, w // 2).repeat(2, 0).repeat(2, 1)
def back(kr, kb):
    kg = 1 - kr - kb
    luma = (y - 16) / 219
    cb, cr = (u - 128) / 224, (v - 128) / 224
    r = luma + 2 * (1 - kr) * cr
    b = luma + 2 * (1 - kb) * cb
    g = (luma - kr * r - kb * b) / kg
    return numpy.clip(numpy.stack([r, g, b], 2) * 255, 0, 255)
near = numpy.abs(back(0.2126, 0.0722) - rgb).mean()
other = numpy.abs(back(0.299, 0.114) - rgb).mean()
print("mean error by BT.709 %.2f, by BT.601 %.2f" % (near, other))
assert near < 4 and near < other / 2, (near, other)
PY
done

# The label: the labelled frame differs from its PNG in the upper left corner only, and there
# the map still shows: within the strip the pixels the text leaves follow the map's (each
# brighter, none of one flat box colour).
raw "$work/labelled/labelled.tavrel.apng" >"$work/film.rgb"
raw "$work/labelled/terrain_01.img.png" "$work/labelled/terrain_02.img.png" >"$work/pngs.rgb"
width=$(ffprobe -v error -select_streams v:0 -show_entries stream=width -of csv=p=0 \
  "$work/labelled/labelled.tavrel.apng")
"$python" - "$work/film.rgb" "$work/pngs.rgb" "$width" <<'PY' || fail "the label hides the map"
import sys
import numpy
film, pngs = (numpy.fromfile(p, numpy.uint8).astype(float) for p in sys.argv[1:3])
w = int(sys.argv[3])
h = len(pngs) // 2 // 3 // w
for f in range(2):
    a = film.reshape(2, h, w, 3)[f]
    b = pngs.reshape(2, h, w, 3)[f]
    changed = numpy.argwhere((a != b).any(2))
    assert len(changed), "frame %d has no label" % f
    top, left = changed.min(0)
    bottom, right = changed.max(0) + 1
    assert top == 0 and left == 0 and bottom < h // 2 and right < w, (top, left, bottom, right)
    # The strip's pixels away from the text: lighter than the map, but following it.
    strip_a, strip_b = a[:bottom, :right].reshape(-1, 3), b[:bottom, :right].reshape(-1, 3)
    lighter = (strip_a >= strip_b - 1).all(1)
    background = strip_a[lighter].mean(1)
    under = strip_b[lighter].mean(1)
    assert lighter.mean() > 0.6, "the text covers %.0f %% of its strip" % (100 - lighter.mean() * 100)
    assert under.std() > 5, "the map under the strip is flat: the case tests nothing"
    corr = numpy.corrcoef(background, under)[0, 1]
    print("frame %d: strip %d x %d, correlation with the map %.3f" % (f, right, bottom, corr))
    assert corr > 0.9 and background.std() > 2, (corr, background.std())
PY

# The comments: in plain words, the grids, the rate and the label's template.
comment() {
  ffprobe -v error -show_entries format_tags=comment -of default=noprint_wrappers=1:nokey=1 "$1"
}
apng_comment() {
  "$python" - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = 8
while at < len(data):
    (length,) = struct.unpack(">I", data[at:at + 4])
    if data[at + 4:at + 8] == b"tEXt" and data[at + 8:at + 16] == b"Comment\0":
        print(data[at + 16:at + 8 + length].decode("latin-1"))
    at += 12 + length
PY
}
plain="Tavrel film of 2 grids at 4 frames a second: terrain_01.img, terrain_02.img."
labelled="Tavrel film of 2 grids at 3 frames a second: terrain_01.img, terrain_02.img. Each frame is labelled \"{name}: {file title}\"."
for ext in webm mp4; do
  [ "$(comment "$work/plain/plain.tavrel.$ext")" = "$plain" ] ||
    fail "the plain $ext's comment: $(comment "$work/plain/plain.tavrel.$ext")"
  [ "$(comment "$work/labelled/labelled.tavrel.$ext")" = "$labelled" ] ||
    fail "the labelled $ext's comment: $(comment "$work/labelled/labelled.tavrel.$ext")"
done
[ "$(apng_comment "$work/labelled/labelled.tavrel.apng")" = "$labelled" ] ||
  fail "the labelled APNG's comment: $(apng_comment "$work/labelled/labelled.tavrel.apng")"
[ "$(apng_comment "$work/plain/plain.tavrel.apng")" = "$plain" ] ||
  fail "the unlabelled APNG's comment: $(apng_comment "$work/plain/plain.tavrel.apng")"
# And they are what --skip-done finds current.
out=$("$batch" --skip-done --animate apng --animate webm --animate mp4 --fps 3 \
  --frame-label '{name}: {file title}' "$work/labelled" 2>&1)
[ "$(grep -c "already done: 2 frames" <<<"$out")" = 3 ] || fail "--skip-done remade a film: $out"

finish "videos tagged BT.709, labels over a translucent strip, comments in plain words"
