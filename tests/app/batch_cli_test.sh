#!/usr/bin/env bash
# tavrel-batch as a user runs it: usage errors, help and version, a clean run without a display,
# a failing grid among good ones, a closed pipe, Ctrl-C, grids of other kinds and the colour
# options, each with its exit code and message.
# usage: batch_cli_test.sh TAVREL_BATCH MAKE_SAMPLE_GRIDS
set -u
batch=$1 make_grids=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"

# expect CODE TEXT ARGS...: runs tavrel-batch ARGS, wants exit CODE and TEXT in its output.
expect() {
  local code=$1 text=$2
  shift 2
  "$batch" "$@" >"$work/out" 2>&1
  local got=$?
  [ "$got" -eq "$code" ] || fail "tavrel-batch $* exited $got, not $code: $(cat "$work/out")"
  grep -qF -- "$text" "$work/out" || fail "tavrel-batch $* did not say '$text': $(cat "$work/out")"
}

mkdir "$work/good" "$work/mixed" "$work/many" "$work/none"
"$make_grids" "$work/good" 2 >/dev/null || exit 1
"$make_grids" "$work/mixed" 2 >/dev/null || exit 1
cp "$work/mixed/terrain_01.doc" "$work/mixed/lost.doc"  # a header without its grid
"$make_grids" "$work/many" 6 >/dev/null || exit 1

expect 2 "tavrel-batch: no FOLDER given"
expect 2 "Try 'tavrel-batch --help'." --jobs 0 "$work/good"
expect 2 "--start-color: 'pink' is not a colour" --start-color pink "$work/good"
expect 2 "--shard: '3/2' is not a slice" --shard 3/2 "$work/good"
expect 0 "Usage: tavrel-batch [options] FOLDER" --help
expect 0 "tavrel-batch " --version
expect 2 "does not exist" "$work/nowhere"
expect 2 "Could not find any .DOC file" "$work/none"
# No display is needed, whatever Qt platform the environment names.
DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM=xcb expect 0 "2 converted, 0 failed" "$work/good"
[ -s "$work/good/terrain_02.img.png" ] || fail "no PNG for terrain_02"
# The program links no Qt; a run that draws what only Qt draws loads its drawing module, which
# needs no display either.
dynamic=$(readelf -d "$batch") || fail "readelf cannot read $batch"
grep -q 'NEEDED.*libQt' <<<"$dynamic" && fail "tavrel-batch links Qt"
DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM=xcb expect 0 "2 converted, 0 failed" \
  --legend bar --title "$(printf 'H\303\266he')" "$work/good"
[ -s "$work/good/terrain_02.img.png" ] || fail "no PNG for terrain_02 with a colour bar"

# loads WHAT ARGS...: a run of ARGS over a copy of the good grids loads Qt and the drawing module
# ("qt") or neither ("none"), as the dynamic loader tells what it loads.
cp -r "$work/good" "$work/loads"
loads() {
  local want=$1 log qt=none
  shift
  log=$(LD_DEBUG=files "$batch" -q "$@" "$work/loads" 2>&1 >/dev/null)
  grep -q 'file=[^ ]*tavrel-draw\.so' <<<"$log" && grep -q 'file=[^ ]*libQt6Gui' <<<"$log" &&
    qt=qt
  grep -q 'file=[^ ]*libQt6' <<<"$log" && [ "$qt" = none ] && qt="Qt without the module"
  [ "$qt" = "$want" ] || fail "tavrel-batch $* loads $qt, not $want"
}
loads none
loads none --title 'Height (m) 1:25,000' --thumbnail 64 --hillshade --compression fast
loads none --legend none --title "$(printf 'H\303\266he')"  # a title without a legend
loads none --hillshade-only --legend bar                      # the shade alone has no legend
loads none --title 'Temperature ({units})'                    # the headers' units are "m"
loads none --gallery --animate apng
loads qt --legend bar
loads qt --legend-file --legend none
loads qt --title "$(printf 'H\303\266he')"
loads qt --animate apng --frame-label '{name}'
# A title's {units} may bring any text of a header's into the classic legend.
sed -i '/^value units/d' "$work/good/terrain_01.doc" "$work/loads/terrain_01.doc"
printf 'value units : \302\260C\r\n' | tee -a "$work/good/terrain_01.doc" >>"$work/loads/terrain_01.doc"
loads qt --title 'Temperature ({units})'
expect 0 "2 converted, 0 failed" --title 'Temperature ({units})' "$work/good"
expect 1 "failed lost.img: cannot read the grid: File not found" "$work/mixed"
grep -qF "2 converted, 1 failed" "$work/out" || fail "no summary: $(cat "$work/out")"

