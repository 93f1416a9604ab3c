#!/usr/bin/env bash
# The program in a real window: under Xvfb, with real input events (xdotool), Step 1 and
# Step 2 are clicked in a folder of sample grids; the PNGs must appear. A screenshot is kept.
# Then tavrel-batch converts a copy of the same grids; its files must be the window's, byte
# for byte.
# Last, another X client destroys the window without a close request: the program must end as
# a close ends it.
# usage: smoke_test.sh TAVREL TAVREL_BATCH MAKE_SAMPLE_GRIDS OUTPUT_FOLDER DESTROY_WINDOW
# Exits 77 (skipped) where no X server can be started.
set -u
tavrel=$1 batch=$2 make_grids=$3 out=$4 destroy_window=$5
for tool in Xvfb xdotool import xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

display=""
for n in $(seq 91 130); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "SKIP: no free X display number"; exit 77; }

folder=$(mktemp -d)
copy=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$folder" "$copy"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
# The real window on the X server, whatever platform the calling environment names.
export QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.2; done
xdpyinfo >/dev/null 2>&1 || { echo "SKIP: Xvfb did not start"; exit 77; }

"$make_grids" "$folder" 3 || exit 1
cp "$folder"/* "$copy"/
(cd "$folder" && exec "$tavrel") &
tavrel_pid=$!
pids+=($tavrel_pid)

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tavrel$' | head -n 1)
[ -n "$window" ] || { echo "FAIL: the window did not appear"; exit 1; }
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"

# Step 1 at (2, 48) 205 x 25, Step 2 at (2, 78) 205 x 25, in the window's client area.
xdotool mousemove --sync $((X + 100)) $((Y + 60)) click 1
sleep 1
xdotool mousemove --sync $((X + 100)) $((Y + 90)) click 1

for _ in $(seq 240); do
  [ "$(find "$folder" -name '*.img.png' | wc -l)" -eq 3 ] && break
  sleep 0.25
done
sleep 1
import -window root "$out/smoke-window.png"
pngs=$(find "$folder" -name '*.img.png' | wc -l)
colors=$(find "$folder" -name '*.img.colors' | wc -l)
if [ "$pngs" -ne 3 ] || [ "$colors" -ne 3 ]; then
  echo "FAIL: $pngs PNG files and $colors colour tables, not 3 of each"
  exit 1
fi
cp "$folder/terrain_01.img.png" "$out/smoke-terrain_01.img.png"

"$batch" --jobs 2 "$copy" || { echo "FAIL: tavrel-batch exited with $?"; exit 1; }
for f in "$folder"/*.img.png "$folder"/*.img.colors; do
  cmp "$f" "$copy/$(basename "$f")" || { echo "FAIL: tavrel-batch wrote another $(basename "$f")"; exit 1; }
done

"$destroy_window" "$window" || { echo "FAIL: could not destroy the window"; exit 1; }
for _ in $(seq 100); do kill -0 "$tavrel_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$tavrel_pid" 2>/dev/null; then
  echo "FAIL: the program runs on after its window was destroyed"
  exit 1
fi
wait "$tavrel_pid" || { echo "FAIL: the program exited with $? after its window was destroyed"; exit 1; }

echo "OK: 3 grids converted in a real window, the same bytes by tavrel-batch;" \
  "screenshot in $out/smoke-window.png"
