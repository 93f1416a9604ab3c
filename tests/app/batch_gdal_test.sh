#!/usr/bin/env bash
# Grids GDAL writes in its RST format (NAME.rst + NAME.rdc, gdal_translate -of RST) from
# GeoTIFFs of every data type and no-data form, converted by tavrel-batch and held pixel by pixel
# to GDAL's own reading of the same pairs: no data exactly where GDAL's mask says, every other
# cell the colour of its value as GDAL reads it (the .colors line at or below it: real values are
# painted by their values), and each world file GDAL's geotransform. The
# same headers with line feeds alone give the same files; an rgb24 grid is refused alone.
# usage: batch_gdal_test.sh TAVREL_BATCH
set -u
batch=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"
need_gdal gdal_translate

mkdir "$work/tif" "$work/crlf"
"$python" - "$work/tif" <<'PY' || exit 1
import sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
folder = sys.argv[1]
rows, cols = 23, 37
y, x = np.mgrid[0:rows, 0:cols]
hole = (x - 11) ** 2 + (y - 9) ** 2 < 30  # the cells without data, where a flag is given
f32_min = float(np.finfo(np.float32).min)  # -3.4028235e+38

def write(name, gdal_type, data, nodata=None, transform=(500000.5, 30.25, 0, 4100000.75, 0, -30.25)):
    bands = data if data.ndim == 3 else data[np.newaxis]
    ds = gdal.GetDriverByName('GTiff').Create(f'{folder}/{name}.tif', cols, rows, len(bands), gdal_type)
    ds.SetGeoTransform(transform)
    for i, band in enumerate(bands):
        b = ds.GetRasterBand(i + 1)
        b.WriteArray(band)
        if nodata is not None:
            b.SetNoDataValue(nodata)
    ds = None

ramp = (x * 7 + y * 3) % 256
write('byte', gdal.GDT_Byte, ramp.astype(np.uint8))
write('byte_flag', gdal.GDT_Byte, np.where(hole, 0, ramp).astype(np.uint8), 0,
      (-120.5, 0.25, 0, 45.75, 0, -0.125))
