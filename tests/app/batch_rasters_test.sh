#!/usr/bin/env bash
# Rasters of GDAL's formats, written by GDAL itself (GeoTIFFs of every sample type with and
# without no data, a COG, a VRT, a NetCDF series with CF time units, an HDF5 variable), converted
# by tavrel-batch straight from them: each picture pixel for pixel gdaldem color-relief's of the
# same file through the same colour file, placed by GDAL (gdalinfo -json) where it places the
# source, a NetCDF series a film in time order over one range, and bad inputs told one by one
# while the others convert, nothing written beside the inputs but the outputs.
# usage: batch_rasters_test.sh TAVREL_BATCH
set -u
batch=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"
need_gdal gdaldem

mkdir "$work/tif" "$work/nc" "$work/bad"
"$python" - "$work" <<'PY' || exit 1
import sys
import numpy as np
from osgeo import gdal, osr
gdal.UseExceptions()
work = sys.argv[1]
rows, cols = 37, 53
y, x = np.mgrid[0:rows, 0:cols]
hole = (x - 20) ** 2 + (y - 15) ** 2 < 40
ramp = (x * 7 + y * 3) % 251
utm = osr.SpatialReference()
utm.ImportFromEPSG(32633)
wgs = osr.SpatialReference()
wgs.ImportFromEPSG(4326)

def write(name, gdal_type, data, nodata=None, srs=utm,
          transform=(500000.5, 30.25, 0, 4100000.75, 0, -30.25), mask=None):
    ds = gdal.GetDriverByName('GTiff').Create(f'{work}/tif/{name}.tif', cols, rows, 1, gdal_type)
    ds.SetGeoTransform(transform)
    ds.SetSpatialRef(srs)
    band = ds.GetRasterBand(1)
    if nodata is not None:
        band.SetNoDataValue(nodata)
    band.WriteArray(data)
    if mask is not None:
        ds.CreateMaskBand(gdal.GMF_PER_DATASET)
        band.GetMaskBand().WriteArray(np.where(mask, 0, 255).astype(np.uint8))
    ds = None

for name, gdal_type, dtype, flag in [('byte', gdal.GDT_Byte, np.uint8, 255),
                                      ('int16', gdal.GDT_Int16, np.int16, -9999),
                                      ('uint16', gdal.GDT_UInt16, np.uint16, 65535),
                                      ('int32', gdal.GDT_Int32, np.int32, -2147483647),
                                      ('uint32', gdal.GDT_UInt32, np.uint32, 4000000000)]:
    write(name, gdal_type, ramp.astype(dtype))
    write(name + '_nodata', gdal_type, np.where(hole, flag, ramp).astype(dtype), flag)
reals = ramp * 0.5 + 0.25
write('float32', gdal.GDT_Float32, reals.astype(np.float32), srs=wgs,
      transform=(-120.5, 0.25, 0, 45.75, 0, -0.125))
write('float32_nan', gdal.GDT_Float32, np.where(hole, np.nan, reals).astype(np.float32), np.nan)
write('float64_nodata', gdal.GDT_Float64, np.where(hole, -1e300, reals * 0.9), -1e300)
write('byte_mask', gdal.GDT_Byte, ramp.astype(np.uint8), mask=hole)
write('rotated', gdal.GDT_Int16, ramp.astype(np.int16), transform=(1000, 10, 2, 5000, 2, -10))

def attr(obj, name, value):
    obj.CreateAttribute(name, [], gdal.ExtendedDataType.CreateString()).Write(value)

# A series of 4 time steps, and a variable beside it; also as HDF5 (netCDF-4 is HDF5).
def series(path, steps=4, ny=60, nx=160):
    ds = gdal.GetDriverByName('netCDF').CreateMultiDimensional(path)
    root = ds.GetRootGroup()
    f64 = gdal.ExtendedDataType.Create(gdal.GDT_Float64)
    dt = root.CreateDimension('time', 'TEMPORAL', None, steps)
    dy = root.CreateDimension('lat', 'HORIZONTAL_Y', None, ny)
    dx = root.CreateDimension('lon', 'HORIZONTAL_X', None, nx)
    t = root.CreateMDArray('time', [dt], f64)
    attr(t, 'units', 'hours since 2000-01-30 12:00:00')
    attr(t, 'calendar', 'standard')
    t.Write(np.array([0, 24, 60, 48 * 24], dtype=np.float64))
    lat = root.CreateMDArray('lat', [dy], f64)
    attr(lat, 'standard_name', 'latitude')
    attr(lat, 'units', 'degrees_north')
    lat.Write(np.linspace(49.75, 49.75 - 0.5 * (ny - 1), ny))
    lon = root.CreateMDArray('lon', [dx], f64)
    attr(lon, 'standard_name', 'longitude')
    attr(lon, 'units', 'degrees_east')
    lon.Write(np.linspace(0.25, 0.25 + 0.5 * (nx - 1), nx))
    k, j, i = np.mgrid[0:steps, 0:ny, 0:nx]
    for n, name in enumerate(['sst', 'ice']):
        v = root.CreateMDArray(name, [dt, dy, dx], gdal.ExtendedDataType.Create(gdal.GDT_Float32))
        v.SetNoDataValueDouble(-999)
        attr(v, 'units', 'degC')
        data = (k * 40 + i * 0.5 + j * 0.25 + n).astype(np.float32)
        data[:, 3, 4] = -999
        v.Write(data)
    ds = None

