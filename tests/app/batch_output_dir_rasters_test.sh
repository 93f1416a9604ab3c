#!/usr/bin/env bash
# Rasters read through GDAL from a read-only folder into an output folder: GeoTIFFs written by
# GDAL, named on the command line and found by --include below a folder, give their pictures,
# world files and .aux.xml side files under the output folder, mirrored, and GDAL places each
# PNG there where it places its source; the folder of rasters is not touched (python3-gdal).
# usage: batch_output_dir_rasters_test.sh TAVREL_BATCH
set -u
batch=$(realpath "$1")
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"
/usr/bin/python3 -c "from osgeo import gdal" 2>/dev/null || {
  echo "SKIPPED: python3-gdal is not installed"
  exit 77
}

listing() { (cd "$1" && find . -printf '%p %y %s %m %T@\n' | LC_ALL=C sort); }

# Two GeoTIFFs of a projected map, one in a folder below the other.
mkdir -p "$work/in/sub" || exit 1
/usr/bin/python3 - "$work/in" <<'EOF' || exit 1
import sys
import numpy as np
from osgeo import gdal, osr
for name, x0 in (("dem.tif", 500000.0), ("sub/b.tif", 512000.0)):
    data = gdal.GetDriverByName("GTiff").Create(f"{sys.argv[1]}/{name}", 40, 30, 1, gdal.GDT_Int16)
    data.SetGeoTransform([x0, 10, 0, 4100000, 0, -10])
    crs = osr.SpatialReference()
    crs.ImportFromEPSG(32633)
    data.SetProjection(crs.ExportToWkt())
    data.GetRasterBand(1).WriteArray(np.arange(1200, dtype=np.int16).reshape(30, 40))
    data = None
EOF
chmod -R a-w "$work/in" || exit 1
before=$(listing "$work/in")

"$batch" -q -o "$work/one" "$work/in/dem.tif" || fail "a raster named into -o: exit $?"
"$batch" -q -r --include '*.tif' -o "$work/all" "$work/in" || fail "--include into -o: exit $?"
[ "$before" = "$(listing "$work/in")" ] || fail "the folder of rasters changed"
for pair in "in/dem.tif one/dem.tif" "in/dem.tif all/dem.tif" "in/sub/b.tif all/sub/b.tif"; do
  read -r source out <<<"$pair"
  for suffix in .png .pgw .png.aux.xml .colors; do
    [ -f "$work/$out$suffix" ] || fail "$out$suffix is missing"
  done
  # GDAL places the PNG where it places its source, in the same reference system.
  /usr/bin/python3 - "$work/$source" "$work/$out.png" <<'EOF' || fail "$out.png is not placed as $source"
import sys
from osgeo import gdal, osr
source, picture = (gdal.Open(path) for path in sys.argv[1:3])
assert source.GetGeoTransform() == picture.GetGeoTransform(), (source.GetGeoTransform(),
                                                                picture.GetGeoTransform())
a, b = (osr.SpatialReference(wkt=d.GetProjection()) for d in (source, picture))
assert a.IsSame(b), picture.GetProjection()
EOF
done
[ -z "$(find "$work/in" -name '*.png*')" ] || fail "outputs were written beside the rasters"

finish "rasters into an output folder, placed as their sources"
