#!/usr/bin/python3
"""Writes a real elevation model as a Tavrel grid: NAME.img (16-bit little-endian) and NAME.doc.

The model is the Jacksboro fault, Tennessee (403 x 344 cells of 3 arc-seconds, 236 to 1076 m),
shipped by Debian's python-matplotlib-data; with --model topobathy, the same package's coarse
topography and bathymetry (120 x 91 cells of some 0.1 degree, -4900 to 2200 m). With --size
COLUMNS ROWS it is resampled bilinearly to that size (1380 1450 for the standard grid), which
keeps it smooth terrain, as real models are, or with --nearest by nearest cell, each cell
repeated in blocks; the extent stays the model's. Benchmarks and tests use it as their
real-terrain case.

usage: real_terrain.py FOLDER NAME [--model jacksboro|topobathy] [--size COLUMNS ROWS [--nearest]]
"""
import argparse
import os
import sys

DATA = "/usr/share/matplotlib/mpl-data/sample_data/"
MODELS = {"jacksboro": "jacksboro_fault_dem.npz", "topobathy": "topobathy.npz"}
TITLES = {"jacksboro": "Jacksboro fault, Tennessee", "topobathy": "Topography and bathymetry"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("name")
    parser.add_argument("--model", choices=sorted(MODELS), default="jacksboro")
    parser.add_argument("--size", nargs=2, type=int, metavar=("COLUMNS", "ROWS"))
    parser.add_argument("--nearest", action="store_true")
    args = parser.parse_args()
    try:
        import numpy as np
    except ImportError:
        sys.exit("real_terrain.py needs numpy (Debian: python3-numpy)")
    model = DATA + MODELS[args.model]
    if not os.path.exists(model):
        sys.exit(f"{model} is missing (Debian: python-matplotlib-data)")

    data = np.load(model)
    if args.model == "jacksboro":
        z = data["elevation"].astype(np.float64)
        # The file's ymin/ymax are swapped; the model's top edge is the larger latitude.
        west, east = float(data["xmin"]), float(data["xmax"])
        south, north = sorted((float(data["ymin"]), float(data["ymax"])))
    else:
        # Rows from south to north: the top row of a grid is the northern one.
        z = data["topo"].astype(np.float64)[::-1]
        west, east = float(data["longitude"].min()), float(data["longitude"].max())
        south, north = float(data["latitude"].min()), float(data["latitude"].max())
    rows, cols = z.shape
    if args.size and args.nearest:
        cols_out, rows_out = args.size
        z = z[np.arange(rows_out) * rows // rows_out][:, np.arange(cols_out) * cols // cols_out]
        rows, cols = rows_out, cols_out
    elif args.size:
        cols_out, rows_out = args.size
        if cols_out < 2 or rows_out < 2:
            sys.exit("the size must be at least 2 x 2")
        # Cell centres of the new grid mapped onto the model's cell centres.
        x = (np.arange(cols_out) + 0.5) * cols / cols_out - 0.5
        y = (np.arange(rows_out) + 0.5) * rows / rows_out - 0.5
        x = np.clip(x, 0, cols - 1)
        y = np.clip(y, 0, rows - 1)
        x0 = np.minimum(np.floor(x).astype(int), cols - 2)
        y0 = np.minimum(np.floor(y).astype(int), rows - 2)
        fx = (x - x0)[None, :]
        fy = (y - y0)[:, None]
        a = z[y0][:, x0]
        b = z[y0][:, x0 + 1]
        c = z[y0 + 1][:, x0]
        d = z[y0 + 1][:, x0 + 1]
        z = (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy
        rows, cols = rows_out, cols_out
    grid = np.rint(z).astype("<i2")

    os.makedirs(args.folder, exist_ok=True)
    stem = os.path.join(args.folder, args.name)
    grid.tofile(stem + ".img")
    lines = [
        f"file title  : {TITLES[args.model]}",
        "data type   : integer",
        "file type   : binary",
        f"columns     : {cols}",
        f"rows        : {rows}",
        "ref. system : lat/long",
        "ref. units  : deg",
        f"min. X      : {west!r}",
        f"max. X      : {east!r}",
        f"min. Y      : {south!r}",
        f"max. Y      : {north!r}",
        f"min. value  : {int(grid.min())}",
        f"max. value  : {int(grid.max())}",
        "value units : m",
        "flag value  : -9999",
    ]
    with open(stem + ".doc", "w", newline="") as doc:
        doc.write("".join(line + "\r\n" for line in lines))


if __name__ == "__main__":
    main()