series(f'{work}/nc/sea.nc')
series(f'{work}/nc/data.h5')
series(f'{work}/bad/other.nc', ny=61)
PY
# The no-data values lie outside the entries: gdaldem places its nv entry at the no-data value.
printf 'nv 255 0 255\n-5 0 0 255\n100 0 255 0\n250 255 0 0\n' >"$work/colors.txt"
gdal_translate -q -of COG "$work/tif/int16_nodata.tif" "$work/tif/cog.tif" || fail "no COG"
gdal_translate -q -of VRT "$work/tif/float32_nan.tif" "$work/tif/view.vrt" || fail "no VRT"
ls "$work/tif" >"$work/inputs.txt"

"$batch" --jobs 2 --legend none --color-file "$work/colors.txt" --include '*.tif' \
  --include '*.vrt' "$work/tif" >"$work/tif.out" 2>&1
code=$?
[ "$code" -eq 0 ] || fail "GeoTIFFs: exit $code: $(cat "$work/tif.out")"
grep -qF "rotated.tif: its geotransform is rotated or sheared" "$work/tif.out" ||
  fail "no note on the rotated raster: $(cat "$work/tif.out")"
[ ! -e "$work/tif/rotated.tif.pgw" ] || fail "a rotated raster has a world file"
# Nothing new beside the inputs but their outputs: no side file of GDAL's for an input.
for f in "$work/tif"/*; do
  name=$(basename "$f")
  grep -qxF "$name" "$work/inputs.txt" && continue
  case $name in
  *.tif.png | *.tif.colors | *.tif.pgw | *.tif.png.aux.xml | *.tif.tavrel) ;;
  *.vrt.png | *.vrt.colors | *.vrt.pgw | *.vrt.png.aux.xml | *.vrt.tavrel) ;;
  *) fail "$name was written beside the inputs" ;;
  esac
done

# Each picture is gdaldem's of the same file through the same colours (interpolated colours
# within 1 a channel, as between two programs; no data exactly the nv colour); GDAL places the
# PNG where it places the source, with the source's coordinate reference system.
"$python" - "$work" <<'PY' || fail "the pictures or their placement are not GDAL's"
import glob, os, subprocess, sys, json
import numpy as np
from osgeo import gdal, osr
gdal.UseExceptions()
work = sys.argv[1]
bad = 0

def rgb(path):
    ds = gdal.Open(path)
    return np.stack([ds.GetRasterBand(i + 1).ReadAsArray() for i in range(3)], axis=-1).astype(int)

for source in sorted(glob.glob(f'{work}/tif/*.tif') + glob.glob(f'{work}/tif/*.vrt')):
    name = os.path.basename(source)
    want_png = f'{work}/want_{name}.png'
    subprocess.run(['gdaldem', 'color-relief', '-q', '-of', 'PNG', source, f'{work}/colors.txt',
                    want_png], check=True)
    got, want = rgb(source + '.png'), rgb(want_png)
    if got.shape != want.shape:
        print(f'{name}: picture {got.shape}, gdaldem {want.shape}')
        bad += 1
        continue
    # No data where GDAL's mask says (gdaldem reads the no-data value alone).
    ds = gdal.Open(source)
    band = ds.GetRasterBand(1)
    holes = (band.GetMaskBand().ReadAsArray() == 0) | np.isnan(band.ReadAsArray().astype(float))
    want[holes] = [255, 0, 255]
    off = np.abs(got - want).max(axis=-1)
    magenta = (want == [255, 0, 255]).all(axis=-1)
    if off.max() > 1 or (magenta != (got == [255, 0, 255]).all(axis=-1)).any():
        r, c = np.unravel_index(np.argmax(off), off.shape)
        print(f'{name}: {int((off > 1).sum())} pixels differ, ({c}, {r}): {got[r, c]}, '
              f'gdaldem {want[r, c]}')
        bad += 1
    if name == 'rotated.tif':
        continue
    info = lambda path: json.loads(subprocess.run(['gdalinfo', '-json', path], check=True,
                                                  capture_output=True, text=True).stdout)
    src, png = info(source), info(source + '.png')
    if not np.allclose(src['geoTransform'], png.get('geoTransform', [0] * 6), rtol=1e-12):
        print(f'{name}: PNG placed at {png.get("geoTransform")}, source {src["geoTransform"]}')
        bad += 1
    a, b = osr.SpatialReference(), osr.SpatialReference()
    a.ImportFromWkt(src['coordinateSystem']['wkt'])
    if 'coordinateSystem' not in png:
        print(f'{name}: the PNG has no coordinate reference system')
        bad += 1
        continue
    b.ImportFromWkt(png['coordinateSystem']['wkt'])
    if not a.IsSame(b) or src['coordinateSystem'].get('dataAxisToSRSAxisMapping') != \
            png['coordinateSystem'].get('dataAxisToSRSAxisMapping'):
        print(f'{name}: the PNG is in {png["coordinateSystem"]}, not {src["coordinateSystem"]}')
        bad += 1
sys.exit(1 if bad else 0)
PY

# A NetCDF series and the same as HDF5: each band a grid over one common range, a film of them
# in time order labelled with each step's date.
for input in sea.nc data.h5; do
  "$batch" --jobs 2 --include "$input" --variable sst --bands all --legend none \
    --animate apng --frame-label '{time}' "$work/nc" >"$work/$input.out" 2>&1 ||
    fail "$input: exit $?: $(cat "$work/$input.out")"
  grep -qF "4 converted, 0 failed" "$work/$input.out" || fail "$input: $(cat "$work/$input.out")"
  for t in 2 3 4; do
    cmp -s "$work/nc/$input.t0001.colors" "$work/nc/$input.t000$t.colors" ||
      fail "$input: band $t is painted over a range of its own"
  done
  mv "$work/nc/nc.tavrel.apng" "$work/$input.apng"
done
"$python" - "$work" <<'PY' || fail "the films are not the series in time order"
import subprocess, sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
work = sys.argv[1]
bad = 0

def rgb(path):
    ds = gdal.Open(path)
    return np.stack([ds.GetRasterBand(i + 1).ReadAsArray() for i in range(3)], axis=-1)

for name in ['sea.nc', 'data.h5']:
    raw = subprocess.run(['ffmpeg', '-v', 'error', '-i', f'{work}/{name}.apng', '-f', 'rawvideo',
                          '-pix_fmt', 'rgb24', '-'], check=True, capture_output=True).stdout
    pngs = [rgb(f'{work}/nc/{name}.t000{t}.png') for t in range(1, 5)]
    frames = np.frombuffer(raw, np.uint8).reshape(-1, *pngs[0].shape)
    if len(frames) != 4:
        print(f'{name}: {len(frames)} frames')
        bad += 1
        continue
    for t in range(4):
        # Below the label, each frame is its band's picture, in band (time) order.
        if not (frames[t][30:] == pngs[t][30:]).all():
            print(f'{name}: frame {t + 1} is not band {t + 1}')
            bad += 1
    # Each step has a date of its own: the labels differ from frame to frame.
    labels = [frames[t][:30].tobytes() for t in range(4)]
    if len(set(labels)) != 4:
        print(f'{name}: frames share a label')
        bad += 1
sys.exit(1 if bad else 0)
PY

# Bad inputs, each told while the others convert: a file GDAL cannot open, a band or variable
# it does not have, a connection string, a folder of mixed sizes for a film.
cp "$work/tif/int16.tif" "$work/bad/good.tif"
echo "not a raster" >"$work/bad/broken.tif"
gdal_create -q -of GTiff -outsize 1000001 2 -ot Byte "$work/bad/wide.tif" || fail "no wide raster"
"$batch" --include '*.tif' "$work/bad" >"$work/bad1.out" 2>&1
[ $? -eq 1 ] || fail "a broken file: $(cat "$work/bad1.out")"
grep -qF "failed broken.tif: GDAL cannot open" "$work/bad1.out" || fail "$(cat "$work/bad1.out")"
grep -qF "failed wide.tif: the raster is 1000001 x 2 cells, too large for a picture" \
  "$work/bad1.out" || fail "$(cat "$work/bad1.out")"
rm -f "$work/bad/wide.tif"
grep -qF "converted good.tif" "$work/bad1.out" || fail "$(cat "$work/bad1.out")"
"$batch" --band 2 "$work/bad/good.tif" >"$work/bad2.out" 2>&1
grep -qF "it has no band 2 (it has 1)" "$work/bad2.out" || fail "$(cat "$work/bad2.out")"
"$batch" --variable nope "$work/nc/sea.nc" >"$work/bad3.out" 2>&1
grep -qF "it has no variable nope (it has sst, ice)" "$work/bad3.out" || fail "$(cat "$work/bad3.out")"
"$batch" "$work/nc/sea.nc" >"$work/bad4.out" 2>&1
grep -qF "choose one with --variable NAME" "$work/bad4.out" || fail "$(cat "$work/bad4.out")"
"$batch" "NETCDF:\"$work/nc/sea.nc\":sst" "/vsicurl/http://localhost/a.tif" >"$work/bad5.out" 2>&1
[ $? -eq 2 ] || fail "connection strings: $(cat "$work/bad5.out")"
grep -qF "is a protocol or connection name, not a file" "$work/bad5.out" &&
  grep -qF "names one of GDAL's virtual file systems" "$work/bad5.out" ||
  fail "connection strings: $(cat "$work/bad5.out")"
"$batch" --variable sst --animate apng "$work/bad/other.nc" "$work/bad/good.tif" \
  >"$work/bad6.out" 2>&1
grep -qF "no film:" "$work/bad6.out" || fail "mixed sizes: $(cat "$work/bad6.out")"
[ ! -e "$work/bad/bad.tavrel.apng" ] || fail "a film of mixed sizes was written"

# A packed band (CF's scale_factor and add_offset, as GDAL gives them): painted by its values,
# over GDAL's unpacked range, its no-data cell the no-data colour.
mkdir "$work/packed"
"$python" - "$work/packed/packed.tif" <<'PY' || fail "no packed raster"
import sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
ds = gdal.GetDriverByName('GTiff').Create(sys.argv[1], 40, 30, 1, gdal.GDT_Int16)
ds.SetGeoTransform((0, 1, 0, 30, 0, -1))
band = ds.GetRasterBand(1)
y, x = np.mgrid[0:30, 0:40]
raw = (x * 100 + y * 10).astype(np.int16)
raw[5, 5] = -32768
band.SetNoDataValue(-32768)
band.SetScale(0.01)
band.SetOffset(273.15)
band.WriteArray(raw)
PY
"$batch" -q --legend none --nodata-color FF00FF "$work/packed/packed.tif" || fail "packed: exit $?"
"$python" - "$work/packed/packed.tif" <<'PY' || fail "the packed band is not painted by its values"
import sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
ds = gdal.Open(sys.argv[1])
band = ds.GetRasterBand(1)
mask = band.GetMaskBand().ReadAsArray() != 0
values = band.ReadAsArray() * band.GetScale() + band.GetOffset()
keys = [float(line.split(' = ')[0]) for line in open(sys.argv[1] + '.colors')]
step = keys[1] - keys[0]
low, high = values[mask].min(), values[mask].max()
png = gdal.Open(sys.argv[1] + '.png')
hole = [png.GetRasterBand(i + 1).ReadAsArray()[5, 5] for i in range(3)]
if not (keys[0] <= low < keys[0] + step and keys[-1] < high <= keys[-1] + step + 1e-9):
    sys.exit(f'range {keys[0]} to {keys[-1] + step}, GDAL {low} to {high}')
if hole != [255, 0, 255]:
    sys.exit(f'the no-data cell is {hole}')
PY

# Unsigned 32-bit values beyond 2^31 are painted by their values, as gdaldem paints them; the
# no-data value (the type's largest) is no data.
mkdir "$work/wide"
"$python" - "$work/wide/wide.tif" <<'PY' || fail "no wide raster"
import sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
y, x = np.mgrid[0:37, 0:53]
values = (3_990_000_000 + (x * 7 + y * 3) % 251 * 1_000_000 + x * 13).astype(np.uint32)
values[(x - 20) ** 2 + (y - 15) ** 2 < 40] = 4294967295
ds = gdal.GetDriverByName('GTiff').Create(sys.argv[1], 53, 37, 1, gdal.GDT_UInt32)
ds.GetRasterBand(1).SetNoDataValue(4294967295)
ds.GetRasterBand(1).WriteArray(values)
PY
printf 'nv 255 0 255\n3990000000 0 0 255\n4100000000 0 255 0\n4240000000 255 0 0\n' \
  >"$work/wide/colors.txt"
"$batch" -q --legend none --color-file "$work/wide/colors.txt" "$work/wide/wide.tif" ||
  fail "wide: exit $?"
gdaldem color-relief -q -of PNG "$work/wide/wide.tif" "$work/wide/colors.txt" "$work/wide.png" ||
  fail "gdaldem: wide"
"$python" - "$work/wide/wide.tif.png" "$work/wide.png" <<'PY' || fail "wide values are not gdaldem's"
import sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()

def rgb(path):
    ds = gdal.Open(path)
    return np.stack([ds.GetRasterBand(i + 1).ReadAsArray() for i in range(3)], axis=-1).astype(int)

got, want = rgb(sys.argv[1]), rgb(sys.argv[2])
off = np.abs(got - want).max(axis=-1)
if off.max() > 1 or len(np.unique(want.reshape(-1, 3), axis=0)) < 100:
    sys.exit(f'{int((off > 1).sum())} pixels differ from gdaldem by more than 1')
PY

# The range of a raster whose statistics are exact is theirs; approximate ones are read again.
mkdir "$work/stats"
"$python" - "$work/stats" <<'PY' || fail "no rasters with statistics"
import sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
for name, approximate in [('exact', None), ('approximate', 'YES')]:
    ds = gdal.GetDriverByName('GTiff').Create(f'{sys.argv[1]}/{name}.tif', 20, 10, 1, gdal.GDT_Int16)
    band = ds.GetRasterBand(1)
    band.WriteArray(np.arange(200, dtype=np.int16).reshape(10, 20) + 100)  # 100 .. 299
    band.SetStatistics(0, 500, 250, 10)
    if approximate:
        band.SetMetadataItem('STATISTICS_APPROXIMATE', approximate)
    ds = None
PY
for case in "exact|0 to 500" "approximate|100 to 299"; do
  "$batch" "$work/stats/${case%%|*}.tif" >"$work/stats.out" 2>&1 || fail "${case%%|*}: exit $?"
  grep -qF "common range ${case#*|}," "$work/stats.out" || fail "${case%%|*}: $(cat "$work/stats.out")"
done

# A file named twice (by other names, through a link, or inside a folder given too) is
# converted once.
mkdir "$work/twice"
cp "$work/tif/int16.tif" "$work/twice/a.tif"
cp "$work/tif/byte.tif" "$work/twice/b.tif"
ln -s a.tif "$work/twice/link.tif"
gdal_translate -q -of RST "$work/tif/int16.tif" "$work/twice/own.rst" && rm -f "$work/twice"/*.aux.xml
for case in "a.tif|$work/twice/a.tif $work/twice//a.tif $work/twice/./link.tif" \
  "a.tif b.tif own.rst|$work/twice/a.tif $work/twice --include b.tif --include a.tif" \
  "a.tif own.rst|$work/twice/own.rst $work/twice/a.tif $work/twice/../twice/a.tif $work/twice"; do
  # shellcheck disable=SC2086 # the arguments are the case's words
  "$batch" --legend none ${case#*|} >"$work/twice.out" 2>&1 || fail "${case#*|}: exit $?"
  for name in ${case%%|*}; do
    [ "$(grep -c "converted .*/$name\$" "$work/twice.out")" -eq 1 ] ||
      fail "${case#*|}: $name not converted once: $(cat "$work/twice.out")"
  done
  [ "$(grep -c '^\[' "$work/twice.out")" -eq "$(echo ${case%%|*} | wc -w)" ] ||
    fail "${case#*|}: $(cat "$work/twice.out")"
done

# A run on the format's own grids never loads GDAL: the program links none, and its module is
# loaded only for a raster.
mkdir "$work/own"
gdal_translate -q -of RST "$work/tif/int16.tif" "$work/own/int16.rst" && rm -f "$work/own"/*.aux.xml
ldd "$batch" | grep -q libgdal && fail "tavrel-batch links GDAL"
LD_DEBUG=files "$batch" -q "$work/own" >"$work/own.out" 2>&1 || fail "own format: $(tail "$work/own.out")"
grep -q "tavrel-gdal\|libgdal" "$work/own.out" && fail "a run on the format's own grids loads GDAL"
LD_DEBUG=files "$batch" -q "$work/bad/good.tif" >"$work/tif1.out" 2>&1
grep -q "tavrel-gdal" "$work/tif1.out" || fail "a GeoTIFF's run did not load the GDAL module"

finish "GDAL's rasters convert as GDAL reads and places them"
