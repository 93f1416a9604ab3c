"""tavrel-batch --gallery's pages in a real headless Chromium, from file:// and over HTTP.

Checks what a user sees: no console error and no request beyond the page's own files, every
thumbnail loaded and of the map alone (its size the map's, not the picture's with its bar), the
filter, the statuses, the colour bar against the folder's colour table file, its ticks, title and
units, links between the folders' pages and to the folder's films, names shown as text, the
picture smoothed below 100 % and sharp above, and the value under the cursor with its units at a
table of cells against the grid's bytes and header read here with struct (numpy for the shortest
digits of a 32-bit real), and of GeoTIFFs against GDAL's reading of them. One browser serves every check.

usage: gallery_browser_test.py TAVREL_BATCH MAKE_SAMPLE_GRIDS WORK_FOLDER
"""
import functools
import http.server
import math
import os
import re
import struct
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request

import numpy
from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

batch, make_grids, work = sys.argv[1:4]
failures = []
HOSTILE = "<img src=x onerror=alert(1)>"
HOSTILE_FOLDER = "<svg onload=alert(2)> & 'q' \"r\""


def fail(text):
    print("FAIL: " + text)
    failures.append(text)


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True)


# --- the folders -------------------------------------------------------------------------
# name: (make_sample_grids arguments, how the grid's bytes read: struct code or "ascii")
FOLDERS = {
    "std": (["2", "--size", "120x90", "--extent", "500000,500120,4100000,4100090"], "<h"),
    "reals": (["1", "--size", "60x40", "--type", "real",
               "--extent", "0.5,3.5,-1,1"], "<f"),
    "bytes": (["1", "--size", "50x30", "--type", "byte"], "<B"),
    "big": (["1", "--size", "40x30", "--byte-order", "big"], ">h"),
    "asc": (["1", "--size", "30x20", "--ascii"], "ascii"),
    HOSTILE_FOLDER: (["1", "--size", "20x10"], "<h"),
}
for name, (args, _) in FOLDERS.items():
    made = run(make_grids, os.path.join(work, name), *args)
    if made.returncode != 0:
        sys.exit("cannot make the sample grids: " + made.stderr)
hostile = os.path.join(work, "std", HOSTILE + ".img")
os.link(os.path.join(work, "std", "terrain_01.img"), hostile)
with open(os.path.join(work, "std", "terrain_01.doc"), "rb") as header, \
        open(os.path.join(work, "std", HOSTILE + ".doc"), "wb") as copy:
    copy.write(header.read())
# An ascii grid with a word where a number should be: it fails with a message.
with open(os.path.join(work, "std", "broken.img"), "wb") as broken:
    broken.write(b"1 2 x 4\n")
with open(os.path.join(work, "asc", "terrain_01.doc"), "rb") as header, \
        open(os.path.join(work, "std", "broken.doc"), "wb") as copy:
    copy.write(header.read())

folders = [os.path.join(work, name) for name in FOLDERS]
converted = run(batch, "-q", "--gallery", "--legend", "bar", *folders)
if converted.returncode != 1:  # the broken grid fails
    fail("tavrel-batch --gallery: exit %d: %s" % (converted.returncode, converted.stderr))

# A folder with films, a range given and a title that holds the units, in a run of its own.
FILM_FOLDER = os.path.join(work, "films")
made = run(make_grids, FILM_FOLDER, "2", "--size", "300x200")
if made.returncode != 0:
    sys.exit("cannot make the sample grids: " + made.stderr)
FILMS = ["films.tavrel.apng", "films.tavrel.webm"]
converted = run(batch, "-q", "--gallery", "--legend", "bar", "--range", "232,1398",
                "--title", "Elevation ({units})", "--animate", "apng", "--animate", "webm",
                FILM_FOLDER)
if converted.returncode != 0:
    fail("tavrel-batch --gallery --animate: exit %d: %s" % (converted.returncode, converted.stderr))


