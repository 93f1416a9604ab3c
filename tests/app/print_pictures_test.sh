#!/usr/bin/env bash
# Pictures for print, judged by Pillow and numpy: --scale N makes every cell an N x N block of
# its colour in the picture painted at scale 1 (no legend; shaded and with no data too), in
# every encoder mode; the world file's pixel is the cell / N, its origin the upper-left pixel's
# centre; --dpi N stores a pHYs chunk Pillow reads back as N dots an inch (in every encoder
# mode, and none without it); --map-title puts its lines in rows above the map, the map's
# pixels those of the picture without it, the world file's origin moved up by those rows; a long
# --title wraps in the bar's margin, the map's pixels and the bar's margin no wider than a short
# title's; the bar shows a no-data swatch where the grid has cells without data it does not
# make transparent, and only there.
# usage: print_pictures_test.sh TAVREL_BATCH MAKE_SAMPLE_GRIDS REAL_TERRAIN_SCRIPT
# Exits 77 (skipped) without Python's numpy and Pillow.
set -u
batch=$1 make_samples=$2 real_terrain=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"

/usr/bin/python3 -c 'import numpy, PIL' 2>/dev/null || { echo "SKIP: no numpy or Pillow"; exit 77; }
"$make_samples" "$work/sample" 1 --size 150x90 --extent 10,25,40,49 >/dev/null ||
  { echo "FAIL: no sample grid"; exit 1; }
/usr/bin/python3 "$real_terrain" "$work/real" real >/dev/null 2>&1 ||
  { echo "SKIP: no real model"; exit 77; }

