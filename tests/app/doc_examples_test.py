#!/usr/bin/python3
"""Runs every example of the README and the guide that a user would type: each fenced block of
README.md and docs/*.md whose first line starts with `tavrel-batch` is run as it stands, by bash,
in a folder of its own, and must end with exit status 0. A block marked ```text (a file's
contents, a synopsis, a program's output) is shown, not run. The README must also keep its two
set-up commands, and CI (.ci/run) must call the test command it names.

The examples name their inputs by the folders and files below, relative to where they are run;
the test makes each of them with make_sample_grids (small grids, so that the whole test takes
seconds) in a fresh copy for every block. An example that names anything else fails, which
keeps the pages to the convention:

  grids/          three integer sample grids with a map extent
  series/         six sample grids of one size: a time series, for films and galleries
  dem/            two elevation models with an extent in metres, for shaded relief
  reals/          two real (32-bit float) grids
  classes/        two byte grids, for class maps
  archive/        folders of grids at several depths: 2019/jan, 2019/feb and 2020
  tiffs/          two GeoTIFFs, north up in UTM metres (made by gdal_translate from sample grids)
  sst.nc          a NetCDF time series: the variable sst at four days (made by GDAL's Python binding)
  relief.txt      a gdaldem colour file (by percent of the range), as docs/colours.md shows it
  landcover.txt   a QGIS colour map file in DISCRETE mode, with labels

usage: doc_examples_test.py TAVREL_BATCH MAKE_SAMPLE_GRIDS SOURCE_DIR
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

RELIEF = """\
0% 38 115 0
50% 205 170 102
100% 255 255 255
nv 255 255 255 0
"""

LANDCOVER = """\
# QGIS Generated Color Map Export File
INTERPOLATION:DISCRETE
50,30,80,200,255,Water
120,0,120,0,255,Forest
200,230,200,90,255,Fields
inf,160,160,160,255,Rock
"""


def fenced_blocks(page, with_text=True):
    """(line number, text) of each fenced block of the page; ```text ones only when with_text."""
    blocks, block, start, fence, shown = [], None, 0, None, False
    for number, line in enumerate(page.read_text(encoding="utf-8").splitlines(), 1):
        stripped = line.strip()
        if block is None:
            if stripped.startswith("```") or stripped.startswith("~~~"):
                fence, block, start = stripped[:3], [], number + 1
                shown = stripped[3:].strip() == "text"
        elif stripped.startswith(fence):
            if with_text or not shown:
                blocks.append((start, "\n".join(block) + "\n"))
            block = None
        else:
            block.append(line)
    return blocks


def example_blocks(page):
    """(line number, text) of each block of the page to run: fenced, not ```text, its first line
    starting with tavrel-batch."""
    return [(line, text) for line, text in fenced_blocks(page, with_text=False)
            if text.lstrip().startswith("tavrel-batch")]


def setup_commands_failures(source):
    """What is wrong with the README's set-up commands and CI's call of the test command."""
    readme = source / "README.md"
    shown = [line.split("#")[0].strip() for _, block in fenced_blocks(readme) for line in
             block.splitlines()]
    wrong = [f"the README shows no '{command}' line" for command in ("bash scripts/run",
                                                                     "bash scripts/test")
             if command not in shown]
    ci = [line.strip() for line in (source / ".ci" / "run").read_text().splitlines()]
    if "bash scripts/test" not in ci:
        wrong.append(".ci/run does not call 'bash scripts/test'")
    return wrong


