#include "gallery/gallery_assets.h"

namespace tavrel {

const std::string_view kGalleryCss = R"css(
:root { color-scheme: light dark; --bg: #f4f4f2; --fg: #1d1d1b; --card: #ffffff; --muted: #66665f;
  --line: #d6d6d0; --accent: #2b6cb0; --failed: #b42318; --done: #4d6b2f; --converted: #2b6cb0; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #1b1c1e; --fg: #e8e8e4; --card: #26282b; --muted: #a0a09a; --line: #3a3d41;
    --accent: #7aa7e0; --failed: #f47067; --done: #9bc27a; --converted: #7aa7e0; } }
* { box-sizing: border-box; }
body { margin: 0; background: var(--bg); color: var(--fg);
  font: 14px/1.4 system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif; }
header { position: sticky; top: 0; z-index: 2; background: var(--bg); border-bottom: 1px solid var(--line);
  padding: 12px 20px; display: flex; flex-wrap: wrap; gap: 8px 24px; align-items: center; }
h1 { font-size: 18px; margin: 0; overflow-wrap: anywhere; flex: 1 1 260px; }
nav.folders { flex-basis: 100%; display: flex; flex-wrap: wrap; gap: 4px 12px; font-size: 13px; }
nav.folders a { color: var(--accent); }
nav.folders .here { font-weight: 600; }
.controls { display: flex; gap: 12px; align-items: center; }
#filter { font: inherit; padding: 5px 9px; border: 1px solid var(--line); border-radius: 6px;
  background: var(--card); color: var(--fg); width: 240px; }
#count { color: var(--muted); font-size: 13px; }
.scale { display: flex; flex-direction: column; gap: 2px; min-width: 260px; padding: 0 12px; }
.scale .heading { font-size: 12px; font-weight: 600; display: flex; gap: 8px; }
.scale .heading .units { font-weight: 400; color: var(--muted); }
.scale canvas { width: 100%; height: 14px; border: 1px solid var(--line); image-rendering: auto; }
.scale .ticks { position: relative; height: 17px; font-size: 11px; font-variant-numeric: tabular-nums; }
.scale .ticks span { position: absolute; top: 4px; transform: translateX(-50%); white-space: nowrap; }
.scale .ticks span::before { content: ""; position: absolute; left: 50%; top: -5px; height: 4px;
  border-left: 1px solid var(--fg); }
.scale .ends { display: flex; justify-content: space-between; font-size: 12px; color: var(--muted); }
.scale .own { font-size: 13px; color: var(--muted); }
nav.films { flex-basis: 100%; display: flex; flex-wrap: wrap; gap: 4px 12px; font-size: 13px; }
nav.films a { color: var(--accent); }
main { display: grid; grid-template-columns: repeat(auto-fill, minmax(200px, 1fr)); gap: 14px; padding: 16px 20px; }
.card { margin: 0; background: var(--card); border: 1px solid var(--line); border-radius: 8px; overflow: hidden;
  content-visibility: auto; contain-intrinsic-size: 200px 290px; display: flex; flex-direction: column; }
.card[hidden] { display: none; }
.card .thumb { display: flex; align-items: center; justify-content: center; height: 200px; padding: 0;
  border: 0; background: repeating-conic-gradient(#0000000d 0 25%, transparent 0 50%) 0 0 / 16px 16px; cursor: zoom-in; width: 100%; }
.card .thumb:disabled { cursor: default; }
.card .thumb img { max-width: 100%; max-height: 200px; display: block; }
.card .none { color: var(--muted); font-size: 13px; padding: 12px; text-align: center; }
figcaption { padding: 8px 10px 10px; display: flex; flex-direction: column; gap: 2px; border-top: 1px solid var(--line); }
figcaption .name { font-weight: 600; overflow-wrap: anywhere; }
figcaption .meta { color: var(--muted); font-size: 12px; }
figcaption .message { color: var(--failed); font-size: 12px; overflow-wrap: anywhere; }
figcaption .note { color: var(--muted); font-size: 12px; font-style: italic; overflow-wrap: anywhere; }
.status { align-self: flex-start; font-size: 11px; font-weight: 600; text-transform: uppercase; letter-spacing: .04em;
  padding: 1px 6px; border-radius: 4px; border: 1px solid currentColor; }
.status.converted { color: var(--converted); } .status.done { color: var(--done); } .status.failed { color: var(--failed); }
#viewer { position: fixed; inset: 0; z-index: 5; background: #111214; color: #eee; display: flex; flex-direction: column; }
#viewer[hidden] { display: none; }
#viewer .toolbar { display: flex; align-items: center; gap: 6px; padding: 8px 12px; background: #1e2023; border-bottom: 1px solid #333; }
#viewer .toolbar button { font: inherit; min-width: 34px; padding: 3px 8px; color: #eee; background: #2c2f33;
  border: 1px solid #444; border-radius: 5px; cursor: pointer; }
#viewer .toolbar button:hover { background: #3a3e43; }
#vname { flex: 1; font-weight: 600; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; padding: 0 8px; }
#zoom { min-width: 56px; text-align: center; font-variant-numeric: tabular-nums; }
#stage { flex: 1; position: relative; overflow: hidden; cursor: grab; touch-action: none;
  background: repeating-conic-gradient(#ffffff0d 0 25%, transparent 0 50%) 0 0 / 20px 20px; }
#stage.dragging { cursor: grabbing; }
#picture { position: absolute; left: 0; top: 0; transform-origin: 0 0; image-rendering: auto; user-select: none;
  -webkit-user-drag: none; max-width: none; }
#picture.sharp { image-rendering: pixelated; }
#probe { min-height: 30px; padding: 6px 12px; background: #1e2023; border-top: 1px solid #333;
  font: 13px/18px ui-monospace, "DejaVu Sans Mono", monospace; white-space: pre; overflow: hidden; }
)css";

const std::string_view kGalleryScript = R"js("use strict";
// The gallery of a folder's pictures: the cards, the filter, the colour bar and the picture
// view with the value under the cursor. Everything shown from names is set as text.
(function () {
  var list = null;
  var cards = [];
  var shown = [];  // indices of the cards the filter leaves, with a picture
  var current = -1;
  var view = { scale: 1, x: 0, y: 0, fit: true };
  var values = {};  // id: decoded value file, or a list of waiting callbacks
  var kept = [];    // ids of decoded value files, the last used at the end
  var kKeep = 4;
  var $ = function (id) { return document.getElementById(id); };

  function el(tag, cls, text) {
    var node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  window.tavrelList = function (data) {
    list = data;
    if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", build);
    else build();
  };

  function build() {
    document.title = list.folder + " - Tavrel gallery";
    var header = el("header");
    header.appendChild(el("h1", "", list.folder));
    var controls = el("div", "controls");
    var filter = el("input");
    filter.id = "filter";
    filter.type = "search";
    filter.placeholder = "Filter by name";
    filter.setAttribute("aria-label", "Filter by name");
    controls.appendChild(filter);
    controls.appendChild(el("span", "", "")).id = "count";
    header.appendChild(controls);
    header.appendChild(scale());
    if (list.films && list.films.length > 0) {
      var films = el("nav", "films");
      films.id = "films";
      films.appendChild(el("span", "", "Films:"));
      list.films.forEach(function (film) {
        var a = el("a", "", film.name);
        a.href = film.url;
        films.appendChild(a);
      });
      header.appendChild(films);
    }
    if (list.links.length > 1) {
      var nav = el("nav", "folders");
      list.links.forEach(function (link) {
        if (!link.url) { nav.appendChild(el("span", "here", link.name)); return; }
        var a = el("a", "", link.name);
        a.href = link.url;
        nav.appendChild(a);
      });
      header.appendChild(nav);
    }
    document.body.appendChild(header);
    var main = el("main");
    main.id = "cards";
    list.grids.forEach(function (grid, i) { main.appendChild(card(grid, i)); });
    document.body.appendChild(main);
    document.body.appendChild(viewer());
    wire();
    filter.addEventListener("input", applyFilter);
    applyFilter();
  }

  function scale() {
    var box = el("div", "scale");
    box.id = "scale";
    if (!list.range) {
      box.appendChild(el("span", "own", "Each grid is painted over its own range"));
      return box;
    }
    // The heading as the pictures' bar has it: the title, and the units when it does not hold them.
    if (list.title || list.units) {
      var heading = el("div", "heading");
      heading.id = "barheading";
      if (list.title) heading.appendChild(el("span", "title", list.title));
      if (list.units) heading.appendChild(el("span", "units", list.units));
      box.appendChild(heading);
    }
    if (list.bar.length > 0) {
      var canvas = el("canvas");
      canvas.id = "colorbar";
      canvas.width = list.bar.length;
      canvas.height = 1;
      var context = canvas.getContext("2d");
      list.bar.forEach(function (color, i) { context.fillStyle = color; context.fillRect(i, 0, 1, 1); });
      box.appendChild(canvas);
      var ticks = el("div", "ticks");
      ticks.id = "ticks";
      (list.ticks || []).forEach(function (tick) {
        var label = el("span", "", tick.label);
        label.style.left = (tick.at * 100) + "%";
        ticks.appendChild(label);
      });
      box.appendChild(ticks);
    }
    var parts = list.range.split(" to ");
    var ends = el("div", "ends");
    ends.id = "range";
    ends.appendChild(el("span", "", parts[0]));
    ends.appendChild(el("span", "", "common range"));
    ends.appendChild(el("span", "", parts[1]));
    box.appendChild(ends);
    return box;
  }

  function card(grid, i) {
    var figure = el("figure", "card");
    figure.dataset.status = grid.status;
    var button = el("button", "thumb");
    button.type = "button";
    if (grid.thumb) {
      var img = el("img");
      img.loading = "lazy";
      img.decoding = "async";
      img.alt = "";
      img.width = 200;
      img.src = ".tavrel-gallery/" + grid.thumb;
      button.appendChild(img);
      button.setAttribute("aria-label", "Open " + grid.name);
      button.addEventListener("click", function () { open(i); });
    } else {
      button.disabled = true;
      button.appendChild(el("span", "none", grid.status === "failed" ? "not converted" : "no picture"));
    }
    figure.appendChild(button);
    var caption = el("figcaption");
    caption.appendChild(el("span", "name", grid.name));
    var meta = [grid.size, grid.range ? "range " + grid.range : ""].filter(Boolean).join(" \u00b7 ");
    caption.appendChild(el("span", "meta", meta));
    caption.appendChild(el("span", "status " + grid.status,
        grid.status === "done" ? "skipped as done" : grid.status));
    if (grid.message) caption.appendChild(el("span", "message", grid.message));
    if (grid.note) caption.appendChild(el("span", "note", grid.note));
    figure.appendChild(caption);
    cards.push(figure);
    return figure;
  }

  function applyFilter() {
    var words = $("filter").value.toLowerCase();
    var count = 0;
    shown = [];
    list.grids.forEach(function (grid, i) {
      var match = grid.name.toLowerCase().indexOf(words) >= 0;
      cards[i].hidden = !match;
      if (match) { count++; if (grid.png) shown.push(i); }
    });
    $("count").textContent = count + " of " + list.grids.length + " grids";
  }

  // The picture view.
  function viewer() {
    var box = el("div");
    box.id = "viewer";
    box.hidden = true;
    var bar = el("div", "toolbar");
    [["prev", "\u2190", "Previous picture"], ["next", "\u2192", "Next picture"]].forEach(add);
    bar.appendChild(el("span", "", "")).id = "vname";
    [["zoomout", "\u2212", "Zoom out"]].forEach(add);
    bar.appendChild(el("span", "", "")).id = "zoom";
    [["zoomin", "+", "Zoom in"], ["fit", "Fit", "Fit the window"], ["actual", "1:1", "One pixel a cell"],
     ["close", "\u00d7", "Close (Esc)"]].forEach(add);
    function add(b) {
      var button = el("button", "", b[1]);
      button.type = "button";
      button.id = b[0];
      button.title = b[2];
      bar.appendChild(button);
    }
    box.appendChild(bar);
    var stage = el("div");
    stage.id = "stage";
    var picture = el("img");
    picture.id = "picture";
    picture.alt = "";
    picture.draggable = false;
    stage.appendChild(picture);
    box.appendChild(stage);
    box.appendChild(el("div", "", "")).id = "probe";
    return box;
  }

  function wire() {
    $("prev").addEventListener("click", function () { step(-1); });
    $("next").addEventListener("click", function () { step(1); });
    $("zoomin").addEventListener("click", function () { zoomAt(2, center()); });
    $("zoomout").addEventListener("click", function () { zoomAt(0.5, center()); });
    $("fit").addEventListener("click", fit);
    $("actual").addEventListener("click", function () { setScale(1); });
    $("close").addEventListener("click", close);
    var stage = $("stage");
    var picture = $("picture");
    picture.addEventListener("load", function () { if (view.fit) fit(); else place(); });
    stage.addEventListener("wheel", function (e) {
      e.preventDefault();
      zoomAt(e.deltaY < 0 ? 1.25 : 0.8, pointIn(e));
    }, { passive: false });
    var drag = null;
    stage.addEventListener("pointerdown", function (e) {
      drag = { x: e.clientX, y: e.clientY, vx: view.x, vy: view.y };
      stage.setPointerCapture(e.pointerId);
      stage.classList.add("dragging");
    });
    stage.addEventListener("pointermove", function (e) {
      if (drag) {
        view.x = drag.vx + e.clientX - drag.x;
        view.y = drag.vy + e.clientY - drag.y;
        view.fit = false;
        place();
      }
      probe(e);
    });
    var stop = function () { drag = null; stage.classList.remove("dragging"); };
    stage.addEventListener("pointerup", stop);
    stage.addEventListener("pointercancel", stop);
    stage.addEventListener("pointerleave", function () { $("probe").textContent = ""; });
    window.addEventListener("resize", function () { if (current >= 0 && view.fit) fit(); });
    document.addEventListener("keydown", function (e) {
      if (current < 0) return;
      if (e.key === "ArrowLeft") step(-1);
      else if (e.key === "ArrowRight") step(1);
      else if (e.key === "Escape") close();
      else if (e.key === "+" || e.key === "=") zoomAt(2, center());
      else if (e.key === "-") zoomAt(0.5, center());
      else return;
      e.preventDefault();
    });
  }

  function open(i) {
    current = i;
    var grid = list.grids[i];
    $("viewer").hidden = false;
    $("vname").textContent = grid.name;
    $("probe").textContent = "";
    view.fit = true;
    var picture = $("picture");
    picture.width = grid.pw;
    picture.height = grid.ph;
    picture.src = grid.png;
    if (picture.complete) fit();
    if (grid.values) loadValues(i, function () {});
  }

  function close() {
    current = -1;
    $("viewer").hidden = true;
    $("picture").removeAttribute("src");
  }

  function step(by) {
    var at = shown.indexOf(current);
    if (shown.length === 0) return;
    at = at < 0 ? 0 : (at + by + shown.length) % shown.length;
    open(shown[at]);
  }

  function stageSize() {
    var r = $("stage").getBoundingClientRect();
    return { w: r.width, h: r.height };
  }
  function center() { var s = stageSize(); return { x: s.w / 2, y: s.h / 2 }; }
  function pointIn(e) {
    var r = $("stage").getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  }

  function fit() {
    var grid = list.grids[current];
    if (!grid) return;
    var s = stageSize();
    view.scale = Math.min(64, s.w / grid.pw, s.h / grid.ph);
    view.x = (s.w - grid.pw * view.scale) / 2;
    view.y = (s.h - grid.ph * view.scale) / 2;
    view.fit = true;
    place();
  }

  function setScale(scale) { var c = center(); zoomAt(scale / view.scale, c); }

  function zoomAt(factor, at) {
    var scale = Math.min(64, Math.max(1 / 64, view.scale * factor));
    view.x = at.x - (at.x - view.x) * scale / view.scale;
    view.y = at.y - (at.y - view.y) * scale / view.scale;
    view.scale = scale;
    view.fit = false;
    place();
  }

  function place() {
    view.x = Math.round(view.x);
    view.y = Math.round(view.y);
    var picture = $("picture");
    picture.style.transform = "translate(" + view.x + "px," + view.y + "px) scale(" + view.scale + ")";
    // Smoothed below 100 %, so that the bar's texts stay readable; its pixels sharp above.
    picture.classList.toggle("sharp", view.scale >= 1);
    $("zoom").textContent = Math.round(view.scale * 100) + "%";
  }

  // The value under the cursor, as the viewer of the program tells it.
  function probe(e) {
    var grid = list.grids[current];
    if (!grid) return;
    var p = pointIn(e);
    var x = Math.floor((p.x - view.x) / view.scale);
    var y = Math.floor((p.y - view.y) / view.scale);
    var out = $("probe");
    if (x < 0 || y < 0 || x >= grid.pw || y >= grid.ph) { out.textContent = ""; return; }
    var v = values[current];
    if (!grid.values) { out.textContent = "column " + x + ", row " + y + (grid.note ? " | " + grid.note : ""); return; }
    if (!v || v.waiting) {
      out.textContent = "column " + x + ", row " + y + " | reading the values\u2026";
      loadValues(current, function () { if (current >= 0) probe(e); });
      return;
    }
    out.textContent = cellText(v, x, y, grid.units ? " " + grid.units : "");
  }

  // The status line of cell (x, y); `units` follows a value.
  function cellText(v, x, y, units) {
    if (x >= v.w || y >= v.h) return "";
    if (x >= v.lx && x < v.lx + v.lw && y >= v.ly && y < v.ly + v.lh) {
      var b = (y - v.ly) * v.lw + (x - v.lx);
      if (v.legend[b >> 3] >> (b & 7) & 1) return "";
    }
    var text = "column " + x + ", row " + y;
    if (v.xs) text += " | " + v.xs[x] + ", " + v.ys[y];
    var k = y * v.w + x;
    if (k >= v.n) return text + " | no data in the file";
    if (v.noData[k >> 3] >> (k & 7) & 1) return text + " | no data";
    var value = v.values[k];
    if (v.t === "f32") return text + " | " + numberText(value, true) + units;
    if (v.t === "f64") return text + " | " + numberText(value, false) + units;
    return text + " | " + String(value) + units;
  }

  // A real number as the program writes it: the shortest digits that give the value back (of
  // a 32-bit real: its own precision's), fixed notation from 1e-6 up to 1e15, otherwise the
  // shorter of fixed and scientific.
  function numberText(v, single) {
    if (v === 0) return Object.is(v, -0) ? "-0" : "0";
    if (!isFinite(v)) return isNaN(v) ? "nan" : (v < 0 ? "-inf" : "inf");
    var s = v.toExponential();
    if (single) {
      for (var p = 1; p <= 9; p++) {
        s = v.toExponential(p - 1);
        if (Math.fround(Number(s)) === v) break;
      }
    }
    var negative = s.charAt(0) === "-";
    if (negative) s = s.slice(1);
    var e = s.indexOf("e");
    var digits = s.slice(0, e).replace(".", "").replace(/0+$/, "") || "0";
    var exponent = parseInt(s.slice(e + 1), 10);
    var fixed;
    if (exponent >= digits.length - 1) fixed = digits + "0".repeat(exponent - digits.length + 1);
    else if (exponent >= 0) fixed = digits.slice(0, exponent + 1) + "." + digits.slice(exponent + 1);
    else fixed = "0." + "0".repeat(-exponent - 1) + digits;
    var size = Math.abs(v);
    var low = single ? Math.fround(1e-6) : 1e-6;
    var high = single ? Math.fround(1e15) : 1e15;
    var text = fixed;
    if (!(size >= low && size < high)) {
      var a = Math.abs(exponent);
      var scientific = digits.charAt(0) + (digits.length > 1 ? "." + digits.slice(1) : "") + "e" +
          (exponent < 0 ? "-" : "+") + (a < 10 ? "0" : "") + a;
      if (scientific.length < fixed.length) text = scientific;
    }
    return (negative ? "-" : "") + text;
  }

  // Value files come as scripts (file:// pages may not fetch): each calls tavrelValues.
  function loadValues(i, done) {
    var v = values[i];
    if (v && !v.waiting) { done(); return; }
    if (v) { v.waiting.push(done); return; }
    values[i] = { waiting: [done] };
    var script = el("script");
    script.src = ".tavrel-gallery/" + list.grids[i].values;
    script.onerror = function () {
      var waiting = values[i].waiting;
      delete values[i];
      list.grids[i].values = "";
      list.grids[i].note = "the value file does not load";
      waiting.forEach(function (f) { f(); });
    };
    document.head.appendChild(script);
  }

  window.tavrelValues = function (id, meta, data) {
    var bytes = Uint8Array.from(atob(data), function (c) { return c.charCodeAt(0); });
    var stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate"));
    new Response(stream).arrayBuffer().then(function (buffer) {
      var v = decode(meta, new Uint8Array(buffer));
      var waiting = values[id] ? values[id].waiting || [] : [];
      values[id] = v;
      kept = kept.filter(function (k) { return k !== id; });
      kept.push(id);
      while (kept.length > kKeep) delete values[kept.shift()];
      waiting.forEach(function (f) { f(); });
    });
  };

  function decode(meta, all) {
    var at = 0;
    var part = function (size) { var p = all.subarray(at, at + size); at += size; return p; };
    var planes = part(meta.vb);
    var n = meta.n, w = meta.w;
    var size = { u8: 1, i16: 2, f32: 4, f64: 8 }[meta.t];
    var bytes = new Uint8Array(n * size);
    for (var b = 0; b < size; b++) {
      for (var k = 0; k < n; k++) bytes[k * size + b] = planes[b * n + k];
    }
    var out;
    if (meta.t === "u8") out = bytes;
    else if (meta.t === "i16") out = new Int16Array(bytes.buffer);
    else if (meta.t === "f32") out = new Uint32Array(bytes.buffer);
    else out = new Float64Array(bytes.buffer);
    if (meta.d) {
      for (var c = 0; c < n; c++) if (c % w !== 0) out[c] = out[c] + out[c - 1];
    }
    if (meta.t === "f32") out = new Float32Array(bytes.buffer);
    var v = { w: w, h: meta.h, n: n, t: meta.t, values: out, lx: meta.lx, ly: meta.ly, lw: meta.lw, lh: meta.lh };
    v.noData = part(meta.mb);
    v.legend = part(meta.lb);
    var text = new TextDecoder();
    var xs = text.decode(part(meta.xb)), ys = text.decode(part(meta.yb));
    if (meta.xb > 0) { v.xs = xs.split("\n"); v.ys = ys.split("\n"); }
    return v;
  }
})();
)js";

}  // namespace tavrel
