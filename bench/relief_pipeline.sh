#!/usr/bin/env bash
# The shaded-relief pipeline users run today, as the baseline for tavrel-batch --hillshade: for
# each grid (a GDAL VRT in VRT_FOLDER), gdaldem hillshade and gdaldem color-relief to GeoTIFFs,
# then a numpy multiply blend of the two written as a PNG by PIL.
# usage: relief_pipeline.sh VRT_FOLDER COLOR_FILE SCALE OUT_FOLDER
set -euo pipefail
vrts=$1 colors=$2 scale=$3 out=$4
mkdir -p "$out"
for vrt in "$vrts"/*.vrt; do
  name=$(basename "$vrt" .vrt)
  gdaldem hillshade -q -compute_edges -s "$scale" "$vrt" "$out/$name.shade.tif"
  gdaldem color-relief -q "$vrt" "$colors" "$out/$name.color.tif"
  /usr/bin/python3 - "$out/$name" <<'PY'
import sys
import numpy as np
from PIL import Image
stem = sys.argv[1]
color = np.asarray(Image.open(stem + ".color.tif").convert("RGB"), dtype=np.float32)
shade = np.asarray(Image.open(stem + ".shade.tif"), dtype=np.float32)
# gdaldem's hillshade writes 0 where there is no data: those cells keep their colour.
blended = np.where((shade > 0)[..., None], color * (shade / 255)[..., None], color)
Image.fromarray(np.rint(blended).astype(np.uint8)).save(stem + ".png")
PY
done