# paint FOLDER TAG OPTION...: FOLDER's grid painted with the options, its files kept as TAG.*.
paint() {
  local folder=$1 tag=$2 file
  shift 2
  rm -f "$folder"/*.img.*
  "$batch" -q "$@" "$folder" >"$work/out" 2>&1 || { cat "$work/out"; return 1; }
  for file in "$folder"/*.img.*; do cp "$file" "$work/$tag.${file#*.img.}"; done
}

# blocks PLAIN SCALED N: the scaled picture is the plain one, each pixel an N x N block.
blocks() {
  /usr/bin/python3 - "$@" <<'PY'
import sys, numpy as np
from PIL import Image
plain, scaled, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
a = np.asarray(Image.open(plain).convert("RGBA"))
b = np.asarray(Image.open(scaled).convert("RGBA"))
want = np.repeat(np.repeat(a, n, axis=0), n, axis=1)
if b.shape != want.shape:
    sys.exit(f"the scaled picture is {b.shape[1]} x {b.shape[0]}, not {want.shape[1]} x {want.shape[0]}")
bad = np.argwhere((b != want).any(axis=2))
if len(bad):
    y, x = bad[0]
    sys.exit(f"{len(bad)} pixels differ from their cell's, first at column {x}, row {y}")
PY
}

# world PGW HEADER N: the world file's pixel is the header's cell / N, placed at its centre.
world() {
  /usr/bin/python3 - "$@" <<'PY'
import sys
pgw, doc, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
head = {}
for line in open(doc, newline=""):
    key, _, value = line.partition(":")
    head[key.strip()] = value.strip()
cols, rows = int(head["columns"]), int(head["rows"])
x0, x1 = float(head["min. X"]), float(head["max. X"])
y0, y1 = float(head["min. Y"]), float(head["max. Y"])
px, py = (x1 - x0) / cols / n, (y1 - y0) / rows / n
want = [px, 0, 0, -py, x0 + px / 2, y1 - py / 2]
got = [float(v) for v in open(pgw).read().split()]
if len(got) != 6 or any(abs(g - w) > 1e-9 * max(1, abs(w)) for g, w in zip(got, want)):
    sys.exit(f"world file {got}, not {want}")
PY
}

for place in sample real; do
  folder=$work/$place
  doc=$(ls "$folder"/*.doc)
  for mode in default fast small; do
    paint "$folder" plain --legend none --compression "$mode" || { fail "$place $mode"; continue; }
    for n in 2 3 7; do
      case="$place $mode --scale $n"
      paint "$folder" scaled --legend none --compression "$mode" --scale "$n" ||
        { fail "$case: no picture"; continue; }
      why=$(blocks "$work/plain.png" "$work/scaled.png" "$n" 2>&1) || fail "$case: $why"
      why=$(world "$work/scaled.pgw" "$doc" "$n" 2>&1) || fail "$case: $why"
    done
  done
  # Shaded relief and no data made blocks as well: the shade is the cells', not the pixels'.
  paint "$folder" plain --legend none --hillshade --nodata-color 3366CC || fail "$place shaded"
  paint "$folder" scaled --legend none --hillshade --nodata-color 3366CC --scale 4 ||
    fail "$place shaded, scaled"
  why=$(blocks "$work/plain.png" "$work/scaled.png" 4 2>&1) || fail "$place shaded: $why"
  why=$(world "$work/plain.pgw" "$doc" 1 2>&1) || fail "$place scale 1: $why"
done

# --dpi: a pHYs chunk, as Pillow reads it, in every mode; none without it.
folder=$work/sample
for mode in default fast small; do
  for dpi in 72 300 1200; do
    paint "$folder" dpi --compression "$mode" --dpi "$dpi" --scale 2 --legend bar \
      --legend-file || { fail "$mode --dpi $dpi: no picture"; continue; }
    for file in dpi.png dpi.legend.png; do
      got=$(/usr/bin/python3 -c '
import sys
from PIL import Image
print(Image.open(sys.argv[1]).info.get("dpi"))' "$work/$file")
      # Pillow gives the chunk's pixels a metre back as inches, rounded: N / 0.0254 rounded.
      want=$(/usr/bin/python3 -c "
ppm = round($dpi / 0.0254)
print((ppm * 0.0254, ppm * 0.0254))")
      [ "$got" = "$want" ] || fail "$mode --dpi $dpi: $file's resolution is $got, not $want"
    done
  done
  paint "$folder" none --compression "$mode" || { fail "$mode: no picture"; continue; }
  got=$(/usr/bin/python3 -c '
import sys
from PIL import Image
print(Image.open(sys.argv[1]).info.get("dpi"))' "$work/none.png")
  [ "$got" = None ] || fail "$mode: a picture without --dpi has a resolution ($got)"
done

# map_below PLAIN TITLED MARGIN: the titled picture is the plain one below rows of its own
# (white but for the title's dark text), as wide, the map's and margin's pixels untouched.
map_below() {
  /usr/bin/python3 - "$@" <<'PY'
import sys, numpy as np
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert("RGB")).astype(int)
b = np.asarray(Image.open(sys.argv[2]).convert("RGB")).astype(int)
if b.shape[1] != a.shape[1]:
    sys.exit(f"the titled picture is {b.shape[1]} wide, the plain one {a.shape[1]}")
top = b.shape[0] - a.shape[0]
if top <= 0:
    sys.exit("no rows above the map")
if not (b[top:] == a).all():
    sys.exit(f"{(b[top:] != a).any(axis=2).sum()} pixels of the map or its margin differ")
strip = b[:top]
if (strip.sum(axis=2) < 300).sum() < 50:
    sys.exit("no title text above the map")
# Nothing but the title's grey text there: no map colour leaked into the strip.
if (np.abs(strip - strip.mean(axis=2, keepdims=True)) > 16).any():
    sys.exit("colour in the title's rows")
print(top)
PY
}

folder=$work/real
doc=$(ls "$folder"/*.doc)
for n in 1 3; do
  for legend in bar classic none; do
    case="--map-title, --legend $legend, --scale $n"
    paint "$folder" plain --legend "$legend" --scale "$n" --title 'Elevation ({units})' ||
      { fail "$case: no picture"; continue; }
    paint "$folder" titled --legend "$legend" --scale "$n" --title 'Elevation ({units})' \
      --map-title 'The Jacksboro fault, Tennessee: a real elevation model ({units}) of 3 arc-seconds' ||
      { fail "$case: no picture"; continue; }
    rows=$(map_below "$work/plain.png" "$work/titled.png" 2>&1) || { fail "$case: $rows"; continue; }
    # The world file: the same pixels, the origin `rows` pixels further north.
    /usr/bin/python3 - "$work/plain.pgw" "$work/titled.pgw" "$rows" <<'PY' || fail "$case: world file"
import sys
a = [float(v) for v in open(sys.argv[1]).read().split()]
b = [float(v) for v in open(sys.argv[2]).read().split()]
rows = int(sys.argv[3])
want = a[:5] + [a[5] - rows * a[3]]
if any(abs(x - y) > 1e-9 * max(1, abs(y)) for x, y in zip(b, want)):
    sys.exit(f"{b}, not {want}")
PY
  done
done

# A long --title wraps in the margin: the map's pixels as with a short one, the margin bounded.
long="Mean annual precipitation 1991-2020, gridded over the Jacksboro fault, Tennessee ({units})"
paint "$folder" short --legend bar --title 'Rain ({units})' || fail "short title"
paint "$folder" long --legend bar --title "$long" || fail "long title"
/usr/bin/python3 - "$work/short.png" "$work/long.png" 403 344 <<'PY' || fail "long title: wrapped badly"
import sys, numpy as np
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert("RGB"))
b = np.asarray(Image.open(sys.argv[2]).convert("RGB"))
w, h = int(sys.argv[3]), int(sys.argv[4])
if not (a[:h, :w] == b[:h, :w]).all():
    sys.exit("the map's pixels changed")
if b.shape[1] - w > 200:
    sys.exit(f"the margin is {b.shape[1] - w} wide: the title did not wrap")
# Its text lies in lines: rows of ink, then a gap, more than once above the bar.
margin = b[:, w + 4:, :].astype(int).sum(axis=2) < 300
inked = margin.any(axis=1)
starts = np.flatnonzero(inked[1:] & ~inked[:-1])
if len(starts) < 3:
    sys.exit(f"{len(starts)} lines of text in the margin")
PY

# The no-data swatch: with cells of no data shown, and only then.
swatch() {
  /usr/bin/python3 - "$@" <<'PY'
import sys, numpy as np
from PIL import Image
b = np.asarray(Image.open(sys.argv[1]).convert("RGB")).astype(int)
map_width, colour = int(sys.argv[2]), tuple(int(sys.argv[3][i:i + 2], 16) for i in (0, 2, 4))
margin = b[:, map_width:]
found = (margin == colour).all(axis=2).sum()
print(found)
PY
}
folder=$work/sample
paint "$folder" nd --legend bar --nodata-color 3366CC || fail "no data shown"
count=$(swatch "$work/nd.png" 150 3366CC)
[ "$count" -ge 100 ] || fail "no swatch of no data's colour in the margin ($count pixels)"
paint "$folder" nd --legend bar --nodata-color 3366CC --scale 3 || fail "no data shown, scaled"
count3=$(swatch "$work/nd.png" 450 3366CC)
[ "$count3" -ge $((8 * count)) ] || fail "the scaled swatch is $count3 pixels, not 9 x $count"
paint "$folder" nd --legend bar --nodata-color 3366CC || fail "no data shown"
cp "$work/nd.png" "$work/shown.png"
paint "$folder" nd --legend bar --nodata-color transparent || fail "no data transparent"
# The map is lower than the bar: its margin takes the swatch's rows below it, or none.
/usr/bin/python3 -c '
import sys
from PIL import Image
shown, hidden = Image.open(sys.argv[1]), Image.open(sys.argv[2])
if hidden.height >= shown.height or hidden.width > shown.width:
    sys.exit(f"transparent no data: {hidden.size}, with its swatch {shown.size}")' \
  "$work/shown.png" "$work/nd.png" || fail "a swatch for transparent no data"
/usr/bin/python3 - "$folder" <<'PY' || fail "no grid without no data"
import sys, glob, numpy as np
# The same grid with every cell of data: no swatch.
img = glob.glob(sys.argv[1] + "/*.img")[0]
z = np.fromfile(img, "<i2")
z[z == -9999] = 0
z.tofile(img)
PY
paint "$folder" full --legend bar --nodata-color 3366CC || fail "no no data"
count=$(swatch "$work/full.png" 150 3366CC)
[ "$count" -eq 0 ] || fail "a swatch of no data for a grid without any ($count pixels)"

# A film's frames below a map title: one size, the largest the pictures take alone.
"$make_samples" "$work/series" 3 --size 120x80 >/dev/null || fail "no series"
# The last grid's values ten times as large: its bar's labels, and so its margin, wider.
/usr/bin/python3 - "$work/series/terrain_03.img" <<'PY' || fail "no wide series"
import sys, numpy as np
z = np.fromfile(sys.argv[1], "<i2")
z[z != -9999] = np.minimum(z[z != -9999].astype(int) * 10, 32000)
z.tofile(sys.argv[1])
PY
"$batch" -q --legend bar --auto-range --nodata-color transparent --map-title Series --scale 2 "$work/series" >/dev/null 2>&1 ||
  fail "series"
alone=$(/usr/bin/python3 -c '
import sys, glob
from PIL import Image
print(max(Image.open(f).size for f in sorted(glob.glob(sys.argv[1] + "/*.img.png"))))' "$work/series")
rm -f "$work/series"/*.img.*
"$batch" -q --legend bar --auto-range --nodata-color transparent --map-title Series --scale 2 --animate apng "$work/series" \
  >/dev/null 2>&1 || fail "series film"
framed=$(/usr/bin/python3 -c '
import sys, glob
from PIL import Image
print(sorted({Image.open(f).size for f in glob.glob(sys.argv[1] + "/*.img.png")}))' "$work/series")
[ "$framed" = "[$alone]" ] || fail "the film's pictures are $framed, not [$alone]"

finish "scaled pictures are their cells' blocks, --dpi is a pHYs chunk, titles leave the map whole"