def make_samples(make_grids, where):
    def grids(folder, count, *options):
        subprocess.run([make_grids, str(where / folder), str(count), *options], check=True,
                       stdout=subprocess.DEVNULL)

    grids("grids", 3, "--size", "200x150", "--extent", "0,2000,0,1500")
    grids("series", 6, "--size", "160x120")
    grids("dem", 2, "--size", "200x150", "--extent", "500000,504000,4100000,4103000")
    grids("reals", 2, "--size", "160x120", "--type", "real")
    grids("classes", 2, "--size", "160x120", "--type", "byte")
    for folder, count in (("archive/2019/jan", 2), ("archive/2019/feb", 2), ("archive/2020", 3)):
        grids(folder, count, "--size", "120x90")
    (where / "relief.txt").write_text(RELIEF)
    (where / "landcover.txt").write_text(LANDCOVER)
    # GeoTIFFs: GDAL reads a sample grid as an RST pair (.rst beside its .rdc header).
    if shutil.which("gdal_translate"):
        grids("rst", 2, "--size", "160x120", "--extent", "0,1600,0,1200")
        (where / "tiffs").mkdir()
        for doc in sorted((where / "rst").glob("*.doc")):
            stem = doc.with_suffix("")
            shutil.copy(stem.with_suffix(".img"), stem.with_suffix(".rst"))
            shutil.copy(doc, stem.with_suffix(".rdc"))
            subprocess.run(["gdal_translate", "-q", "-of", "GTiff", "-a_srs", "EPSG:32617",
                            "-a_ullr", "500000", "4103000", "504000", "4100000",
                            str(stem.with_suffix(".rst")),
                            str(where / "tiffs" / (stem.name + ".tif"))], check=True)
        shutil.rmtree(where / "rst")
    try:
        write_netcdf_series(where / "sst.nc")
    except ImportError as missing:
        print(f"note: sst.nc is not made ({missing}): its examples fail")


def write_netcdf_series(path, steps=4, rows=100, columns=200):
    """A CF NetCDF file of a variable `sst` (degC) at `steps` days on a grid of half degrees."""
    import numpy as np
    from osgeo import gdal

    gdal.UseExceptions()
    dataset = gdal.GetDriverByName("netCDF").CreateMultiDimensional(str(path))
    root = dataset.GetRootGroup()
    real = gdal.ExtendedDataType.Create(gdal.GDT_Float64)
    text = gdal.ExtendedDataType.CreateString()

    def axis(name, kind, values, **attributes):
        dimension = root.CreateDimension(name, kind, None, len(values))
        variable = root.CreateMDArray(name, [dimension], real)
        for key, value in attributes.items():
            variable.CreateAttribute(key, [], text).Write(value)
        variable.Write(np.asarray(values, dtype=np.float64))
        return dimension

    time = axis("time", "TEMPORAL", [0, 1, 2, 3][:steps], units="days since 2024-06-01",
                calendar="standard")
    lat = axis("lat", "HORIZONTAL_Y", np.linspace(59.75, 59.75 - 0.5 * (rows - 1), rows),
               standard_name="latitude", units="degrees_north")
    lon = axis("lon", "HORIZONTAL_X", np.linspace(0.25, 0.25 + 0.5 * (columns - 1), columns),
               standard_name="longitude", units="degrees_east")
    sst = root.CreateMDArray("sst", [time, lat, lon], gdal.ExtendedDataType.Create(gdal.GDT_Float32))
    sst.CreateAttribute("units", [], text).Write("degC")
    sst.SetNoDataValueDouble(-999)
    k, j, i = np.mgrid[0:steps, 0:rows, 0:columns]
    sst.Write((8 + k * 0.5 + i * 0.1 - j * 0.15).astype(np.float32))
    dataset = None


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.splitlines()[-1])
    batch, make_grids, source = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3])
    pages = [source / "README.md"] + sorted((source / "docs").glob("*.md"))
    work = pathlib.Path(tempfile.mkdtemp())
    failures, count = 0, 0
    for wrong in setup_commands_failures(source):
        print(f"FAIL: {wrong}")
        failures += 1
    try:
        # The program as a user's PATH finds it.
        (work / "bin").mkdir()
        os.symlink(os.path.realpath(batch), work / "bin" / "tavrel-batch")
        env = dict(os.environ, PATH=f"{work / 'bin'}:{os.environ['PATH']}")
        samples = work / "samples"
        samples.mkdir()
        make_samples(make_grids, samples)
        for page in pages:
            for line, text in example_blocks(page):
                count += 1
                where = f"{page.relative_to(source)}:{line}"
                run_in = work / f"example{count}"
                shutil.copytree(samples, run_in, symlinks=True)
                done = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", text], cwd=run_in,
                                      env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                      text=True, errors="replace", timeout=120)
                if done.returncode != 0:
                    failures += 1
                    print(f"FAIL: {where}: exit {done.returncode}\n{text}{done.stderr[-2000:]}")
                else:
                    print(f"ok: {where}: {text.splitlines()[0]}")
                shutil.rmtree(run_in)
    finally:
        shutil.rmtree(work)
    if count < 10:
        print(f"FAIL: only {count} examples found in the README and docs/")
        failures += 1
    if failures:
        sys.exit(1)
    print(f"OK: {count} examples ran")


if __name__ == "__main__":
    main()
