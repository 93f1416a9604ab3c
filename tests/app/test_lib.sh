# What the shell tests share. Sourced, not run.

# fail TEXT...: reports a failure and lets the test go on to its other cases.
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# finish TEXT: says OK with TEXT when nothing failed; the test's exit status.
finish() {
  [ "$failures" -eq 0 ] && echo "OK: $*"
  [ "$failures" -eq 0 ]
}

# raw FILE...: the files' pictures (every frame of each) as RGB bytes, one after the other,
# decoded by FFmpeg.
raw() {
  local f
  for f in "$@"; do
    ffmpeg -v error -i "$f" -fps_mode passthrough -f rawvideo -pix_fmt rgb24 - || return 1
  done
}

# frames_near MOVIE WxH COUNT RAW: MOVIE's frames, cut to WxH from their upper left corner, are
# COUNT frames each within 35 dB PSNR of RAW's (rgb24 frames of WxH, one after the other);
# prints why not and fails otherwise.
frames_near() {
  local movie=$1 size=$2 count=$3 expected=$4 scratch low
  scratch=$(mktemp -d)
  ffmpeg -v error -i "$movie" -vf "format=rgb24,crop=${size%x*}:${size#*x}:0:0" -f rawvideo - \
    >"$scratch/movie.raw" &&
    ffmpeg -v error -f rawvideo -pix_fmt rgb24 -s "$size" -i "$scratch/movie.raw" -f rawvideo \
      -pix_fmt rgb24 -s "$size" -i "$expected" \
      -lavfi "[0:v][1:v]psnr=stats_file=$scratch/psnr.txt" -f null - || {
    echo "no PSNR"
    rm -rf "$scratch"
    return 1
  }
  low=$(awk '{sub("psnr_avg:", "", $6); if ($6 < 35) print $1}' "$scratch/psnr.txt")
  if [ "$(wc -l <"$scratch/psnr.txt")" -ne "$count" ] || [ -n "$low" ]; then
    echo "frames below 35 dB or missing: $(cat "$scratch/psnr.txt")"
    rm -rf "$scratch"
    return 1
  fi
  rm -rf "$scratch"
}

# need_gdal TOOL: skips the test unless GDAL's TOOL (gdal-bin) and Python's numpy and GDAL binding
# are installed; sets $python to the Python that has them.
need_gdal() {
  python=/usr/bin/python3
  command -v "$1" >/dev/null || { echo "SKIP: no $1 (gdal-bin)"; exit 77; }
  "$python" -c 'import numpy; from osgeo import gdal' 2>/dev/null ||
    { echo "SKIP: no numpy or osgeo.gdal (python3-numpy, python3-gdal)"; exit 77; }
}
