"""tavrel-batch --ramp NAME against matplotlib's own table of the map NAME, entry by entry.

A grid of one row holds the values 0 to N - 1, N being the number of entries matplotlib's map
has; painted over that range, value v takes the map at (v + 1) / (N - 1), which is matplotlib's
entry v + 1 (the top value takes the last entry, as every ramp's top does). So every entry but
the first is seen; NAME_r, held to matplotlib's table of NAME reversed, shows the first. (Not to
matplotlib's own NAME_r map, which it samples anew at mirrored positions, a level apart where a
channel falls on half of one: NAME_r is NAME's table run the other way, as --reverse runs it.)
Expected colours are matplotlib's, rounded to bytes by its to_hex.

usage: named_ramps_test.py TAVREL_BATCH
Exits 77 (skipped) without matplotlib or Pillow.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

try:
    import matplotlib
    import matplotlib.colors
    import numpy
    from PIL import Image
except ImportError as missing:
    print("SKIP: %s (python3-matplotlib, python3-pil: scripts/setup)" % missing)
    sys.exit(77)

batch = sys.argv[1]
work = tempfile.mkdtemp()

# The maps --ramp takes, each also as NAME_r.
MAPS = ["viridis", "cividis", "magma", "inferno", "plasma", "gray", "turbo", "RdBu", "RdYlBu",
        "RdYlGn", "Spectral", "coolwarm", "BrBG", "PiYG", "PRGn", "PuOr", "RdGy", "seismic",
        "bwr", "terrain", "gist_earth", "twilight"]


def write_grid(folder, count):
    """A grid of one row, the values 0 to count - 1, with its header."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "ramp.img"), "wb") as f:
        f.write(struct.pack("<%dh" % count, *range(count)))
    with open(os.path.join(folder, "ramp.doc"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in [
            "file format : IDRISI Raster A.1", "file title  : ramp", "data type   : integer",
            "file type   : binary", "columns     : %d" % count, "rows        : 1",
            "min. value  : 0", "max. value  : %d" % (count - 1), "value units : m",
            "flag value  : -9999", "flag def'n  : missing data"]))


failures = []
print("matplotlib", matplotlib.__version__)
for name in MAPS + [m + "_r" for m in MAPS]:
    reversed_map = name.endswith("_r")
    cmap = matplotlib.colormaps[name[:-2] if reversed_map else name]
    count = cmap.N
    folder = os.path.join(work, str(count))
    if not os.path.exists(folder):
        write_grid(folder, count)
    run = subprocess.run([batch, "--quiet", "--ramp", name, "--range", "0,%d" % (count - 1),
                          "--legend", "none", folder], capture_output=True, text=True)
    if run.returncode != 0:
        failures.append("%s: tavrel-batch exited %d: %s" % (name, run.returncode, run.stderr))
        continue
    picture = Image.open(os.path.join(folder, "ramp.img.png")).convert("RGB")
    ours = ["#%02x%02x%02x" % picture.getpixel((v, 0)) for v in range(count)]
    table = cmap(numpy.arange(count))  # matplotlib's entries, by index
    if reversed_map:
        table = table[::-1]
    wanted = [matplotlib.colors.to_hex(table[min(v + 1, count - 1)]) for v in range(count)]
    wrong = [v for v in range(count) if ours[v] != wanted[v]]
    for v in wrong[:5]:
        failures.append("%s: value %d (entry %d of %d): ours %s, matplotlib's %s"
                        % (name, v, min(v + 1, count - 1), count, ours[v], wanted[v]))
    if len(wrong) > 5:
        failures.append("%s: %d more entries differ" % (name, len(wrong) - 5))

shutil.rmtree(work)
for failure in failures:
    print("FAIL:", failure)
if failures:
    sys.exit(1)
print("OK: %d named ramps and their reverses are matplotlib's tables, entry by entry" % len(MAPS))