heights = (x * 41 - y * 17 - 200).astype(np.int16)
write('int16_flag', gdal.GDT_Int16, np.where(hole, -9999, heights).astype(np.int16), -9999)
# Without a flag, -9999 is a value like any other.
write('int16_none', gdal.GDT_Int16, np.where(hole, -9999, heights).astype(np.int16))
reals = (x * 0.75 - y * 0.5 + 0.25).astype(np.float32)  # ties to even among them (x.5)
write('real_none', gdal.GDT_Float32, reals)
write('real_nan', gdal.GDT_Float32, np.where(hole, np.nan, reals).astype(np.float32), float('nan'))
write('real_min', gdal.GDT_Float32, np.where(hole, f32_min, reals).astype(np.float32), f32_min)
write('real_9999', gdal.GDT_Float32, np.where(hole, -9999, reals).astype(np.float32), -9999)
write('colour', gdal.GDT_Byte, np.stack([ramp, 255 - ramp, ramp // 2]).astype(np.uint8))
PY
for tif in "$work/tif"/*.tif; do
  gdal_translate -q -of RST "$tif" "$work/crlf/$(basename "$tif" .tif).rst" || exit 1
done
rm -f "$work/crlf"/*.aux.xml
grep -q $'\r$' "$work/crlf/byte.rdc" || fail "GDAL no longer writes CR LF: the folders below are alike"
grep -qF 'flag value  : -3.402823e+38' "$work/crlf/real_min.rdc" ||
  fail "GDAL wrote the float flag otherwise: $(grep flag "$work/crlf/real_min.rdc")"
grep -qF 'data type   : rgb24' "$work/crlf/colour.rdc" || fail "GDAL wrote no rgb24 grid"
# The same pairs with line feeds alone, as Linux tools write them.
mkdir "$work/lf"
cp "$work/crlf"/*.rst "$work/lf/"
for rdc in "$work/crlf"/*.rdc; do tr -d '\r' <"$rdc" >"$work/lf/$(basename "$rdc")"; done

for kind in crlf lf; do
  "$batch" --jobs 2 --legend none --nodata-color FF00FF "$work/$kind" >"$work/$kind.out" 2>&1
  code=$?
  [ "$code" -eq 1 ] || fail "$kind: exit $code, not 1 (the rgb24 grid fails): $(cat "$work/$kind.out")"
  grep -qF "failed colour.rst: the data type rgb24" "$work/$kind.out" ||
    fail "$kind: the rgb24 grid was not refused by name: $(cat "$work/$kind.out")"
  grep -qF "8 converted, 1 failed" "$work/$kind.out" || fail "$kind: $(cat "$work/$kind.out")"
done
for f in "$work/crlf"/*.rst.*; do
  cmp -s "$f" "$work/lf/$(basename "$f")" || fail "$(basename "$f") differs under line feeds alone"
done

# GDAL reads each pair and the picture made of it (its PNG driver, not our decoder).
"$python" - "$work/crlf" <<'PY' || fail "the pictures are not GDAL's reading of the grids"
import bisect, glob, os, sys
from decimal import Decimal
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
folder = sys.argv[1]
bad = 0
for rst in sorted(glob.glob(f'{folder}/*.rst')):
    name = os.path.basename(rst)
    ds = gdal.Open(rst)
    if ds.RasterCount != 1:
        continue  # the colour picture, refused
    band = ds.GetRasterBand(1)
    values = band.ReadAsArray().astype(np.float64)
    mask = band.GetMaskBand().ReadAsArray() != 0
    table = {}
    for line in open(rst + '.colors'):
        value, colour = line.split(' = ')
        table[Decimal(value)] = tuple(int(colour.strip()[i:i + 2], 16) for i in (1, 3, 5))
    keys = sorted(table)
    png = gdal.Open(rst + '.png')
    pixels = np.stack([png.GetRasterBand(i + 1).ReadAsArray() for i in range(3)], axis=-1)
    if pixels.shape[:2] != values.shape:
        print(f'{name}: picture {pixels.shape[:2]}, grid {values.shape}')
        bad += 1
        continue
    wrong = 0
    for (r, c), value in np.ndenumerate(values):
        got = tuple(int(v) for v in pixels[r, c])
        if not mask[r, c] or np.isnan(value):
            want = (255, 0, 255)
        else:
            # A value takes the line at or below it, the first line's below them all.
            want = table[keys[max(bisect.bisect_right(keys, Decimal(value)) - 1, 0)]]
        if got != want:
            if wrong < 3:
                print(f'{name} ({c}, {r}): value {value!r}, mask {mask[r, c]}: {got}, not {want}')
            wrong += 1
    if wrong:
        print(f'{name}: {wrong} pixels differ')
        bad += 1
    # The world file names the first cell's centre and the cells' size.
    x0, dx, rx, y0, ry, dy = ds.GetGeoTransform()
    want = [dx, ry, rx, dy, x0 + dx / 2 + rx / 2, y0 + ry / 2 + dy / 2]
    got = [float(v) for v in open(rst + '.pgw').read().split()]
    if len(got) != 6 or any(abs(a - b) > 1e-9 * max(1.0, abs(b)) for a, b in zip(got, want)):
        print(f'{name}: world file {got}, GDAL {want}')
        bad += 1
sys.exit(1 if bad else 0)
PY

# Percentiles and own ranges over the same folder: the float flag and NaN are no data, so the
# ranges lie within the valid values GDAL reads.
"$batch" --jobs 2 --percentile 2,98 "$work/crlf" >"$work/pct.out" 2>&1
[ $? -eq 1 ] || fail "--percentile: $(cat "$work/pct.out")"
"$batch" --jobs 2 --auto-range "$work/crlf" >"$work/auto.out" 2>&1
[ $? -eq 1 ] || fail "--auto-range: $(cat "$work/auto.out")"
grep -qF "8 converted, 1 failed" "$work/auto.out" || fail "--auto-range: $(cat "$work/auto.out")"
"$python" - "$work/crlf" "$work/pct.out" <<'PY' || fail "a range reaches beyond the valid values"
import re, sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
folder = sys.argv[1]
low, high = [], []
for name in ['byte', 'byte_flag', 'int16_flag', 'int16_none', 'real_none', 'real_nan',
             'real_min', 'real_9999']:
    ds = gdal.Open(f'{folder}/{name}.rst')
    band = ds.GetRasterBand(1)
    values = band.ReadAsArray().astype(np.float64)[band.GetMaskBand().ReadAsArray() != 0]
    values = values[~np.isnan(values)]
    # Each grid's own range: its first step holds its least valid value, its last step ends at
    # or above its greatest.
    keys = [float(line.split(' = ')[0]) for line in open(f'{folder}/{name}.rst.colors')]
    step = keys[1] - keys[0]
    if not (keys[0] <= values.min() < keys[0] + step and keys[-1] < values.max() <= keys[-1] + step):
        print(f'{name}: own range {keys[0]} to {keys[-1] + step}, GDAL {values.min()} to {values.max()}')
        sys.exit(1)
    low.append(values.min())
    high.append(values.max())
# The real grids' range, in steps of at most a thousandth of it.
found = re.search(r'common range (-?[\d.]+) to (-?[\d.]+)', open(sys.argv[2]).read())
step = (max(high) - min(low)) / 1000
if not found or float(found[1]) < min(low) - step or float(found[2]) > max(high) + step:
    print(f'percentiles: {found and found[0]}, values {min(low)} to {max(high)}')
    sys.exit(1)
PY

finish "GDAL's RST grids convert as GDAL reads them"
