#!/usr/bin/env bash
# A GeoTIFF too large to paint whole (6000 x 6000 cells, tiled and compressed), read a band of
# rows at a time through GDAL's block cache on several jobs: its pictures, over the folder's
# range and over percentiles with shaded relief, are byte for byte those of the same grid in
# the format's own (GDAL's RST copy of it), in memory of the same order.
# usage: batch_large_raster_test.sh TAVREL_BATCH
set -u
batch=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"
need_gdal gdal_translate
[ -x /usr/bin/time ] || { echo "SKIP: no /usr/bin/time"; exit 77; }

mkdir "$work/tif" "$work/own"
"$python" - "$work/tif/big.tif" <<'PY' || exit 1
import sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
n = 6000
ds = gdal.GetDriverByName('GTiff').Create(sys.argv[1], n, n, 1, gdal.GDT_Int16,
                                          ['TILED=YES', 'COMPRESS=DEFLATE', 'PREDICTOR=2'])
ds.SetGeoTransform((300000, 10, 0, 5000000, 0, -10))
band = ds.GetRasterBand(1)
band.SetNoDataValue(-9999)
for y0 in range(0, n, 500):
    y, x = np.mgrid[y0:y0 + 500, 0:n]
    z = (1500 + 700 * np.sin(x / 310.0) * np.cos(y / 270.0) + 0.05 * x - 0.03 * y).astype(np.int16)
    z[(x - 3000) ** 2 + (y - 2500) ** 2 < 40000] = -9999
    band.WriteArray(z, 0, y0)
ds = None
PY
gdal_translate -q -of RST "$work/tif/big.tif" "$work/own/big.rst" || exit 1
rm -f "$work/own"/*.aux.xml

for opts in "--legend bar" "--percentile 2,98 --hillshade"; do
  rm -f "$work"/tif/big.tif.* "$work"/own/big.rst.*
  # shellcheck disable=SC2086
  /usr/bin/time -f %M -o "$work/tif.kb" "$batch" -q --jobs 4 $opts --include '*.tif' "$work/tif" ||
    fail "$opts: the GeoTIFF failed"
  # shellcheck disable=SC2086
  /usr/bin/time -f %M -o "$work/own.kb" "$batch" -q --jobs 4 $opts "$work/own" ||
    fail "$opts: the grid failed"
  for suffix in png colors pgw; do
    cmp -s "$work/tif/big.tif.$suffix" "$work/own/big.rst.$suffix" ||
      fail "$opts: the GeoTIFF's .$suffix is not the grid's"
  done
  # GDAL's libraries hold some 60 MB of their own; beyond them, the bands and the block cache.
  tif_kb=$(tail -1 "$work/tif.kb")
  own_kb=$(tail -1 "$work/own.kb")
  [ "$tif_kb" -le $((2 * own_kb + 80000)) ] ||
    fail "$opts: the GeoTIFF took $tif_kb KB, the grid $own_kb KB"
done

finish "a large GeoTIFF is painted by bands as the same grid of the format's own"
