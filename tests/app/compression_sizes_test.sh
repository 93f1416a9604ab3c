#!/usr/bin/env bash
# The fast and small modes against the default mode over the encoder's corpus
# (tools/encoder_corpus.h, written by make_encoder_corpus: real terrain in crops and ramps,
# shaded relief, nearest-resampled terrain, a coarse topography, noisy samples, a class map,
# low land, synthetic hills, and simple pictures: constant, tiny, gradients). Each mode's PNG
# holds one sound zlib stream (by Python's zlib), decodes (with Pillow, and with GDAL's
# checksums) to the default's pixels, and is at most the entry's share of the default's bytes
# (1.25 x for fast on every picture but a gradient of 256 greys, 0.93 x for small on pictures of
# real content but the model at its own size through viridis and shaded; small never larger than
# the default on simple pictures).
# usage: compression_sizes_test.sh TAVREL_BATCH MAKE_ENCODER_CORPUS
# Exits 77 (skipped) without GDAL, Python's numpy and Pillow, or the models.
set -u
batch=$1 make_corpus=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"

command -v gdalinfo >/dev/null || { echo "SKIP: GDAL's gdalinfo is not installed"; exit 77; }
/usr/bin/python3 -c 'import numpy, PIL' 2>/dev/null || { echo "SKIP: no numpy or Pillow"; exit 77; }
"$make_corpus" "$work/corpus" >"$work/list" 2>"$work/out"
status=$?
[ "$status" -eq 77 ] && { echo "SKIP: $(cat "$work/out")"; exit 77; }
[ "$status" -eq 0 ] || { fail "make_encoder_corpus: $(cat "$work/out")"; exit 1; }

# pixels PNG: the PNG's pixels as RGBA, decoded by Pillow, as a digest.
pixels() {
  /usr/bin/python3 -c 'import sys, hashlib
from PIL import Image
print(hashlib.sha256(Image.open(sys.argv[1]).convert("RGBA").tobytes()).hexdigest())' "$1"
}
# one_stream PNG: whether the IDAT chunks hold one whole zlib stream whose Adler-32 holds.
one_stream() {
  /usr/bin/python3 -c 'import sys, struct, zlib
data, at, idat = open(sys.argv[1], "rb").read(), 8, b""
while at < len(data):
    size, kind = struct.unpack(">I4s", data[at:at + 8])
    idat += data[at + 8:at + 8 + size] if kind == b"IDAT" else b""
    at += 12 + size
stream = zlib.decompressobj()
stream.decompress(idat)
sys.exit(0 if stream.eof and not stream.unused_data else 1)' "$1"
}
# gdal_rgb PNG COPY: the PNG as truecolour, by GDAL (which reads a palette PNG as indices).
gdal_rgb() {
  gdal_translate -q -of PNG -expand rgb "$1" "$2" 2>/dev/null || gdal_translate -q -of PNG "$1" "$2"
}
# checksums PNG: GDAL's checksum of each band.
checksums() { gdalinfo -checksum "$1" 2>/dev/null | grep -o 'Checksum=[0-9]*' | tr '\n' ' '; }

# Each line: the entry's name, its folder, the largest shares of the default's bytes in per
# cent for the fast mode's PNG (0: none) and the small mode's, and the options of its runs.
while read -r name folder fast_limit small_limit options; do
  for mode in default small fast; do
    mkdir -p "$work/$name-$mode"
    cp "$folder"/* "$work/$name-$mode/"
    # shellcheck disable=SC2086 # the options are words
    "$batch" --quiet --compression "$mode" $options "$work/$name-$mode" >"$work/out" 2>&1 ||
      fail "$name, $mode: $(cat "$work/out")"
  done
  default_png=$(ls "$work/$name-default"/*.png)
  default_bytes=$(stat -c %s "$default_png")
  gdal_rgb "$default_png" "$work/gdal-default.png"
  for mode in small fast; do
    png=$(ls "$work/$name-$mode"/*.png)
    [ "$(pixels "$png")" = "$(pixels "$default_png")" ] ||
      fail "$name, $mode: Pillow reads other pixels than the default's"
    one_stream "$png" || fail "$name, $mode: the image data is not one sound zlib stream"
    gdal_rgb "$png" "$work/gdal-$mode.png"
    [ "$(checksums "$work/gdal-$mode.png")" = "$(checksums "$work/gdal-default.png")" ] ||
      fail "$name, $mode: GDAL's checksums differ from the default's"
    bytes=$(stat -c %s "$png")
    limit=$([ "$mode" = fast ] && echo "$fast_limit" || echo "$small_limit")
    [ "$limit" -eq 0 ] || [ $((bytes * 100)) -le $((default_bytes * limit)) ] ||
      fail "$name, $mode: $bytes bytes against the default's $default_bytes (at most $limit %)"
    echo "$name $mode: $((bytes * 1000 / default_bytes)) per mille of the default's bytes"
  done
done <"$work/list"
finish "the fast and small modes decode to the default's pixels within their sizes"