# A folder of GeoTIFFs written by GDAL, in a run of its own: name -> (the values as GDAL reads
# them, the geotransform, whether they are float32); cell (3, 4) holds no data.
RASTERS = {}
try:
    from osgeo import gdal
    gdal.UseExceptions()
    os.mkdir(os.path.join(work, "tifs"))
    for name, gdal_type, dtype in [("dem.tif", gdal.GDT_Int16, numpy.int16),
                                   ("sst.tif", gdal.GDT_Float32, numpy.float32)]:
        y, x = numpy.mgrid[0:30, 0:50]
        values = (x * 17 - y * 5 + 300 + (x * 0.37 if dtype == numpy.float32 else 0)).astype(dtype)
        values[4, 3] = numpy.nan if dtype == numpy.float32 else -9999
        transform = (500000.0, 30.0, 0, 4100000.0, 0, -30.0)
        ds = gdal.GetDriverByName("GTiff").Create(os.path.join(work, "tifs", name), 50, 30, 1,
                                                  gdal_type)
        ds.SetGeoTransform(transform)
        ds.GetRasterBand(1).SetNoDataValue(float("nan") if dtype == numpy.float32 else -9999)
        ds.GetRasterBand(1).WriteArray(values)
        ds = None
        ds = gdal.Open(os.path.join(work, "tifs", name))
        RASTERS[name] = (ds.GetRasterBand(1).ReadAsArray(), transform, dtype == numpy.float32)
        ds = None
    converted = run(batch, "-q", "--gallery", "--legend", "bar", "--include", "*.tif",
                    os.path.join(work, "tifs"))
    if converted.returncode != 0:
        fail("tavrel-batch --gallery on GeoTIFFs: exit %d: %s" % (converted.returncode,
                                                                  converted.stderr))
except ImportError:
    print("note: no osgeo.gdal (python3-gdal): the GeoTIFF folder is left out")


def header_of(path):
    keys = {}
    with open(path, encoding="latin-1") as text:
        for line in text:
            key, _, value = line.partition(":")
            keys[key.strip()] = value.strip()
    return keys


def shortest_real(value, single):
    """The program's value text: fixed notation of the shortest digits from 1e-6 up to 1e15."""
    number = numpy.float32(value) if single else numpy.float64(value)
    return numpy.format_float_positional(number, unique=True, trim="-")


def expected_text(folder, name, code, column, row, picture_width):
    """What the viewer shows at cell (column, row) of a grid, read from its own bytes."""
    keys = header_of(os.path.join(folder, name[:-4] + ".doc"))
    width, height = int(keys["columns"]), int(keys["rows"])
    if column >= width:
        return ""  # the colour bar's margin
    flag = float(keys["flag value"])
    units = " " + keys["value units"] if keys.get("value units") else ""
    text = "column %d, row %d" % (column, row)
    if "min. X" in keys:
        min_x, max_x = float(keys["min. X"]), float(keys["max. X"])
        min_y, max_y = float(keys["min. Y"]), float(keys["max. Y"])
        cell_x, cell_y = (max_x - min_x) / width, (max_y - min_y) / height
        decimals = 2
        while decimals < 12 and 10.0 ** -decimals > min(cell_x, cell_y) / 2 * (1 + 1e-9):
            decimals += 1
        text += " | X %.*f, Y %.*f" % (decimals, min_x + (column + 0.5) * cell_x,
                                       decimals, max_y - (row + 0.5) * cell_y)
    k = row * width + column
    with open(os.path.join(folder, name), "rb") as grid:
        data = grid.read()
    if code == "ascii":
        value = float(data.split()[k])
        return text + " | " + ("no data" if value == flag else shortest_real(value, False) + units)
    size = struct.calcsize(code)
    (value,) = struct.unpack_from(code, data, k * size)
    if code.endswith("f"):
        none = math.isnan(value) or numpy.float32(value) == numpy.float32(flag)
        return text + " | " + ("no data" if none else shortest_real(value, True) + units)
    return text + " | " + ("no data" if value == flag else str(value) + units)