# A reader that quits early (a closed pipe) does not cut the work short.
rm -f "$work"/good/*.png
"$batch" "$work/good" 2>&1 | head -n 1 >/dev/null
code=${PIPESTATUS[0]}
[ "$code" -eq 0 ] || fail "with a closed pipe tavrel-batch exited $code, not 0"
[ "$(ls "$work"/good/*.img.png | wc -l)" -eq 2 ] || fail "with a closed pipe not every PNG was written"

# Ctrl-C after the first grid: the grid in hand finishes, the rest are left, exit 130.
"$batch" --jobs 1 "$work/many" 2>"$work/err" &
pid=$!
for _ in $(seq 600); do grep -q '^\[1/6\]' "$work/err" && break; sleep 0.05; done
kill -INT "$pid"
wait "$pid"
code=$?
[ "$code" -eq 130 ] || fail "Ctrl-C gave exit $code, not 130: $(cat "$work/err")"
grep -q "^Interrupted: [1-5] converted, 0 failed, [1-5] not started" "$work/err" ||
  fail "no interrupted summary: $(cat "$work/err")"
for png in "$work"/many/*.png; do
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' ')" = "89504e470d0a1a0a" ] || fail "$png is cut short"
  tail -c 8 "$png" | od -An -tx1 | grep -q "49 45 4e 44" || fail "$png has no end chunk"
done

# Grids as their headers describe them; a world file that GDAL reads back; a header line that
# cannot hold ends Step 1; an ascii grid with a word among its numbers fails alone.
"$make_grids" "$work/kinds" 1 --size 400x300 --type real --byte-order big \
  --extent 1000,5000,2000,5000 >/dev/null || exit 1
expect 0 "1 converted, 0 failed" "$work/kinds"
if command -v gdalinfo >/dev/null; then
  info=$(gdalinfo "$work/kinds/terrain_01.img.png")
  grep -q "Size is 400, 300" <<<"$info" || fail "gdalinfo size: $info"
  grep -q "Origin = (1000.0*,5000.0*)" <<<"$info" || fail "gdalinfo origin: $info"
  grep -q "Pixel Size = (10.0*,-10.0*)" <<<"$info" || fail "gdalinfo pixel size: $info"
else
  echo "note: gdalinfo is not installed; the world file is checked by the unit tests only"
fi
mkdir "$work/badline"
printf 'columns : 0\r\nmin. value  : 1\r\nmax. value  : 2\r\n' >"$work/badline/a.doc"
expect 2 "a.doc: '0' is not a valid value for columns" "$work/badline"
"$make_grids" "$work/ascii" 1 --size 30x20 --ascii >/dev/null || exit 1
printf '1 2 x 4\n' >"$work/ascii/bad.img"
cp "$work/ascii/terrain_01.doc" "$work/ascii/bad.doc"
expect 1 "failed bad.img: cannot read the grid: 'x' at line 1, column 5 is not a number" "$work/ascii"

# A grid too large to hold whole (6000 x 6000) is painted and encoded a band at a time.
mkdir "$work/big"
head -c $((6000 * 6000 * 2)) /dev/zero >"$work/big/big.img"
printf 'columns : 6000\r\nrows : 6000\r\nmin. value  : -5\r\nmax. value  : 10\r\n' >"$work/big/big.doc"
expect 0 "1 converted, 0 failed" "$work/big"
[ "$(head -c 24 "$work/big/big.img.png" | tail -c 8 | od -An -tx1 | tr -d ' \n')" = "0000177000001770" ] ||
  fail "the large grid's PNG is not 6000 x 6000"

# Colour options: a named ramp with transparent no data gives an RGBA PNG; a colour file that
# does not parse is named with its line and nothing is written; percentile ranges agree across
# slices.
expect 0 "ramp viridis, no data transparent" --ramp viridis --nodata-color transparent \
  --title 'Height ({units})' "$work/kinds"
[ "$(head -c 26 "$work/kinds/terrain_01.img.png" | tail -c 1 | od -An -tu1 | tr -d ' ')" = 6 ] ||
  fail "the transparent PNG is not RGBA"
printf '0 0 0 0\n50%% 0 0 bright\n' >"$work/colors.txt"
rm -f "$work"/good/*.png
expect 2 "the colour file '$work/colors.txt', line 2: 'bright' is not a blue value" \
  --color-file "$work/colors.txt" "$work/good"
[ -z "$(ls "$work"/good/*.png 2>/dev/null)" ] || fail "a bad colour file still wrote PNGs"
# A colour file's nv entry wins over --nodata-color, and the first line says so.
printf '0 red\n100 blue\nnv 0 0 0 0\n' >"$work/nv.txt"
expect 0 "no data transparent (the colour file's nv; --nodata-color 00FF00 is not used)" \
  --color-file "$work/nv.txt" --nodata-color 00FF00 "$work/good"
# A QGIS colour map file paints in the mode its INTERPOLATION line gives, unless the command
# line chooses one; the colours as read off the file.
printf '# QGIS Generated Color Map Export File\nINTERPOLATION:DISCRETE\n100,215,25,28,255,<= 100\n200,253,174,97,255,100 - 200\ninf,43,131,186,255,> 200\n' \
  >"$work/qgis.txt"
expect 0 "colours of '$work/qgis.txt' (discrete)" --color-file "$work/qgis.txt" --range 0,300 \
  "$work/good"
for line in "0 = #D7191C" "100 = #D7191C" "101 = #FDAE61" "200 = #FDAE61" "201 = #2B83BA" \
  "300 = #2B83BA"; do
  grep -qxF "$line"$'\r' "$work/good/terrain_01.img.colors" || fail "discrete: no line '$line'"
done
# QGIS gives every entry an alpha: only one below 255 makes the pictures RGBA.
[ "$(head -c 26 "$work/good/terrain_01.img.png" | tail -c 1 | od -An -tu1 | tr -d ' ')" = 2 ] ||
  fail "the opaque QGIS colour file gave an RGBA PNG"
expect 0 "colours of '$work/qgis.txt' (nearest)" --color-file "$work/qgis.txt" --nearest \
  --range 0,300 "$work/good"
grep -qxF "160 = #FDAE61"$'\r' "$work/good/terrain_01.img.colors" || fail "nearest: 160 is not 200's"
rm -f "$work"/good/*.img.*
expect 2 "--range and --percentile exclude each other" --range 1,2 --percentile 2,98 "$work/good"
ranges=$(for k in 1 2 3; do
  "$batch" --percentile 2,98 --shard "$k/3" "$work/many" 2>&1 | head -n 1 | grep -o 'common range [-0-9]* to [-0-9]*'
done | sort -u)
[ "$(wc -l <<<"$ranges")" -eq 1 ] || fail "slices found different percentile ranges: $ranges"

# Encoding modes: the same pixels as the default encode, as GDAL reads them; a thumbnail beside
# each PNG; bad modes and sizes refused.
mkdir "$work/modes"
"$make_grids" "$work/modes" 1 --size 300x200 >/dev/null || exit 1
expect 2 "--compression: 'best' is not a mode; choose default, fast or small" \
  --compression best "$work/modes"
expect 2 "--thumbnail: '8' is not a size from 16 to 4096 pixels" --thumbnail 8 "$work/modes"
if command -v gdalinfo >/dev/null; then
  sums=$(for mode in default fast small; do
    "$batch" --quiet --compression "$mode" --thumbnail 64 --nodata-color transparent "$work/modes" ||
      fail "--compression $mode failed"
    gdalinfo -checksum "$work/modes/terrain_01.img.png" | grep Checksum | tr '\n' ' '
    echo
  done | sort -u)
  [ "$(wc -l <<<"$sums")" -eq 1 ] || fail "the modes' pixels differ as GDAL reads them: $sums"
  grep -q "Size is 64, 43" <<<"$(gdalinfo "$work/modes/terrain_01.img.thumb.png")" ||
    fail "the thumbnail is not 64 x 43"
fi

# Legends: a colour bar right of the map leaves the map's pixels and world file those of
# --legend none (as GDAL reads them); the bar alone is as tall as the picture; a changed legend
# redoes the grid; a log stretch refuses a range that reaches zero.
mkdir "$work/legend"
"$make_grids" "$work/legend" 1 --size 300x400 --extent 0,3000,0,4000 >/dev/null || exit 1
grid="$work/legend/terrain_01.img"
expect 0 "1 converted" --legend none "$work/legend"
cp "$grid.png" "$work/none.png"
cp "$grid.pgw" "$work/none.pgw"
expect 0 "colour bar, legend files" --legend bar --legend-file --title 'Height ({units})' \
  "$work/legend"
cmp -s "$grid.pgw" "$work/none.pgw" || fail "the bar changed the world file"
grep -qx "legend: bar" "$grid.tavrel" || fail "the settings record does not name the bar"
[ -s "$grid.legend.png" ] || fail "no NAME.img.legend.png"
expect 0 "1 already done" --skip-done --legend bar --legend-file --title 'Height ({units})' \
  "$work/legend"
expect 0 "0 already done" --skip-done --legend none "$work/legend"
[ -e "$grid.legend.png" ] && fail "the legend file of an earlier run is left"
expect 0 "1 converted" --legend bar --legend-file --title 'Height ({units})' "$work/legend"
if command -v gdalinfo >/dev/null && command -v gdal_translate >/dev/null; then
  size=$(gdalinfo "$grid.png" | grep -o 'Size is [0-9]*, [0-9]*')
  [[ "$size" =~ ^Size\ is\ ([0-9]+),\ 400$ ]] && [ "${BASH_REMATCH[1]}" -gt 300 ] ||
    fail "the picture with the bar is $size"
  grep -q "Size is [0-9]*, 400" <<<"$(gdalinfo "$grid.legend.png")" ||
    fail "the legend file is not as tall as the picture"
  gdal_translate -q -of PNG -srcwin 0 0 300 400 "$grid.png" "$work/map.png" ||
    fail "gdal_translate failed"
  map=$(gdalinfo -checksum "$work/map.png" | grep Checksum)
  none=$(gdalinfo -checksum "$work/none.png" | grep Checksum)
  [ "$map" = "$none" ] || fail "the map's pixels differ from --legend none's: $map / $none"
fi
expect 2 "The log stretch needs a range above zero; the range is 0 to 100" \
  --stretch log --range 0,100 "$work/legend"
expect 0 "log stretch" --stretch log --legend bar "$work/legend"
grep -qx "stretch: log" "$grid.tavrel" || fail "the settings record does not name the stretch"

# Shaded relief: the plan line names it, the record holds it, a changed shade redoes the grid.
expect 0 "hillshade multidirectional (horn)" --hillshade --shade-style multidirectional \
  "$work/legend"
grep -q "^hillshade: multidirectional horn, azimuth 315, altitude 45, z-factor 1, scale 1," \
  "$grid.tavrel" || fail "the settings record does not name the shade"
expect 0 "1 already done" --skip-done --hillshade --shade-style multidirectional "$work/legend"
expect 0 "0 already done" --skip-done --hillshade --shade-style multidirectional --z-factor 3 \
  "$work/legend"
expect 0 "the hillshade alone" --hillshade-only "$work/legend"
# The shade alone carries no legend, whatever the legend asked for: its plan line and its record
# say so, and a colour bar never drawn needs no Qt (the program alone, without its drawing
# module beside it, makes it).
mkdir "$work/alone"
cp "$batch" "$work/alone/tavrel-batch"
for legend in classic bar none; do
  "$work/alone/tavrel-batch" --hillshade-only --legend "$legend" "$work/legend" >"$work/out" 2>&1 ||
    fail "--hillshade-only --legend $legend without the drawing module: $(cat "$work/out")"
  grep -q ", no legend, 1 job$" "$work/out" && ! grep -q "colour bar" "$work/out" ||
    fail "--hillshade-only --legend $legend: the plan line does not say no legend: $(cat "$work/out")"
  grep -qx "legend: none" "$grid.tavrel" || fail "--hillshade-only --legend $legend: the record"
done
expect 2 "--azimuth needs --hillshade" --azimuth 90 "$work/legend"

finish "tavrel-batch exit codes and messages"
