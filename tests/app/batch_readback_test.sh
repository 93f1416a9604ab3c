#!/usr/bin/env bash
# tavrel-batch's films and galleries read the pictures back from the PNGs it wrote: names that
# are not UTF-8 (a folder d\xe9p, a grid caf\xe9.img) in films remade from the PNGs (a grid
# fails) in every form, and a grid of over 32 Mi cells painted by bands, whose picture is over
# Qt's image limit. Frames decoded by FFmpeg, thumbnails against Pillow's pixels halved here.
# usage: batch_readback_test.sh TAVREL_BATCH MAKE_SAMPLE_GRIDS
set -u
batch=$1 make_grids=$2
command -v ffmpeg >/dev/null || { echo "SKIP: ffmpeg is not installed (scripts/setup)"; exit 77; }
/usr/bin/python3 -c 'import numpy, PIL' 2>/dev/null || { echo "SKIP: no numpy or Pillow"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"

# thumbnails FOLDER GRID...: each card's thumbnail (in the page's order) is its grid's PNG
# reduced by a whole factor: each pixel the average of the block it covers, rounded half to
# even (the pictures are opaque), but for the classic legend in the left corner, which the
# thumbnail leaves transparent.
thumbnails() {
  /usr/bin/python3 - "$@" <<'PY'
import sys
import numpy as np
from PIL import Image
folder, grids = sys.argv[1], sys.argv[2:]
for i, grid in enumerate(grids):
    png = np.asarray(Image.open(folder + "/" + grid + ".png").convert("RGB"), dtype=np.int64)
    rgba = np.asarray(Image.open("%s/.tavrel-gallery/t%d.png" % (folder, i)).convert("RGBA"))
    thumb, opaque = rgba[..., :3], rgba[..., 3] == 255
    k = png.shape[0] // thumb.shape[0]
    assert png.shape[0] == k * thumb.shape[0] and png.shape[1] == k * thumb.shape[1], grid
    sums = png.reshape(thumb.shape[0], k, thumb.shape[1], k, 3).sum(axis=(1, 3))
    q, r = np.divmod(sums, k * k)
    want = q + ((2 * r > k * k) | ((2 * r == k * k) & (q % 2 == 1)))
    assert (want[opaque] == thumb[opaque]).all(), "thumbnail %d of %s" % (i, grid)
    rows, columns = np.nonzero(~opaque)
    assert len(rows) < opaque.size // 3, "thumbnail %d of %s: the legend's corner" % (i, grid)
    assert (columns < opaque.shape[1] // 2).all(), "thumbnail %d of %s: clear pixels" % (i, grid)
PY
}

# Names that are not UTF-8, a grid failing: every film is made again from the PNGs.
dir=$work/$'d\xe9p'
mkdir -p "$dir"
"$make_grids" "$work/made" 2 --size 480x240 >/dev/null
mv "$work/made/terrain_01.img" "$dir/"$'caf\xe9.img' && mv "$work/made/terrain_01.doc" "$dir/"$'caf\xe9.doc'
mv "$work/made/terrain_02.img" "$dir/b.img" && mv "$work/made/terrain_02.doc" "$dir/b.doc"
cp "$dir/b.doc" "$dir/z.doc" && : >"$dir/z.img"
out=$("$batch" --animate apng --animate mp4 --gallery "$dir" 2>&1)
[ $? -eq 1 ] || fail "the failed grid did not fail the run: $out"
for ext in apng mp4; do
  grep -qF "film 'd\\xE9p/d\\xE9p.tavrel.$ext' written: 2 frames; left out, failed: z.img" \
    <<<"${out//$work\//}" || fail "the $ext film is not told as written: $out"
done
raw "$dir/b.img.png" "$dir/"$'caf\xe9.img.png' >"$work/pngs.raw"
raw "$dir/"$'d\xe9p.tavrel.apng' >"$work/apng.raw"
cmp -s "$work/apng.raw" "$work/pngs.raw" || fail "the APNG's frames are not the PNGs"
why=$(frames_near "$dir/"$'d\xe9p.tavrel.mp4' 480x240 2 "$work/pngs.raw") || fail "the MP4: $why"
thumbnails "$dir" b.img $'caf\xe9.img' || fail "the thumbnails are not their PNGs halved"
grep -q 'does not read' "$dir/.tavrel-gallery/list.js" && fail "a card has no picture"

# A grid painted by bands, its picture of 6000 x 6000 over Qt's limit: the APNG and the card
# are made from the PNG read in bands, the video is refused, said under -q and in the report.
big=$work/big
"$make_grids" "$big" 1 --size 6000x6000 --type byte >/dev/null
out=$("$batch" -q --animate apng --animate webm --gallery --report "$work/report.jsonl" "$big" 2>&1)
[ $? -eq 1 ] || fail "the refused video did not fail the run: $out"
grep -q "film '$big/big.tavrel.webm' not written: the pictures are too large for a video: 6000 x 6000" \
  <<<"$out" || fail "the refused video is not told under -q: $out"
[ "$(wc -l <<<"$out")" -eq 1 ] || fail "more than the refusal under -q: $out"
grep -q '"film":"[^"]*big.tavrel.webm","status":"failed"' "$work/report.jsonl" ||
  fail "the refused video is not in the report"
[ -e "$big/big.tavrel.webm" ] && fail "a refused video was left"
cmp -s <(raw "$big/big.tavrel.apng") <(raw "$big/terrain_01.img.png") ||
  fail "the large APNG's frame is not its PNG"
thumbnails "$big" terrain_01.img || fail "the large picture's thumbnail is not its PNG reduced"

finish "films and galleries read back every picture, of any name and size"