def cells_to_check(folder, name, code):
    """Corners, the centre, the first cell without data, a cell of the colour bar's margin."""
    keys = header_of(os.path.join(folder, name[:-4] + ".doc"))
    width, height = int(keys["columns"]), int(keys["rows"])
    cells = [(0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1),
             (width // 2, height // 2), (width + 3, height // 2)]
    for row in range(height):
        for column in range(width):
            if "no data" in expected_text(folder, name, code, column, row, 0):
                return cells + [(column, row)]
    return cells


# --- the browser -------------------------------------------------------------------------
options = Options()
for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1200,900",
                 "--disable-dev-shm-usage", "--allow-file-access-from-files=false"]:
    options.add_argument(argument)
options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
try:
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
except WebDriverException as error:
    print("SKIP: Chromium does not start: %s" % error.msg)
    sys.exit(77)
driver.set_page_load_timeout(60)
wait = WebDriverWait(driver, 20)


def console_errors():
    # The test's own reading of the colour bar's pixels draws a hint on reading canvases.
    return [entry["message"] for entry in driver.get_log("browser")
            if entry["level"] in ("SEVERE", "WARNING") and "willReadFrequently" not in entry["message"]]


def foreign_requests(base):
    names = driver.execute_script(
        "return performance.getEntriesByType('resource').map(e => e.name)"
        ".concat([location.href]);")
    return [n for n in names if not n.startswith(base)]


def open_page(url):
    driver.get(url)
    wait.until(lambda d: d.execute_script("return document.querySelectorAll('.card').length"))


def check_folder(base, name, code):
    folder = os.path.join(work, name)
    where = base + " " + name
    open_page(base + "/" + urllib.parse.quote(name) + "/tavrel.html")
    title = driver.find_element(By.TAG_NAME, "h1").text
    if title != folder:
        fail("%s: the page's title %r" % (where, title))
    if driver.execute_script("return document.querySelectorAll('svg, [onload], [onerror]').length"):
        fail("%s: a name became an element of the page" % where)
    grids = sorted(n for n in os.listdir(folder) if n.endswith(".img"))
    names = driver.execute_script(
        "return [...document.querySelectorAll('.card .name')].map(e => e.textContent)")
    if names != grids:
        fail("%s: the cards %r, not the grids %r" % (where, names, grids))
    # Every thumbnail loads, brought into view first: they load lazily.
    for img in driver.find_elements(By.CSS_SELECTOR, ".card img"):
        driver.execute_script("arguments[0].scrollIntoView()", img)
    ok = wait.until(lambda d: d.execute_script(
        "return [...document.querySelectorAll('.card img')].every(i => i.complete)"))
    broken = driver.execute_script(
        "return [...document.querySelectorAll('.card img')].filter(i => i.naturalWidth == 0)"
        ".map(i => i.src)")
    if not ok or broken:
        fail("%s: thumbnails not loaded: %r" % (where, broken))
    # Each thumbnail is of the map alone: as large as the map (none is larger than 240 pixels,
    # and a thumbnail is never enlarged), not as the picture with its bar's margin.
    sizes = driver.execute_script(
        "return [...document.querySelectorAll('.card img')].map(i => [i.naturalWidth, i.naturalHeight])")
    maps = []
    for grid in grids:
        if grid == "broken.img":
            continue
        keys = header_of(os.path.join(folder, grid[:-4] + ".doc"))
        maps.append([int(keys["columns"]), int(keys["rows"])])
    if sizes != maps:
        fail("%s: thumbnails of %r, the maps are %r" % (where, sizes, maps))
    # The bar's heading: the units alone, as the pictures' bar has them without a title.
    heading = driver.execute_script(
        "const h = document.getElementById('barheading'); return h ? h.textContent : null")
    if heading != "m":
        fail("%s: the bar's heading %r, not the units 'm'" % (where, heading))
    statuses = driver.execute_script(
        "return [...document.querySelectorAll('.card')].map(c => c.dataset.status)")
    want = ["failed" if n == "broken.img" else "converted" for n in grids]
    if statuses != want:
        fail("%s: statuses %r, not %r" % (where, statuses, want))
    # The colour bar runs from the colour of the range's first value to its last's, as the
    # colour table file beside every grid has them.
    with open(os.path.join(folder, grids[0] + ".colors")) as colors:
        entries = [line.split("=")[1].strip() for line in colors if "=" in line]
    ends = driver.execute_script(
        "const c = document.getElementById('colorbar'); const x = c.getContext('2d');"
        "const hex = d => '#' + [...d.slice(0, 3)].map(v => v.toString(16).padStart(2, '0'))"
        ".join('').toUpperCase();"
        "return [hex(x.getImageData(0, 0, 1, 1).data), hex(x.getImageData(c.width - 1, 0, 1, 1).data)]")
    if ends != [entries[0], entries[-1]]:
        fail("%s: colour bar ends %r, the colour table's %r" % (where, ends, [entries[0], entries[-1]]))
    # The value under the cursor, grid by grid.
    stage_cards = driver.find_elements(By.CSS_SELECTOR, ".card .thumb:not([disabled])")
    for index, grid in enumerate(n for n in grids if n != "broken.img"):
        driver.execute_script("arguments[0].scrollIntoView()", stage_cards[index])
        stage_cards[index].click()
        wait.until(lambda d: d.execute_script(
            "const p = document.getElementById('picture'); return p.complete && p.naturalWidth > 0"))
        shown = driver.find_element(By.ID, "vname").text
        if shown != grid:
            fail("%s: the view shows %r, not %r" % (where, shown, grid))
        for column, row in cells_to_check(folder, grid, code):
            want = expected_text(folder, grid, code, column, row, 0)
            got = shown_at(column, row)
            if got != want:
                fail("%s/%s at %d,%d: shows %r, the grid holds %r" % (where, grid, column, row, got, want))
        check_rendering(where + "/" + grid)
        driver.find_element(By.ID, "close").click()
    errors = console_errors()
    if errors:
        fail("%s: console: %r" % (where, errors))
    foreign = foreign_requests(base)
    if foreign:
        fail("%s: requests beyond the page's files: %r" % (where, foreign))


def shown_at(column, row):
    """The read-out of the open picture with the cursor over cell (column, row)."""
    box = driver.execute_script(
        "const s = document.getElementById('stage').getBoundingClientRect();"
        "const p = document.getElementById('picture').getBoundingClientRect();"
        "const i = document.getElementById('picture');"
        "return [s.left, s.top, s.width, s.height, p.left, p.top, p.width / i.naturalWidth];")
    s_left, s_top, s_width, s_height, p_left, p_top, scale = box
    x = p_left + (column + 0.5) * scale - (s_left + s_width / 2)
    y = p_top + (row + 0.5) * scale - (s_top + s_height / 2)
    stage = driver.find_element(By.ID, "stage")
    ActionChains(driver).move_to_element_with_offset(stage, round(x), round(y)).perform()
    got = ""
    for _ in range(100):
        got = driver.find_element(By.ID, "probe").get_attribute("textContent")
        if "reading the values" not in got:
            break
        time.sleep(0.05)
        ActionChains(driver).move_by_offset(0, 0).perform()
    return got


def check_raster_folder(base):
    """The value under the cursor of GeoTIFFs, read through GDAL, as GDAL reads them."""
    where = base + " tifs"
    open_page(base + "/tifs/tavrel.html")
    names = driver.execute_script(
        "return [...document.querySelectorAll('.card .name')].map(e => e.textContent)")
    if names != sorted(RASTERS):
        fail("%s: the cards %r" % (where, names))
        return
    cards = driver.find_elements(By.CSS_SELECTOR, ".card .thumb:not([disabled])")
    for index, name in enumerate(sorted(RASTERS)):
        driver.execute_script("arguments[0].scrollIntoView()", cards[index])
        cards[index].click()
        wait.until(lambda d: d.execute_script(
            "const p = document.getElementById('picture'); return p.complete && p.naturalWidth > 0"))
        values, transform, single = RASTERS[name]
        height, width = values.shape
        for column, row in [(0, 0), (width - 1, height - 1), (width // 2, height // 2), (3, 4)]:
            value = values[row, column]
            x = transform[0] + (column + 0.5) * transform[1]
            y = transform[3] + (row + 0.5) * transform[5]
            want = "column %d, row %d | X %.2f, Y %.2f | %s" % (
                column, row, x, y, "no data" if (single and math.isnan(value)) or value == -9999
                else shortest_real(value, True) if single else str(int(value)))
            got = shown_at(column, row)
            if got != want:
                fail("%s/%s at %d,%d: shows %r, GDAL reads %r" % (where, name, column, row, got, want))
        driver.find_element(By.ID, "close").click()


def check_rendering(where):
    """The open picture is smoothed below 100 % and shows sharp pixels above."""
    driver.find_element(By.ID, "actual").click()
    for button, zoom, rendering in [("zoomout", "50%", "auto"), ("zoomout", "25%", "auto"),
                                    ("zoomin", "50%", "auto"), ("zoomin", "100%", "pixelated"),
                                    ("zoomin", "200%", "pixelated")]:
        driver.find_element(By.ID, button).click()
        shown = driver.find_element(By.ID, "zoom").text
        style = driver.execute_script(
            "return getComputedStyle(document.getElementById('picture')).imageRendering")
        if shown != zoom or style != rendering:
            fail("%s: at %s the picture is drawn %r, not %r at %s" % (where, shown, style, rendering, zoom))


def check_film_folder(base):
    """The header's bar with its ticks and title, and the links to the films the run made."""
    where = base + " films"
    open_page(base + "/films/tavrel.html")
    heading = driver.execute_script("return document.getElementById('barheading').textContent")
    if heading != "Elevation (m)":  # the title holds the units: no line of their own
        fail("%s: the bar's heading %r" % (where, heading))
    # Ticks at 200's steps over 232 to 1398, where each value lies along the bar (worked by hand).
    ticks = driver.execute_script(
        "const bar = document.getElementById('colorbar').getBoundingClientRect();"
        "return [...document.querySelectorAll('#ticks span')].map(t => {"
        "  const r = t.getBoundingClientRect();"
        "  return [t.textContent, (r.left + r.width / 2 - bar.left) / bar.width]; })")
    want = [400, 600, 800, 1000, 1200]
    if [t[0] for t in ticks] != [str(v) for v in want]:
        fail("%s: tick labels %r" % (where, [t[0] for t in ticks]))
    else:
        for (label, at), value in zip(ticks, want):
            if abs(at - (value - 232) / (1398 - 232)) > 0.01:
                fail("%s: tick %s at %.3f of the bar" % (where, label, at))
    links = driver.execute_script(
        "return [...document.querySelectorAll('#films a')].map(a => [a.textContent, a.href])")
    if [l[0] for l in links] != FILMS:
        fail("%s: film links %r" % (where, links))
    for name, href in links:
        path = os.path.join(FILM_FOLDER, name)
        with open(path, "rb") as film:
            held = film.read()
        if href.startswith("file://"):
            if urllib.parse.unquote(urllib.parse.urlparse(href).path) != path:
                fail("%s: %s links %r" % (where, name, href))
        else:
            with urllib.request.urlopen(href) as answer:
                if answer.read() != held:
                    fail("%s: %s links %r, which is not the film" % (where, name, href))
    # The animated PNG opens from its link as an image of the pictures' size.
    driver.find_element(By.LINK_TEXT, FILMS[0]).click()
    wait.until(lambda d: d.current_url.endswith(FILMS[0]))
    size = driver.execute_script(
        "const i = document.images[0]; return i && i.complete ? [i.naturalWidth, i.naturalHeight] : null")
    with open(os.path.join(FILM_FOLDER, "terrain_01.img.png"), "rb") as png:
        want_size = list(struct.unpack(">II", png.read(24)[16:24]))
    if size != want_size:
        fail("%s: the animated PNG opens as %r, not %r" % (where, size, want_size))
    # A browser showing an image alone asks the server for an icon, which no page of ours names.
    errors = [e for e in console_errors() if "/favicon.ico " not in e]
    if errors:
        fail("%s: console: %r" % (where, errors))


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(
    ("127.0.0.1", 0), functools.partial(QuietHandler, directory=work))
threading.Thread(target=server.serve_forever, daemon=True).start()
http_base = "http://127.0.0.1:%d" % server.server_address[1]

try:
    for base in ["file://" + work, http_base]:
        for name, (_, code) in FOLDERS.items():
            check_folder(base, name, code)
        check_film_folder(base)
        if RASTERS:
            check_raster_folder(base)

    # The filter, the failed grid's message, the hostile name as text, the links, the arrows.
    base = "file://" + work
    open_page(base + "/std/tavrel.html")
    filter_box = driver.find_element(By.ID, "filter")
    filter_box.send_keys("TERRAIN_02")
    visible = driver.execute_script(
        "return [...document.querySelectorAll('.card:not([hidden]) .name')].map(e => e.textContent)")
    if visible != ["terrain_02.img"]:
        fail("the filter 'TERRAIN_02' leaves %r" % visible)
    if "1 of 4" not in driver.find_element(By.ID, "count").text:
        fail("the count says %r" % driver.find_element(By.ID, "count").text)
    filter_box.clear()
    filter_box.send_keys("<img")
    visible = driver.execute_script(
        "return [...document.querySelectorAll('.card:not([hidden]) .name')].map(e => e.textContent)")
    if visible != [HOSTILE + ".img"]:
        fail("the filter '<img' leaves %r" % visible)
    injected = driver.execute_script(
        "return document.querySelectorAll('main img:not(.card .thumb img), img[src=x]').length")
    if injected:
        fail("a name became an element of the page")
    message = driver.execute_script(
        "return [...document.querySelectorAll('.card')].filter(c => c.dataset.status == 'failed')"
        ".map(c => c.querySelector('.message').textContent)")
    if len(message) != 1 or "broken.img" not in driver.page_source or not message[0]:
        fail("the failed grid's message: %r" % message)
    links = driver.execute_script(
        "return [...document.querySelectorAll('nav.folders a')].map(a => a.href)")
    if sorted(links) != sorted(base + "/%s/tavrel.html" % urllib.parse.quote(n) for n in FOLDERS if n != "std"):
        fail("the folder links: %r" % links)
    driver.find_element(By.CSS_SELECTOR, "nav.folders a").click()
    wait.until(lambda d: d.current_url != base + "/std/tavrel.html")
    if driver.execute_script("return document.querySelectorAll('.card').length") < 1:
        fail("the linked page shows no card")
    open_page(base + "/std/tavrel.html")
    driver.find_element(By.CSS_SELECTOR, ".card .thumb").click()
    first = driver.find_element(By.ID, "vname").text
    driver.find_element(By.TAG_NAME, "body").send_keys(Keys.ARROW_RIGHT)
    second = driver.find_element(By.ID, "vname").text
    driver.find_element(By.TAG_NAME, "body").send_keys(Keys.ARROW_LEFT)
    if second == first or driver.find_element(By.ID, "vname").text != first:
        fail("the arrow keys go %r -> %r -> %r" % (first, second, driver.find_element(By.ID, "vname").text))
    zoom = driver.find_element(By.ID, "zoom").text
    driver.find_element(By.ID, "zoomin").click()
    if driver.find_element(By.ID, "zoom").text == zoom:
        fail("zoom in left the zoom at %s" % zoom)
    if "GALLERY_SCREENSHOT" in os.environ:
        driver.find_element(By.ID, "close").click()
        driver.save_screenshot(os.environ["GALLERY_SCREENSHOT"])
    errors = console_errors()
    if errors:
        fail("console: %r" % errors)
finally:
    driver.quit()
    server.shutdown()

if failures:
    sys.exit(1)
print("OK: the gallery in Chromium from file:// and over HTTP")
