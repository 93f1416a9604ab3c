#!/usr/bin/env bash
# tavrel-batch --auto-range --legend bar --animate: grids of one size whose colour bars differ
# (labels of other widths, a heading of other lines, a grid without a valid sample and so
# without a bar) make pictures of one size and a whole film, read back frame by frame by a
# small APNG reader and by FFmpeg; a folder whose bars agree keeps its files as they were.
# usage: batch_bar_film_test.sh TAVREL_BATCH
set -u
batch=$1
command -v ffmpeg >/dev/null || { echo "SKIP: ffmpeg is not installed (scripts/setup)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"

# grids DIR NAME:LOW:HIGH:UNITS...: 60 x 40 integer grids rising from LOW to HIGH (no valid
# sample when LOW is "none"), each with its header.
grids() {
  python3 - "$@" <<'PY'
import os, struct, sys
folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
for entry in sys.argv[2:]:
    name, low, high, units = entry.split(":")
    w, h = 60, 40
    if low == "none":
        values, low, high = [-9999] * (w * h), "0", "0"
    else:
        values = [int(low) + (int(high) - int(low)) * i // (w * h - 1) for i in range(w * h)]
    with open(os.path.join(folder, name + ".img"), "wb") as f:
        f.write(struct.pack("<%dh" % len(values), *values))
    with open(os.path.join(folder, name + ".doc"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in [
            "file format : IDRISI Raster A.1", "file title  : " + name, "data type   : integer",
            "file type   : binary", "columns     : %d" % w, "rows        : %d" % h,
            "min. value  : " + low, "max. value  : " + high, "value units : " + units,
            "flag value  : -9999", "flag def'n  : missing data"]))
PY
}
# apng_sizes FILE: "frames WxH" of the film, every frame's region checked against its IHDR.
apng_sizes() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
pos, width, height, frames, regions = 8, None, None, None, []
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"IHDR":
        width, height = struct.unpack(">II", body[:8])
    elif kind == b"acTL":
        frames = struct.unpack(">I", body[:4])[0]
    elif kind == b"fcTL":
        regions.append(struct.unpack(">IIII", body[4:20]))
    pos += 12 + length
assert frames == len(regions), (frames, len(regions))
for w, h, x, y in regions:
    assert (w, h, x, y) == (width, height, 0, 0), ("a frame is not the whole picture", w, h, x, y)
print("%d %dx%d" % (frames, width, height))
PY
}
png_size() { python3 -c 'import struct,sys; print("%dx%d" % struct.unpack(">II", open(sys.argv[1],"rb").read()[16:24]))' "$1"; }
raw() {
  local f
  for f in "$@"; do
    ffmpeg -v error -i "$f" -fps_mode passthrough -f rawvideo -pix_fmt rgb24 - || return 1
  done
}

# Ranges whose labels differ in width, units of another length, a grid without units (one line
# less above its bar) and one without a valid sample: one size for all, the widest bar's.
dir=$work/ranges
grids "$dir" t1:0:50:m t2:0:20000:m t3:-5:5:metres t4:100:900: t5:none:0:m
out=$("$batch" --auto-range --legend bar --animate apng "$dir" 2>&1) ||
  fail "the film run failed: $out"
grep -q "film: the frames' colour bars differ in size, so each takes the largest" <<<"$out" ||
  fail "the plan does not tell the frames' size: $out"
film=$dir/ranges.tavrel.apng
grep -q "film '$film' written: 5 frames" <<<"$out" || fail "the film is not written: $out"
sizes=$(for g in t1 t2 t3 t4 t5; do png_size "$dir/$g.img.png"; done | sort -u)
[ "$(wc -l <<<"$sizes")" -eq 1 ] || fail "the pictures differ in size: $sizes"
[ "$(apng_sizes "$film")" = "5 $sizes" ] || fail "the film is '$(apng_sizes "$film")', not 5 $sizes"
probe=$(ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=nb_read_frames,width,height -of csv=p=0 "$film")
[ "$probe" = "${sizes/x/,},5" ] || fail "ffprobe finds '$probe', not ${sizes/x/,},5"
cmp -s <(raw "$film") <(raw "$dir"/t[1-5].img.png) || fail "the frames are not the PNGs"
# Without the film each picture takes its own size: t2's labels are the widest.
alone=$work/alone
grids "$alone" t1:0:50:m t2:0:20000:m
"$batch" --auto-range --legend bar "$alone" >/dev/null 2>&1 || fail "the run without a film failed"
[ "$(png_size "$alone/t1.img.png")" != "$(png_size "$alone/t2.img.png")" ] ||
  fail "the pictures are of one size without a film, so the case tests nothing"
[ "$(png_size "$alone/t2.img.png")" = "$sizes" ] || fail "the film's size is not the widest's"
# Done grids stay done; the settings record names the size they were made at.
grep -q "^colour bar: margin at least" "$dir/t1.img.tavrel" || fail "the record lacks the size"
out=$("$batch" --auto-range --legend bar --animate apng --skip-done "$dir" 2>&1)
grep -q "5 already done" <<<"$out" && grep -q "already done: 5 frames" <<<"$out" ||
  fail "a second run did not find the grids and the film done: $out"

# Bars that agree: no note, no line in the records, the film made as before.
same=$work/same
grids "$same" s1:100:900:m s2:200:800:m
out=$("$batch" --auto-range --legend bar --animate apng "$same" 2>&1) ||
  fail "the agreeing film run failed: $out"
grep -q "colour bars differ" <<<"$out" && fail "bars that agree are told as differing: $out"
grep -q "^colour bar:" "$same/s1.img.tavrel" && fail "a record of bars that agree names a size"
[ "$(apng_sizes "$same/same.tavrel.apng")" = "2 $(png_size "$same/s1.img.png")" ] ||
  fail "the agreeing film is not its pictures' size"

finish "frames with colour bars are of one size"
