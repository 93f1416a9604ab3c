#!/usr/bin/env bash
# The viewer in a real window, under Xvfb with real input events (xdotool): a grid listed after
# Step 1 and Step 2 opens in the viewer on a double click, Page Down goes to the next grid and
# Esc closes it; "Tavrel --view GRID.img" opens the viewer alone (a grid without a picture
# too, with no error box) and ends with it; --help lists --view. A grid whose name and folder
# are not text opens with its picture shown (the screenshot's pixels are the picture's colours).
# usage: viewer_test.sh TAVREL MAKE_SAMPLE_GRIDS TAVREL_BATCH
# Exits 77 (skipped) where no X server can be started.
set -u
tavrel=$1 make_grids=$2 batch=$3
source "$(dirname "$0")/test_lib.sh"

"$tavrel" --help | grep -q -- "--view GRID.img" || fail "--help does not list --view"
"$tavrel" --help | grep -q "user guide is in docs/" || fail "--help does not point to the guide"
message=$("$tavrel" --view 2>&1)
status=$?
[ "$status" -eq 2 ] && [ "$message" = "Tavrel: --view needs the path of a grid (Tavrel --view GRID.img)." ] ||
  fail "--view without a grid: exit $status, '$message'"

for tool in Xvfb xdotool xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
display=""
for n in $(seq 131 170); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "SKIP: no free X display number"; exit 77; }

folder=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$folder"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
export QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.2; done
xdpyinfo >/dev/null 2>&1 || { echo "SKIP: Xvfb did not start"; exit 77; }

"$make_grids" "$folder" 2 || exit 1

# wait_window NAME: the id of the visible window named NAME (a regular expression), or empty.
wait_window() { timeout 20 xdotool search --sync --onlyvisible --name "$1" | head -n 1; }
# gone WINDOW: waits until WINDOW is no longer shown; false when it stays.
gone() {
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.2
  done
  return 1
}

(cd "$folder" && exec "$tavrel") &
tavrel_pid=$!
pids+=($tavrel_pid)
window=$(wait_window '^Tavrel$')
[ -n "$window" ] || { echo "FAIL: the window did not appear"; exit 1; }
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --sync $((X + 100)) $((Y + 60)) click 1  # Step 1
sleep 1
xdotool mousemove --sync $((X + 100)) $((Y + 90)) click 1  # Step 2
for _ in $(seq 240); do
  [ "$(find "$folder" -name '*.img.png' | wc -l)" -eq 2 ] && break
  sleep 0.25
done
first=$(ls "$folder" | grep -m1 -i '\.img$')

# The file list's first line, at (397, 112) of the window and 14 pixels high.
xdotool mousemove --sync $((X + 440)) $((Y + 119)) click --repeat 2 --delay 80 1
viewer=$(wait_window ' - Tavrel$')
if [ -z "$viewer" ]; then
  fail "no viewer after a double click on the list"
else
  title=$(xdotool getwindowname "$viewer")
  case "$title" in
    *.img\ -\ Tavrel) ;;
    *) fail "the viewer is titled '$title'" ;;
  esac
  xdotool windowfocus --sync "$viewer"
  xdotool key Next
  sleep 0.5
  next=$(xdotool getwindowname "$viewer")
  [ "$next" != "$title" ] || fail "Page Down stayed on '$title'"
  xdotool key Escape
  gone ' - Tavrel$' || fail "Esc did not close the viewer"
fi
kill "$tavrel_pid"
wait "$tavrel_pid" 2>/dev/null

# The viewer alone, on a converted grid and on one without a picture.
for grid in "$folder/$first" "$folder/none.img"; do
  "$tavrel" --view "$grid" &
  view_pid=$!
  pids+=($view_pid)
  viewer=$(wait_window "^$(basename "$grid") - Tavrel\$")
  if [ -z "$viewer" ]; then
    fail "Tavrel --view $(basename "$grid") showed no viewer"
    continue
  fi
  xdotool search --onlyvisible --name "^Tavrel$" >/dev/null 2>&1 && fail "--view showed the main window"
  xdotool windowfocus --sync "$viewer"
  xdotool key Escape
  for _ in $(seq 50); do kill -0 "$view_pid" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$view_pid" 2>/dev/null; then
    fail "Tavrel --view runs on after Esc"
  else
    wait "$view_pid" || fail "Tavrel --view exited with $?"
  fi
done

# A grid named caf\xE9.img in a folder d\xE9p, converted with a colour bar.
odd="$folder/d$(printf '\351')p"
mkdir "$odd"
"$make_grids" "$odd" 1 --size 300x200 >/dev/null || exit 1
for ext in img doc; do mv "$odd/terrain_01.$ext" "$odd/caf$(printf '\351').$ext"; done
"$batch" --legend bar "$odd" >/dev/null 2>&1 || fail "tavrel-batch did not convert $odd"
"$tavrel" --view "$odd/caf$(printf '\351').img" &
view_pid=$!
pids+=($view_pid)
viewer=$(wait_window '^caf\\xE9\.img - Tavrel$')
if [ -z "$viewer" ]; then
  fail "Tavrel --view on a name that is not text showed no viewer titled 'caf\xE9.img - Tavrel'"
elif command -v import >/dev/null && /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
  sleep 0.5
  import -window "$viewer" "$folder/shot.png"
  # Most of the window shows the picture's own colours (scaled up, its pixels stay sharp); a
  # note in its place shows none of them.
  /usr/bin/python3 - "$folder/shot.png" "$odd/caf$(printf '\351').img.png" <<'PY' ||
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("RGB")
colours = set(Image.open(sys.argv[2]).convert("RGB").getdata())
pixels = list(shot.getdata())
share = sum(p in colours for p in pixels) / len(pixels)
sys.exit(0 if share > 0.5 else f"{share:.0%} of the window shows the picture's colours")
PY
    fail "the viewer does not show the picture of a grid whose name is not text"
fi
kill "$view_pid" 2>/dev/null

finish "the viewer opened from the list and from the command line, paged and closed"
