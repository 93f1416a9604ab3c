#!/usr/bin/env bash
# The fast and small modes against the default mode on grids of the standard size: a real
# elevation model resampled bilinearly and by nearest cell, and through a named ramp, a coarser
# topography resampled bilinearly and by nearest cell, a class map, a sample grid and synthetic
# hills through a named ramp. Each mode's PNG holds one sound zlib stream (by Python's zlib), decodes
# (with Pillow, and with GDAL's checksums) to the default's pixels, and is at most 1.25 x (fast)
# or 0.93 x (small) the default's bytes. On simple grids (constant, tiny, gradients across in
# greys and down with an alpha channel at 403 x 344 cells, across at the standard size), the
# real model at its own size, plain and shaded, and the real model's shaded relief at the
# standard size, the small mode's PNG is never larger than the default's.
# usage: compression_sizes_test.sh TAVREL_BATCH MAKE_SAMPLE_GRIDS REAL_TERRAIN_SCRIPT
# Exits 77 (skipped) without GDAL, Python's numpy and Pillow, or the models.
set -u
batch=$1 make_samples=$2 real_terrain=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"

command -v gdalinfo >/dev/null || { echo "SKIP: GDAL's gdalinfo is not installed"; exit 77; }
/usr/bin/python3 -c 'import numpy, PIL' 2>/dev/null || { echo "SKIP: no numpy or Pillow"; exit 77; }
topobathy=/usr/share/matplotlib/mpl-data/sample_data/topobathy.npz
[ -f "$topobathy" ] || { echo "SKIP: $topobathy is missing"; exit 77; }
/usr/bin/python3 "$real_terrain" "$work/grids/real" jacksboro --size 1380 1450 >"$work/out" 2>&1 ||
  { echo "SKIP: no real model: $(cat "$work/out")"; exit 77; }
/usr/bin/python3 "$real_terrain" "$work/grids/native" jacksboro >"$work/out" 2>&1 ||
  { fail "the real model at its own size: $(cat "$work/out")"; exit 1; }
"$make_samples" "$work/grids/sample" 1 >/dev/null || { fail "make_sample_grids failed"; exit 1; }

# The other grids, from the real model and the topography.
/usr/bin/python3 - "$work/grids" "$topobathy" <<'EOF' || exit 1
import os, sys, numpy as np
out, topobathy = sys.argv[1:]
W, H = 1380, 1450

def write(name, z):
    os.makedirs(f"{out}/{name}")
    z = np.rint(z).astype("<i2")
    z.tofile(f"{out}/{name}/{name}.img")
    with open(f"{out}/{name}/{name}.doc", "w", newline="") as doc:
        if z.shape != (H, W):
            doc.write("file format : IDRISI Raster A.1\r\ndata type   : integer\r\n"
                      f"file type   : binary\r\ncolumns     : {z.shape[1]}\r\nrows        : {z.shape[0]}\r\n")
        doc.write(f"min. value  : {z.min()}\r\nmax. value  : {z.max()}\r\n")

def bilinear(z):
    rows, cols = z.shape
    x = np.clip((np.arange(W) + 0.5) * cols / W - 0.5, 0, cols - 1)
    y = np.clip((np.arange(H) + 0.5) * rows / H - 0.5, 0, rows - 1)
    x0 = np.minimum(x.astype(int), cols - 2)
    y0 = np.minimum(y.astype(int), rows - 2)
    fx, fy = (x - x0)[None, :], (y - y0)[:, None]
    top = z[y0][:, x0] * (1 - fx) + z[y0][:, x0 + 1] * fx
    bottom = z[y0 + 1][:, x0] * (1 - fx) + z[y0 + 1][:, x0 + 1] * fx
    return top * (1 - fy) + bottom * fy

