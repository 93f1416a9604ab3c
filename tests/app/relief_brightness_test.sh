#!/usr/bin/env bash
# The default --hillshade keeps a real elevation model's colours readable against its bar: the
# map's mean brightness (Rec. 601 luma of Pillow's decode) within 15 % of the unshaded map's,
# through several ramps, on both real models, while the relief still shows (the luma changes
# from cell to cell); a blend named alone is laid in full, as before (multiply darkens by more
# than a quarter).
# usage: relief_brightness_test.sh TAVREL_BATCH REAL_TERRAIN_SCRIPT
# Exits 77 (skipped) without Python's numpy and Pillow or the models.
set -u
batch=$1 real_terrain=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"

/usr/bin/python3 -c 'import numpy, PIL' 2>/dev/null || { echo "SKIP: no numpy or Pillow"; exit 77; }
for model in jacksboro topobathy; do
  /usr/bin/python3 "$real_terrain" "$work/$model" dem --model "$model" >"$work/out" 2>&1 ||
    { echo "SKIP: no real model: $(cat "$work/out")"; exit 77; }
done

# luma FOLDER OPTION...: the mean luma of FOLDER's picture painted with the options, no legend.
luma() {
  local folder=$1
  shift
  rm -f "$folder"/dem.img.*
  "$batch" -q --legend none "$@" "$folder" >"$work/out" 2>&1 || { cat "$work/out"; return 1; }
  /usr/bin/python3 - "$folder/dem.img.png" "$work/${folder##*/}.plain.npy" <<'PY'
import os, sys, numpy as np
from PIL import Image
rgb = np.asarray(Image.open(sys.argv[1]).convert("RGB")).astype(float)
luma = rgb @ [0.299, 0.587, 0.114]
# The unshaded picture's luma is kept for the shaded ones to be told against.
if not os.path.exists(sys.argv[2]):
    np.save(sys.argv[2], luma)
    print(f"{luma.mean():.2f} 0")
else:
    plain = np.load(sys.argv[2])
    print(f"{luma.mean() / plain.mean():.4f} {(luma - plain).std():.2f}")
PY
}

for model in jacksboro topobathy; do
  for ramp in "" viridis terrain gray magma; do
    folder=$work/$model
    rm -f "$work/$model.plain.npy"
    ramp_option=()
    [ -n "$ramp" ] && ramp_option=(--ramp "$ramp")
    luma "$folder" "${ramp_option[@]}" >/dev/null || { fail "$model $ramp: unshaded"; continue; }
    read -r ratio relief < <(luma "$folder" "${ramp_option[@]}" --hillshade) ||
      { fail "$model $ramp: shaded"; continue; }
    awk -v r="$ratio" 'BEGIN { exit !(r >= 0.85 && r <= 1.15) }' ||
      fail "$model ${ramp:-default}: --hillshade's mean brightness is $ratio of the unshaded"
    awk -v s="$relief" 'BEGIN { exit !(s >= 2) }' ||
      fail "$model ${ramp:-default}: the relief hardly shows (luma changes by $relief)"
    read -r ratio relief < <(luma "$folder" "${ramp_option[@]}" --hillshade --blend multiply) ||
      { fail "$model $ramp: multiply"; continue; }
    awk -v r="$ratio" 'BEGIN { exit !(r < 0.75) }' ||
      fail "$model ${ramp:-default}: --blend multiply alone is not laid in full ($ratio)"
  done
done

finish "the default relief keeps a real model's brightness within 15 % of its colours"
