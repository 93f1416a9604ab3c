"""tavrel-batch --color-file PALETTE.cpt against GMT's own reading of the palette, cell by cell.

A grid of one row holds a run of values and a no-data cell; tavrel-batch paints it through a
GMT colour palette table and GMT's grdimage paints the same values (the no-data cell as NaN)
through the same file, written out as a raster with -A. Every pixel must agree: first a table of
the forms a palette takes (continuous and discrete slices, B, F and N, names, hexadecimal,
grey, H-S-V and C/M/Y/K colours, the RGB, HSV, hsv and +HSV models, cyclic palettes, comments,
labels, GMT's annotation flags), then palettes GMT's makecpt writes in each of its colour forms,
then every palette GMT installs under /usr/share/gmt/cpt, its values scaled
so that its slices span many whole values. Where a palette has no B or F, values beyond it take
the colour GMT gives its end (GMT's own default there is black or white); without N, no-data
cells take the run's --nodata-color, given as GMT's default grey. A key palette's keys are held
to GMT's colours and the values between them are transparent. A colour "-" (unpainted) is
transparent, and "@T" makes the colour T percent transparent, where GMT's raster keeps the colour
opaque.

usage: gmt_palette_test.py TAVREL_BATCH
Exits 77 (skipped) without GMT, GDAL's Python module or Pillow.
"""
import glob
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

if shutil.which("gmt") is None:
    print("SKIP: GMT is not installed (Debian's gmt: scripts/setup)")
    sys.exit(77)
try:
    import numpy
    from osgeo import gdal
    from PIL import Image
except ImportError as missing:
    print("SKIP: %s (python3-gdal, python3-pil: scripts/setup)" % missing)
    sys.exit(77)
gdal.UseExceptions()

batch = sys.argv[1]
work = tempfile.mkdtemp()  # GMT's commands run there, where they leave their gmt.history
NO_DATA = -9999
GMT_NAN_GREY = "808080"  # GMT's COLOR_NAN, 127.5 grey, as its raster writes it


def gmt_colours(cpt, values):
    """GMT's colour of each value (None: no data) through the palette `cpt`, as (r, g, b)."""
    xyz = os.path.join(work, "v.xyz")
    grid = os.path.join(work, "v.nc")
    image = os.path.join(work, "v.tif")
    with open(xyz, "w") as f:
        for i, v in enumerate(values):
            f.write("%g 0.5 %s\n" % (i + 0.5, "NaN" if v is None else v))
    n = len(values)
    subprocess.run(["gmt", "xyz2grd", xyz, "-R0/%d/0/1" % n, "-I1", "-r", "-G" + grid],
                   check=True, cwd=work)
    if os.path.exists(image):
        os.remove(image)
    run = subprocess.run(["gmt", "grdimage", grid, "-JX%gc/1c" % (n / 10), "-C" + cpt,
                          "-A" + image], capture_output=True, text=True, cwd=work)
    if run.returncode != 0 or not os.path.exists(image):
        raise RuntimeError("GMT did not read %s: %s" % (cpt, run.stderr.strip()))
    data = gdal.Open(image)
    bands = [data.GetRasterBand(b + 1).ReadAsArray() for b in range(data.RasterCount)]
    if len(bands) == 1:  # GMT writes a grey picture as one band
        bands = bands * 3
    if bands[0].shape != (1, n):
        raise RuntimeError("GMT's picture is %s, not 1 x %d" % (bands[0].shape, n))
    return [tuple(int(b[0][i]) for b in bands[:3]) for i in range(n)]