real = np.fromfile(f"{out}/real/jacksboro.img", "<i2").reshape(H, W)
y, x = np.mgrid[0:H, 0:W]
# Each cell of the 403 x 344 model repeated: a model resampled by nearest cell.
model = real[::3, ::3]
write("nearest", model[np.arange(H) * model.shape[0] // H][:, np.arange(W) * model.shape[1] // W])
topography = np.load(topobathy)["topo"].astype(float)
write("topography", bilinear(topography))
# The 120 x 91 topography resampled by nearest cell: blocks of some 11 x 16 cells.
rows, cols = topography.shape
write("blocks", topography[np.arange(H) * rows // H][:, np.arange(W) * cols // W])
# Smooth synthetic hills, which through a named ramp lie in wide bands of one colour.
write("hills", 800 + 300 * np.sin(x / 170) * np.cos(y / 230) + 150 * np.sin((x + 2 * y) / 97)
      + 0.2 * x - 0.1 * y)
# Six classes in blocks of uneven sizes, as a land-cover grid looks.
block = ((x + y // 3) // 53 * 7919 + y // 41 * 104729) & 0xFFFFFFFF
write("classes", 1 + ((block * 2654435761) & 0xFFFFFFFF) // 65536 % 6)
# Simple grids of 403 x 344 cells, the real model's own size.
y, x = np.mgrid[0:344, 0:403]
write("constant", np.full(x.shape, 100))
write("across", 2 * x)
write("down", 2 * y)
write("tiny", np.array([[1, 2, 3], [4, 5, 6]]))
# A gradient across the standard size: a colour a column through the default ramp.
write("wide-across", np.mgrid[0:H, 0:W][1])
EOF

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

# Each case: its name, its grid, the largest share of the default's bytes in per cent for the
# fast mode's PNG (- for none) and for the small mode's, and the options of its runs. The real
# model through a named ramp holds a few hundred colours, which the small mode's usual level
# left at 0.93 to 0.95 times the default's bytes. Tiny grids, gradients (of greys across, down
# with an alpha channel, across the standard size) were larger in the small mode than in the
# default.
cases=("real real 125 93" "nearest nearest 125 93" "topography topography 125 93"
  "blocks blocks 125 93" "classes classes 125 93" "sample sample 125 93"
  "real-magma real 125 93 --ramp magma" "hills-viridis hills 125 93 --ramp viridis"
  "constant constant - 100" "tiny tiny - 100" "across-grey across - 100 --ramp gray"
  "down-clear down - 100 --nodata-color transparent --legend none"
  "wide-across wide-across - 100" "native native - 100"
  "native-shaded native - 100 --hillshade" "real-shaded real - 100 --hillshade")
for case in "${cases[@]}"; do
  read -r grid source fast_limit small_limit options <<<"$case"
  modes=(default small)
  [ "$fast_limit" = - ] || modes+=(fast)
  for mode in "${modes[@]}"; do
    mkdir -p "$work/$grid-$mode"
    cp "$work/grids/$source"/* "$work/$grid-$mode/"
    # shellcheck disable=SC2086 # the options are words
    "$batch" --quiet --compression "$mode" $options "$work/$grid-$mode" >"$work/out" 2>&1 ||
      fail "$grid, $mode: $(cat "$work/out")"
  done
  default_png=$(ls "$work/$grid-default"/*.png)
  default_bytes=$(stat -c %s "$default_png")
  for mode in "${modes[@]:1}"; do
    png=$(ls "$work/$grid-$mode"/*.png)
    [ "$(pixels "$png")" = "$(pixels "$default_png")" ] ||
      fail "$grid, $mode: Pillow reads other pixels than the default's"
    one_stream "$png" || fail "$grid, $mode: the image data is not one sound zlib stream"
    gdal_rgb "$png" "$work/gdal-$mode.png"
    gdal_rgb "$default_png" "$work/gdal-default.png"
    [ "$(checksums "$work/gdal-$mode.png")" = "$(checksums "$work/gdal-default.png")" ] ||
      fail "$grid, $mode: GDAL's checksums differ from the default's"
    bytes=$(stat -c %s "$png")
    limit=$([ "$mode" = fast ] && echo "$fast_limit" || echo "$small_limit")
    [ $((bytes * 100)) -le $((default_bytes * limit)) ] ||
      fail "$grid, $mode: $bytes bytes against the default's $default_bytes (at most $limit %)"
    echo "$grid $mode: $((bytes * 1000 / default_bytes)) per mille of the default's bytes"
  done
done
finish "the fast and small modes decode to the default's pixels within their sizes"
