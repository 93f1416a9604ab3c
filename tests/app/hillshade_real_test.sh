#!/usr/bin/env bash
# tavrel-batch --hillshade-only against gdaldem hillshade -compute_edges on a real elevation
# model (the Jacksboro fault, degrees), within 1 per cell, borders included: in every style and
# slope algorithm, with the scale found from the extent; then the same cells with holes of no
# data and a projected extent in metres (scale 1), whose cells beside the holes are edges too.
# usage: hillshade_real_test.sh TAVREL_BATCH REAL_TERRAIN_SCRIPT
# Exits 77 (skipped) without gdaldem, Python's numpy or the model.
set -u
batch=$1 real_terrain=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"

command -v gdaldem >/dev/null && command -v gdal_translate >/dev/null ||
  { echo "SKIP: GDAL's gdaldem is not installed"; exit 77; }
/usr/bin/python3 -c 'import numpy' 2>/dev/null || { echo "SKIP: no numpy"; exit 77; }
/usr/bin/python3 "$real_terrain" "$work/geo" jacksboro >"$work/out" 2>&1 ||
  { echo "SKIP: no real model: $(cat "$work/out")"; exit 77; }

# The projected copy: holes of no data inside and on the borders, 30 m x 25 m cells.
mkdir "$work/utm"
/usr/bin/python3 - "$work/geo/jacksboro" "$work/utm/jacksboro" <<'EOF' || exit 1
import sys, numpy as np
src, dst = sys.argv[1:]
z = np.fromfile(src + ".img", "<i2").reshape(344, 403)
z[100:104, 200:207] = -9999   # a hole
z[0, 50:53] = -9999           # on the top border
z[170, 0] = -9999             # on the left border
z[343, 300] = -9999           # on the bottom border
z[200, 401:] = -9999          # touching the right border
z[250, 100] = -9999           # a lone cell
z.tofile(dst + ".img")
doc = open(src + ".doc", newline="").read().split("\r\n")
edges = {"min. X": 700000, "max. X": 700000 + 403 * 30, "min. Y": 3900000,
         "max. Y": 3900000 + 344 * 25}
out = []
for line in doc:
    key = line.split(":")[0].strip()
    if key in edges:
        line = "%-12s: %r" % (key, float(edges[key]))
    elif key == "ref. system":
        line = "ref. system : utm-17n"
    elif key == "ref. units":
        line = "ref. units  : m"
    out.append(line)
open(dst + ".doc", "w", newline="").write("\r\n".join(out))
EOF

# vrt FOLDER: a VRT describing FOLDER/jacksboro.img to GDAL, georeferenced as its header says.
vrt() {
  /usr/bin/python3 - "$1/jacksboro" <<'EOF'
import sys
stem = sys.argv[1]
head = {}
for line in open(stem + ".doc", newline=""):
    key, _, value = line.partition(":")
    head[key.strip()] = value.strip()
w, h = int(head["columns"]), int(head["rows"])
x0, x1 = float(head["min. X"]), float(head["max. X"])
y0, y1 = float(head["min. Y"]), float(head["max. Y"])
open(stem + ".vrt", "w").write(
    f'<VRTDataset rasterXSize="{w}" rasterYSize="{h}">'
    f"<GeoTransform>{x0!r}, {(x1 - x0) / w!r}, 0, {y1!r}, 0, {-(y1 - y0) / h!r}</GeoTransform>"
    '<VRTRasterBand dataType="Int16" band="1" subClass="VRTRawRasterBand">'
    "<NoDataValue>-9999</NoDataValue>"
    '<SourceFilename relativetoVRT="1">jacksboro.img</SourceFilename>'
    f"<ImageOffset>0</ImageOffset><PixelOffset>2</PixelOffset><LineOffset>{2 * w}</LineOffset>"
    "<ByteOrder>LSB</ByteOrder></VRTRasterBand></VRTDataset>")
EOF
}

# compare FOLDER: our shade (the PNG read by GDAL band by band: grey, its red channel) against
# gdaldem's, within 1 on every cell with data; cells without data keep the no-data colour.
compare() {
  /usr/bin/python3 - "$1/jacksboro" "$work/ours.raw" "$work/theirs.raw" <<'EOF'
import sys, numpy as np
stem, ours_path, theirs_path = sys.argv[1:]
z = np.fromfile(stem + ".img", "<i2").reshape(344, 403)
ours = np.fromfile(ours_path, np.uint8)
bands = ours.size // z.size
ours = ours.reshape(bands, 344, 403)
theirs = np.fromfile(theirs_path, np.uint8).reshape(344, 403)
data = z != -9999
grey = (ours[0] == ours[1]) & (ours[1] == ours[2])
if not grey[data].all():
    sys.exit("cells with data are not grey")
diff = np.abs(ours[0].astype(int) - theirs.astype(int))
diff[~data] = 0
if diff.max() > 1:
    y, x = np.unravel_index(diff.argmax(), diff.shape)
    sys.exit(f"{(diff > 1).sum()} cells differ by more than 1, the worst by {diff.max()} "
             f"at column {x}, row {y}: ours {ours[0][y, x]}, gdaldem's {theirs[y, x]}")
if not (ours[:3, ~data].T == (255, 0, 255)).all():
    sys.exit("a cell without data lost the no-data colour")
EOF
}

for place in "geo:111120" "utm:1"; do
  folder=$work/${place%%:*} scale=${place#*:}
  vrt "$folder" || { fail "$folder: no VRT"; continue; }
  for style in standard combined multidirectional igor; do
    for algorithm in horn:Horn zevenbergen-thorne:ZevenbergenThorne; do
      case="${place%%:*} $style ${algorithm%%:*}"
      flags=""
      [ "$style" = standard ] || flags="-$style"
      [ "$style" = igor ] || flags="$flags -alt 35"
      [ "$style" = multidirectional ] || flags="$flags -az 280"
      # shellcheck disable=SC2086  # the flags are words
      gdaldem hillshade -q -compute_edges -of ENVI -z 1.5 -s "$scale" $flags \
        -alg "${algorithm#*:}" "$folder/jacksboro.vrt" "$work/theirs.raw" ||
        { fail "$case: gdaldem failed"; continue; }
      "$batch" --hillshade-only --shade-style "$style" --slope-algorithm "${algorithm%%:*}" \
        --azimuth 280 --altitude 35 --z-factor 1.5 --nodata-color FF00FF \
        "$folder" >"$work/out" 2>&1 || { fail "$case: exit $?: $(cat "$work/out")"; continue; }
      grep -q "^hillshade: .*, scale $scale," "$folder/jacksboro.img.tavrel" ||
        fail "$case: the settings record does not say scale $scale"
      gdal_translate -q -of ENVI -co INTERLEAVE=BSQ "$folder/jacksboro.img.png" "$work/ours.raw" ||
        { fail "$case: GDAL cannot read our PNG"; continue; }
      why=$(compare "$folder" 2>&1) || fail "$case: $why"
    done
  done
done

finish "the shade of a real elevation model is gdaldem's within 1 per cell"