def our_colours(cpt, values, low, high, no_data):
    """tavrel-batch's colour of each value, as (r, g, b, a), painted over low..high."""
    folder = os.path.join(work, "grid")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    cells = [NO_DATA if v is None else v for v in values]
    with open(os.path.join(folder, "p.img"), "wb") as f:
        f.write(struct.pack("<%dh" % len(cells), *cells))
    with open(os.path.join(folder, "p.doc"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in [
            "file format : IDRISI Raster A.1", "file title  : p", "data type   : integer",
            "file type   : binary", "columns     : %d" % len(cells), "rows        : 1",
            "min. value  : %d" % low, "max. value  : %d" % high, "value units : m",
            "flag value  : %d" % NO_DATA, "flag def'n  : missing data"]))
    command = [batch, "--quiet", "--color-file", cpt, "--range", "%d,%d" % (low, high),
               "--legend", "none", "--nodata-color", no_data, folder]
    run = subprocess.run(command, capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError("tavrel-batch exited %d: %s" % (run.returncode, run.stderr.strip()))
    picture = Image.open(os.path.join(folder, "p.img.png")).convert("RGBA")
    return [picture.getpixel((i, 0)) for i in range(len(cells))]


def palette_lines(text):
    """The palette's slices and keys as (z values, has B, has F, has N, keys only); a cyclic
    palette has B and F of its own, itself repeated."""
    zs, keys, slices, background = [], False, False, set()
    for line in text.splitlines():
        words = line.split(";")[0].split()
        if not words:
            continue
        if words[0].startswith("#"):
            if words[:2] == ["#", "CYCLIC"] or words[0] == "#CYCLIC":
                background |= {"B", "F"}
            continue
        if words[0] in ("B", "F", "N"):
            if words[1] != "-":
                background.add(words[0])
            continue
        if len(words) % 2 == 1:
            words = words[:-1]  # an annotation flag
        if len(words) == 2:
            keys = True
            zs.append(float(words[0]))
        else:
            slices = True
            width = (len(words) - 2) // 2
            zs += [float(words[0]), float(words[1 + width])]
    assert not (keys and slices)
    return zs, "B" in background, "F" in background, "N" in background, keys


def scaled(text, factor):
    """The palette with every z value multiplied by `factor`, its colours as written."""
    out = []
    for line in text.splitlines():
        body, semicolon, label = line.partition(";")
        words = body.split()
        if not words or words[0].startswith("#") or words[0] in ("B", "F", "N"):
            out.append(line)
            continue
        flag = [words.pop()] if len(words) % 2 == 1 else []
        width = max(1, (len(words) - 2) // 2)
        at = [0] if len(words) == 2 else [0, 1 + width]
        for i in at:
            words[i] = repr(float(words[i]) * factor)
        out.append("\t".join(words + flag) + (semicolon + label if semicolon else ""))
    return "\n".join(out) + "\n"


failures = []


def check(name, text, values=None, transparent=()):
    """Holds tavrel-batch's picture of `values` (every whole value around the palette's when
    none are given) and a no-data cell to GMT's; `transparent` lists (value, alpha) of ours."""
    cpt = os.path.join(work, "p.cpt")
    with open(cpt, "w") as f:
        f.write(text)
    zs, has_b, has_f, has_n, keys = palette_lines(text)
    if values is None:
        values = list(zs) if keys else list(range(math.floor(min(zs)) - 3,
                                                  math.ceil(max(zs)) + 4))
    values = [int(v) for v in values]
    try:
        # GMT's colours of the values, the palette's ends and no data.
        theirs = gmt_colours(cpt, values + [min(zs), max(zs), None])
        ours = our_colours(cpt, values + [None], min(values), max(values), GMT_NAN_GREY)
    except RuntimeError as error:
        failures.append("%s: %s" % (name, error))
        return
    end_low, end_high = theirs[-3], theirs[-2]
    theirs = theirs[:-3] + theirs[-1:]
    alphas = dict(transparent)
    wrong = 0
    for value, want, got in zip(values + [None], theirs, ours):
        if value is not None and not keys and value < min(zs) and not has_b:
            want = end_low
        if value is not None and not keys and value > max(zs) and not has_f:
            want = end_high
        alpha = alphas.get(value, 255)
        if got[3] == alpha and (alpha == 0 or got[:3] == want):
            continue
        wrong += 1
        if wrong <= 5:
            failures.append("%s: value %s: ours %s, GMT's %s with alpha %d"
                            % (name, "no data" if value is None else value, got, want, alpha))
    if wrong > 5:
        failures.append("%s: %d more values differ" % (name, wrong - 5))


# The forms of a palette, each as GMT reads it.
FORMS = [
    ("continuous R/G/B", "0 10/20/30 100 110/120/130\n100 200/0/0 200 0/100/255\n"),
    ("discrete slices", "0 255/0/0 50 255/0/0\n50 0/0/255 120 0/0/255\n120 0/160/0 200 0/160/0\n"
                        "B 1/2/3\nF 4/5/6\nN 7/8/9\n"),
    ("a jump between slices", "-50 black 0 white\n0 red 80 yellow\nB navy\nF gold\n"),
    ("names in any case", "0 Red 40 darkseagreen3\n40 LightGoldenrod 80 gray40\n"
                          "80 grey77 100 lightred\nN lightslategrey\n"),
    ("hexadecimal and grey", "0 #102030 50 #F0E0d0\n50 128 100 255\nB 0\nF #00FF00\n"),
    ("spaced R G B", "# COLOR_MODEL = RGB\n0 255 0 0 60 0 0 255\n60 0 0 255 90 0 255 0\n"),
    ("H-S-V in an RGB palette", "0 0-1-1 120 240-1-1\nN 0-0-0.75\n"),
    ("hsv blends in HSV", "# COLOR_MODEL = hsv\n0 350-1-1 100 10-0.5-1\n100 magenta 200 red\n"
                          "B 0-0-1\nF 0-0-0\n"),
    ("HSV reads hue, blends RGB", "# COLOR_MODEL = HSV\n0 0 1 1 100 240 1 1\n"),
    ("cyclic", "# CYCLIC\n0 red 60 blue\n60 blue 100 yellow\nB green\nF black\nN white\n",
     list(range(-250, 251, 5))),
    ("+HSV blends in HSV", "# COLOR_MODEL = +HSV\n0 255/0/128 100 180-0.5-1\n"),
    ("C/M/Y/K", "0 0/0/0/100 100 100/0/0/0\n100 0/50/100/20 150 0/0/0/0\n"),
    ("spaced CMYK", "# COLOR_MODEL = CMYK\n0 0 0 0 100 100 100 0 0 0\n"),
    ("comments, labels and flags", "#\n# a title\n#COLOR_MODEL=RGB\n\n0\t255/0/0\t30\t0/0/255\tL"
                                   " ;low\n30 0/0/255 70 0/255/0 U\n# between\n"
                                   "70 0 255 0 99 255 255 0 B ;high\n"),
    ("reals and signs", "-12.5 red +1e1 blue\n10 blue 33.75 green\n"),
    ("keys", "# COLOR_MODEL = RGB\n0 green ;Forest\n1 blue\n2 255/0/0\n7 #FFFF00 ;Sand\n"
             "N white\n"),
]
for name, text, *values in FORMS:
    check(name, text, *values)
# Between keys, ours is transparent.
check("keys and the values between them", "# COLOR_MODEL = RGB\n0 green\n2 blue\n4 red\n",
      [0, 2, 4, 1, 3],
      transparent=[(1, 0), (3, 0)])
# Unpainted and transparent colours: GMT's raster shows them opaque.
check("unpainted slices", "0 - 10 -\n10 red 20 blue\n", list(range(10, 21)))
check("transparency", "0 red@50 10 blue@50\n", [0, 5, 10],
      transparent=[(0, 128), (5, 128), (10, 128)])
check("an unpainted slice is transparent", "0 - 10 -\n10 red 20 blue\n", [0, 5],
      transparent=[(0, 0), (5, 0)])

# Palettes as GMT's makecpt writes them, discrete, continuous and of keys with labels, their
# colours in each of its forms (-F: R/G/B, names, H-S-V, C/M/Y/K, hexadecimal).
made = 0
for form in "rRhcx":
    for name, arguments in [("discrete", ["-Cjet", "-T0/1000/250"]),
                            ("continuous", ["-Cgeo", "-T-500/1500/125", "-Z"]),
                            ("keys", ["-Ccategorical", "-T0/5/1", "-F%s+cA" % form])]:
        run = subprocess.run(["gmt", "makecpt"] + arguments + ["-F" + form] * (name != "keys"),
                             capture_output=True, text=True, check=True, cwd=work)
        check("makecpt %s -F%s" % (name, form), run.stdout)
        made += 1

# Every palette GMT installs, scaled so that its slices span some thousands of whole values.
published = sorted(glob.glob("/usr/share/gmt/cpt/**/*.cpt", recursive=True))
for path in published:
    text = open(path).read()
    zs, _, _, _, keys = palette_lines(text)
    span = max(abs(z) for z in zs) or 1
    factor = 1 if keys else 10 ** round(math.log10(2000 / span))
    check(os.path.relpath(path, "/usr/share/gmt/cpt"), scaled(text, factor) if factor != 1
          else text)

shutil.rmtree(work)
for failure in failures:
    print("FAIL:", failure)
if failures:
    sys.exit(1)
print("OK: %d forms, %d palettes makecpt made and %d published palettes painted as GMT paints "
      "them" % (len(FORMS) + 4, made, len(published)))
