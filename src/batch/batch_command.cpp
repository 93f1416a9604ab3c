#include "batch/batch_command.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "batch/batch_convert.h"
#include "batch/batch_plan.h"
#include "batch/batch_report.h"
#include "batch/progress_report.h"
#include "grid/strict_int.h"
#include "outputs/thumbnail.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/path.h"
#include "render/color_file.h"
#include "render/color_ramp.h"
#include "render/color_text.h"
#include "render/grid_renderer.h"
#include "render/named_ramps.h"

namespace tavrel {

namespace {

// One command-line option: its names, its value (none for a switch), its help and what it
// sets. The table drives parsing and --help alike; a new option is one more row.
struct OptionSpec {
  const char* long_name;
  char short_name;         // 0: none
  const char* value_name;  // nullptr: a switch, which takes no value
  const char* help;        // lines after the first are indented under it
  // Sets the option from `value` (empty for a switch); throws UsageError, naming `name`.
  void (*apply)(BatchOptions& options, const std::string& name, const std::string& value);
  // For a shell's completion: a value that names a file, or one of a list of words.
  bool file_value = false;
  std::vector<std::string> (*choices)() = nullptr;
};

void SetColor(ColorValue& target, const std::string& name, const std::string& value) {
  const std::optional<ColorValue> color = ParseColorText(value);
  if (!color) {
    throw UsageError(name + ": " + Quoted(value) + " is not a colour; give " + ColorTextChoices());
  }
  target = *color;
}

// A finite real number in decimal, as a whole string.
std::optional<double> ParseReal(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// The value of a shade option: a real number from `low` to `high` (`low` itself excluded when
// `above_low`), noted as a shade option given. Throws UsageError.
double ShadeNumber(BatchOptions& o, const std::string& name, const std::string& value, double low,
                   double high, bool above_low, const char* what) {
  const std::optional<double> number = ParseReal(value);
  if (!number || *number < low || *number > high || (above_low && *number == low)) {
    throw UsageError(name + ": " + Quoted(value) + " is not " + what);
  }
  o.shade_option = name;
  return *number;
}

// A whole decimal number with an optional sign, within 32 bits.
std::optional<std::int32_t> ParseSignedInt(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const std::optional<int> magnitude = ParseBoundedInt(text, 0, INT32_MAX);
  if (!magnitude) {
    if (negative && text == "2147483648") return INT32_MIN;
    return std::nullopt;
  }
  return negative ? -*magnitude : *magnitude;
}

// A number with an optional sign and up to kMostDecimals decimals ("-1", "0.25"), as an integer
// in units of 10^-decimals and its decimals.
struct DecimalNumber {
  std::int64_t units = 0;
  int decimals = 0;
};
std::optional<DecimalNumber> ParseDecimalNumber(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view decimals =
      point == text.npos ? std::string_view{} : text.substr(point + 1);
  if (whole.empty() || (point != text.npos && decimals.empty()) ||
      decimals.size() > std::size_t{kMostDecimals} || whole.size() > 10) {
    return std::nullopt;
  }
  DecimalNumber number;
  for (const std::string_view part : {whole, decimals}) {
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      number.units = number.units * 10 + (c - '0');
    }
  }
  number.decimals = static_cast<int>(decimals.size());
  if (negative) number.units = -number.units;
  return number;
}

// "MIN,MAX" of decimal numbers as a range in units of 10^-decimals, the more decimals of the
// two; empty when either is not a number or the range leaves 32 bits.
std::optional<std::pair<ValueRange, int>> ParseDecimalRange(std::string_view min_text,
                                                            std::string_view max_text) {
  const std::optional<DecimalNumber> min = ParseDecimalNumber(min_text);
  const std::optional<DecimalNumber> max = ParseDecimalNumber(max_text);
  if (!min || !max) return std::nullopt;
  const int decimals = std::max(min->decimals, max->decimals);
  const auto scaled = [decimals](const DecimalNumber& n) -> std::optional<std::int32_t> {
    std::int64_t units = n.units;
    for (int i = n.decimals; i < decimals; ++i) units *= 10;
    if (units < INT32_MIN || units > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(units);
  };
  const std::optional<std::int32_t> low = scaled(*min);
  const std::optional<std::int32_t> high = scaled(*max);
  if (!low || !high) return std::nullopt;
  return std::pair{ValueRange{*low, *high}, decimals};
}

// A percentage from 0 to 100 with up to six decimals, in millionths of a percent.
std::optional<std::int64_t> ParsePercent(std::string_view text) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view decimals =
      point == text.npos ? std::string_view{} : text.substr(point + 1);
  if (point != text.npos && decimals.empty()) return std::nullopt;
  if (decimals.size() > 6) return std::nullopt;
  const std::optional<int> units = ParseBoundedInt(whole, 0, 100);
  if (!units) return std::nullopt;
  std::int64_t value = std::int64_t{*units} * 1'000'000;
  std::int64_t scale = 100'000;
  for (const char c : decimals) {
    if (c < '0' || c > '9') return std::nullopt;
    value += (c - '0') * scale;
    scale /= 10;
  }
  if (value > Percentiles::kWhole) return std::nullopt;
  return value;
}

// "A,B" split at its comma; empty without exactly one comma.
std::optional<std::pair<std::string_view, std::string_view>> SplitPair(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == text.npos || text.find(',', comma + 1) != text.npos) return std::nullopt;
  return std::pair{text.substr(0, comma), text.substr(comma + 1)};
}

// The words an option takes (listed beside each setting's type), in order.
template <typename T, std::size_t N>
std::vector<std::string> ChoiceNames(const NamedValue<T> (&choices)[N]) {
  std::vector<std::string> names;
  for (const auto& choice : choices) names.emplace_back(choice.name);
  return names;
}

// The setting the word `value` of option `name` chooses; throws UsageError "--name: 'x' is not
// a WHAT; choose a, b or c".
template <typename T, std::size_t N>
T Choose(const std::string& name, const std::string& value, const char* what,
         const NamedValue<T> (&choices)[N]) {
  std::string list;
  std::size_t i = 0;
  for (const auto& [word, setting] : choices) {
    if (value == word) return setting;
    if (i > 0) list += i + 1 == N ? " or " : ", ";
    list += word;
    ++i;
  }
  throw UsageError(name + ": " + Quoted(value) + " is not a " + what + "; choose " + list);
}

const OptionSpec kOptions[] = {
    {"start-color", 0, "COLOR",
     "colour of the range's low end: RRGGBB, #RRGGBB or a\nname such as red (default FF0000)",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       SetColor(o.start_color, n, v);
       o.colors_given = true;
     }},
    {"end-color", 0, "COLOR", "colour of the range's high end (default 008000)",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       SetColor(o.end_color, n, v);
       o.colors_given = true;
     }},
    {"ramp", 0, "NAME", "paint through a named colour map:\n{ramps}",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       const std::vector<std::string> names = NamedRampNames();
       if (std::find(names.begin(), names.end(), v) == names.end()) {
         throw UsageError(n + ": " + Quoted(v) + " is not a ramp; choose one of " +
                          NamedRampList());
       }
       o.ramp = v;
     },
     false, NamedRampNames},
    {"reverse", 0, nullptr, "run the ramp (or the two colours) the other way",
     [](BatchOptions& o, const std::string&, const std::string&) { o.reverse = true; }},
    {"color-file", 0, "FILE",
     "paint through a gdaldem color-relief colour file:\nlines of a value (a number, N% or nv) "
     "and R G B [A]\nor a colour; colours in between interpolated; or a\nQGIS colour map file, "
     "in its own mode; or a GMT\ncolour palette (.cpt)",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       if (v.empty()) throw UsageError(n + " needs a file name");
       o.color_file = v;
     },
     true},
    {"exact", 0, nullptr,
     "with --color-file: only values equal to an entry are\ncoloured, others transparent",
     [](BatchOptions& o, const std::string&, const std::string&) { o.exact = true; }},
    {"nearest", 0, nullptr, "with --color-file: each value takes the nearest entry's\ncolour",
     [](BatchOptions& o, const std::string&, const std::string&) { o.nearest = true; }},
    {"nodata-color", 0, "COLOR",
     "colour of cells without data (default FFFFFF), or\n'transparent' for a PNG with an alpha "
     "channel",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       if (v == "transparent") {
         o.no_data_color = kTransparent;
         return;
       }
       ColorValue color = 0;
       SetColor(color, n, v);
       o.no_data_color = color;
     },
     false, [] { return std::vector<std::string>{"transparent"}; }},
    {"range", 0, "MIN,MAX",
     "paint every grid over MIN to MAX (numbers with up to\n6 decimals, such as -0.5,2.5)",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       const auto pair = SplitPair(v);
       std::optional<std::int32_t> min = pair ? ParseSignedInt(pair->first) : std::nullopt;
       std::optional<std::int32_t> max = pair ? ParseSignedInt(pair->second) : std::nullopt;
       int decimals = 0;
       if ((!min || !max) && pair) {
         // Not two whole numbers: numbers with decimals, held in units of their last decimal.
         if (const auto real = ParseDecimalRange(pair->first, pair->second)) {
           min = real->first.min;
           max = real->first.max;
           decimals = real->second;
         }
       }
       if (!min || !max) {
         throw UsageError(n + ": " + Quoted(v) +
                          " is not a range MIN,MAX of numbers, such as 0,100 or -0.5,2.5");
       }
       if (*min > *max) {
         throw UsageError(n + ": " + Quoted(v) + " has its MIN above its MAX");
       }
       o.range = ValueRange{*min, *max};
       o.range_decimals = decimals;
     }},
    {"percentile", 0, "LOW,HIGH",
     "paint over the LOW-th to HIGH-th percentiles of the\nvalid samples of all grids (each "
     "grid's own with\n--auto-range), such as 2,98",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       const auto pair = SplitPair(v);
       const std::optional<std::int64_t> low = pair ? ParsePercent(pair->first) : std::nullopt;
       const std::optional<std::int64_t> high = pair ? ParsePercent(pair->second) : std::nullopt;
       if (!low || !high) {
         throw UsageError(n + ": " + Quoted(v) +
                          " is not two percentages LOW,HIGH from 0 to 100, such as 2,98");
       }
       if (*low > *high) throw UsageError(n + ": " + Quoted(v) + " has its LOW above its HIGH");
       o.percentiles = Percentiles{*low, *high};
     }},
    {"stretch", 0, "MODE",
     "spread values over the colours linearly (default), by\ntheir logarithm (log: a range above "
     "zero) or by their\nsquare root (sqrt: a range not below zero)",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       o.stretch = Choose(n, v, "stretch", kStretchNames);
     },
     false, [] { return ChoiceNames(kStretchNames); }},
    {"hillshade", 0, nullptr, "shade each grid by its slope and aspect, over its colours",
     [](BatchOptions& o, const std::string&, const std::string&) { o.hillshade = true; }},
    {"hillshade-only", 0, nullptr, "write the grey shade itself in place of the colours",
     [](BatchOptions& o, const std::string&, const std::string&) {
       o.hillshade = true;
       o.shade.only = true;
     }},
    {"azimuth", 0, "DEG", "where the light comes from, degrees clockwise from\nnorth (default 315)",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       o.shade.azimuth = ShadeNumber(o, n, v, -360, 360, false, "an angle from -360 to 360");
     }},
    {"altitude", 0, "DEG", "the light's height above the horizon, degrees (default 45)",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       o.shade.altitude = ShadeNumber(o, n, v, 0, 90, false, "an angle from 0 to 90");
     }},
    {"z-factor", 0, "Z", "vertical exaggeration of the shade (default 1)",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       o.shade.z_factor = ShadeNumber(o, n, v, 0, 1e12, true, "a number above 0");
     }},
    {"shade-scale", 0, "S",
     "vertical to horizontal units for the shade; auto\n(default): 111120 when the extent is in "
     "degrees, else 1",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       if (v == "auto") {
         o.shade.scale.reset();
         o.shade_option = n;
         return;
       }
       o.shade.scale = ShadeNumber(o, n, v, 0, 1e12, true, "a number above 0 or auto");
     }},
    {"shade-style", 0, "STYLE", "standard (default), combined, multidirectional or igor",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       o.shade.style = Choose(n, v, "shade style", kShadeStyleNames);
       o.shade_option = n;
     },
     false, [] { return ChoiceNames(kShadeStyleNames); }},
    {"slope-algorithm", 0, "ALG", "horn (default) or zevenbergen-thorne",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       o.shade.algorithm = Choose(n, v, "slope algorithm", kSlopeAlgorithmNames);
       o.shade_option = n;
     },
     false, [] { return ChoiceNames(kSlopeAlgorithmNames); }},
    {"blend", 0, "MODE",
     "how the shade meets the colours: multiply (default),\noverlay, soft-light or hsv-value",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       o.shade.blend = Choose(n, v, "blend", kShadeBlendNames);
       o.shade_option = n;
     },
     false, [] { return ChoiceNames(kShadeBlendNames); }},
    {"shade-strength", 0, "K", "how much of the blend, from 0 to 1 (default 1)",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       o.shade.strength = ShadeNumber(o, n, v, 0, 1, false, "a number from 0 to 1");
     }},
    {"symmetric", 0, nullptr, "widen the range to -M..M about zero, M its larger end",
     [](BatchOptions& o, const std::string&, const std::string&) { o.symmetric = true; }},
    {"title", 0, "TEXT", "a line above the legend; {units} stands for the\nheader's value units",
     [](BatchOptions& o, const std::string&, const std::string& v) { o.title = v; }},
    {"legend", 0, "STYLE",
     "classic (the window's legend over the map's lower\nleft corner), bar (a colour bar with "
     "ticks, title\nand units in a margin right of the map; a swatch\na class for a colour file "
     "with labels) or none",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       o.legend = Choose(n, v, "legend", kLegendStyleNames);
     },
     false, [] { return ChoiceNames(kLegendStyleNames); }},
    {"legend-file", 0, nullptr,
     "also write the colour bar alone as NAME.img.legend.png\n(for a map layout beside a "
     "picture with --legend none)",
     [](BatchOptions& o, const std::string&, const std::string&) { o.legend_file = true; }},
    {"compression", 0, "MODE",
     "how PNGs are encoded: default (the window's files, byte\nfor byte), fast (several times "
     "quicker, about the\nsame size) or small (never larger than default, smaller\non most grids, "
     "slower on some)",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       o.compression = Choose(n, v, "mode", kCompressionNames);
     },
     false, [] { return ChoiceNames(kCompressionNames); }},
    {"thumbnail", 0, "PX",
     "also write NAME.img.thumb.png, its longer side PX\npixels (16 to 4096), or the picture's "
     "own when\nshorter: a thumbnail is never larger than its picture",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       const std::optional<int> size =
           ParseBoundedInt(v, ThumbnailBuilder::kSmallest, ThumbnailBuilder::kLargest);
       if (!size) {
         throw UsageError(n + ": " + Quoted(v) +
                          Format(" is not a size from %d to %d pixels",
                                 {ThumbnailBuilder::kSmallest, ThumbnailBuilder::kLargest}));
       }
       o.thumbnail = *size;
     }},
    {"animate", 0, "FORMAT",
     "also write each folder's grids, in natural name order,\nas one film "
     "FOLDER/NAME.tavrel.FORMAT: apng (lossless),\nwebm (VP9) or mp4 (H.264); may be given again",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       if (v == "apng") {
         o.film.apng = true;
       } else if (v == "webm") {
         o.film.webm = true;
       } else if (v == "mp4") {
         o.film.mp4 = true;
       } else {
         throw UsageError(n + ": " + Quoted(v) + " is not a film format; choose apng, webm or mp4");
       }
     },
     false,
     [] {
       return std::vector<std::string>{"apng", "webm", "mp4"};
     }},
    {"fps", 0, "N", "with --animate: frames a second, 1 to 60 (default 4)",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       const std::optional<int> fps = ParseBoundedInt(v, 1, kMaxFps);
       if (!fps) {
         throw UsageError(n + ": " + Quoted(v) +
                          Format(" is not a number of frames a second from 1 to %d", {kMaxFps}));
       }
       o.film.fps = *fps;
       o.film_option = n;
     }},
    {"frame-label", 0, "TEXT",
     "with --animate: a label over each frame; {name} is the\ngrid's name, {KEY} the value of "
     "its header's line\n'KEY : value'",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       o.film.label = v;
       o.film_option = n;
     }},
    {"jobs", 'j', "N", "grids converted at once, 1 to %d (default: one per\nprocessor, here %d)",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       const std::optional<int> jobs = ParseBoundedInt(v, 1, kMaxJobs);
       if (!jobs) {
         throw UsageError(n + ": " + Quoted(v) +
                          Format(" is not a number of jobs from 1 to %d", {kMaxJobs}));
       }
       o.jobs = *jobs;
     }},
    {"auto-range", 0, nullptr, "paint each grid over its own range, not the common one",
     [](BatchOptions& o, const std::string&, const std::string&) { o.auto_range = true; }},
    {"real-values", 0, nullptr,
     "real grids are painted by their values in any case;\nwith it, integer grids also take a "
     "colour file's\ndecimals and, beside real grids, steps of 10^-d",
     [](BatchOptions& o, const std::string&, const std::string&) { o.real_values = true; }},
    {"lenient-headers", 0, nullptr,
     "also read headers that Step 1 cannot use: value lines\nof other blanks or case "
     "(\"Min. Value: 5\"); a header Step 1\nreads is read as it reads it",
     [](BatchOptions& o, const std::string&, const std::string&) { o.lenient_headers = true; }},
    {"shard", 0, "K/N",
     "convert only slice K of N of the grids of all FOLDERs;\nthe N slices together cover every "
     "grid once, on any\nmachine",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       if (!ParseShard(v, o.shard)) {
         throw UsageError(n + ": " + Quoted(v) +
                          " is not a slice K/N of whole numbers with 1 <= K <= N");
       }
     }},
    {"recursive", 'r', nullptr,
     "also convert every folder below each FOLDER that holds\nheaders (hidden folders and links "
     "to folders are\nnot entered)",
     [](BatchOptions& o, const std::string&, const std::string&) { o.recursive = true; }},
    {"skip-done", 0, nullptr,
     "skip grids whose outputs are complete and current:\nto resume a run that was stopped",
     [](BatchOptions& o, const std::string&, const std::string&) { o.skip_done = true; }},
    {"gallery", 0, nullptr,
     "also write FOLDER/tavrel.html, a web page of the\nfolder's pictures with the value under "
     "the cursor\n(its files in FOLDER/.tavrel-gallery)",
     [](BatchOptions& o, const std::string&, const std::string&) { o.gallery = true; }},
    {"report", 0, "FILE",
     "write a JSON Lines report: a line per grid, then a\nsummary, put in place whole when the "
     "run ends ('-':\nstandard output, a line as each grid is done)",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       if (v.empty()) throw UsageError(n + " needs a file name");
       o.report = v;
     },
     true},
    {"quiet", 'q', nullptr, "report failures only",
     [](BatchOptions& o, const std::string&, const std::string&) { o.quiet = true; }},
    {"help", 'h', nullptr, "show this help",
     [](BatchOptions& o, const std::string&, const std::string&) { o.help = true; }},
    {"version", 0, nullptr, "show the version",
     [](BatchOptions& o, const std::string&, const std::string&) { o.version = true; }},
};

// The option a command-line word names ("--jobs", "-j"), or null.
const OptionSpec* FindOption(const std::string& name) {
  for (const OptionSpec& option : kOptions) {
    if (name == std::string("--") + option.long_name) return &option;
    if (option.short_name != 0 && name == std::string{'-', option.short_name}) return &option;
  }
  return nullptr;
}

// The edits (a character inserted, removed, changed, or two neighbours swapped) that make `a` into
// `b`.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// "; did you mean --ramp?" for a long option `name` ("--rampp") that is a slip of known ones: the
// options one or two edits away (fewer than half its letters), or that it begins; empty for none.
std::string Suggestion(std::string_view name) {
  if (!name.starts_with("--") || name.size() < 4) return {};
  const std::string_view typed = name.substr(2);
  std::size_t best = std::min<std::size_t>(2, (typed.size() - 1) / 2);
  std::vector<std::string> near;
  for (const OptionSpec& option : kOptions) {
    const std::string_view known = option.long_name;
    // A start of an option's name is as good as one edit.
    const std::size_t distance = known.starts_with(typed) ? 1 : EditDistance(typed, known);
    if (distance > best) continue;
    if (distance < best) near.clear();
    best = distance;
    near.push_back(std::string("--") + option.long_name);
  }
  if (near.empty() || near.size() > 3) return {};
  std::string text = "; did you mean " + near[0];
  for (std::size_t i = 1; i < near.size(); ++i) {
    text += (i + 1 == near.size() ? " or " : ", ") + near[i];
  }
  return text + "?";
}

// The option column of --help: "  -j, --jobs N", padded to the help text's column.
std::string OptionColumn(const OptionSpec& option) {
  std::string column = "  ";
  if (option.short_name != 0) column += std::string{'-', option.short_name} + ", ";
  column += std::string("--") + option.long_name;
  if (option.value_name) column += std::string(" ") + option.value_name;
  constexpr std::size_t kHelpColumn = 24;
  column.append(column.size() < kHelpColumn ? kHelpColumn - column.size() : 1, ' ');
  return column;
}

}  // namespace

BatchOptions ParseBatchOptions(const std::vector<std::string>& args) {
  BatchOptions options;
  std::vector<std::string> folders;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      folders.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    // "--name=value", "--name value", "-x value" or "-xVALUE".
    std::string name = arg;
    std::optional<std::string> value;
    if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    } else if (!arg.starts_with("--") && arg.size() > 2) {
      name = arg.substr(0, 2);
      value = arg.substr(2);
    }
    const OptionSpec* option = FindOption(name);
    if (!option || (value && !option->value_name && !arg.starts_with("--"))) {
      throw UsageError("unknown option " + Quoted(arg) + Suggestion(name));
    }
    if (!option->value_name) {
      if (value) throw UsageError(name + " takes no value");
      option->apply(options, name, {});
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
      value = args[++i];
    }
    option->apply(options, name, *value);
  }
  if (options.help || options.version) return options;
  CheckRunOptions(options);
  if (folders.empty()) throw UsageError("no FOLDER given");
  // "data/" names the same folder as "data"; the messages and paths read better without it.
  for (std::string& folder : folders) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  }
  options.folders = std::move(folders);
  return options;
}

std::vector<OptionName> BatchOptionNames() {
  std::vector<OptionName> names;
  for (const OptionSpec& option : kOptions) {
    OptionName name{option.long_name, option.short_name, OptionValue::kNone, {}};
    if (option.choices) {
      name.value = OptionValue::kChoice;
      name.choices = option.choices();
    } else if (option.value_name) {
      name.value = option.file_value ? OptionValue::kFile : OptionValue::kText;
    }
    names.push_back(std::move(name));
  }
  return names;
}

std::string BatchHelpText(int processors) {
  std::string options;
  for (const OptionSpec& option : kOptions) {
    std::string help = option.help;
    if (help.find("%d") != std::string::npos) help = Format(help, {kMaxJobs, processors});
    // The ramps are listed from their table, in lines as long as the others.
    if (const std::size_t at = help.find("{ramps}"); at != std::string::npos) {
      help.replace(at, std::string_view("{ramps}").size(), NamedRampList(55));
    }
    std::string column = OptionColumn(option);
    for (std::size_t start = 0; start <= help.size();) {
      const std::size_t end = std::min(help.find('\n', start), help.size());
      options += column + help.substr(start, end - start) + "\n";
      column = std::string(OptionColumn(option).size(), ' ');
      start = end + 1;
    }
  }
  return "Usage: tavrel-batch [options] FOLDER...\n"
         "\n"
         "Converts every grid of each FOLDER that has a .doc header into a colour-coded PNG\n"
         "image (NAME.img.png) and a colour table (NAME.img.colors), exactly as the Tavrel\n"
         "window's Step 1 and Step 2 do, several grids at once. Each folder has its own common\n"
         "range; a folder named twice counts once. The .img and .doc files are only read.\n"
         "GDAL's RST pairs (NAME.rst and its NAME.rdc header, gdal_translate -of RST) are\n"
         "converted in the same way (NAME.rst.png).\n"
         "\n"
         "Options:\n" +
         options +
         "\n"
         "Progress goes to standard error: a bar on a terminal, otherwise one line per grid;\n"
         "then a summary line (and one per folder when there are several). A grid or folder\n"
         "that fails is reported and the others go on; a grid file shorter than its header\n"
         "is painted white where it ends, with a warning on its line.\n"
         "\n"
         "Exit status: 0 every grid converted; 1 some grid or folder failed; 2 bad usage, or\n"
         "no folder or the colour file could be read; 130 interrupted by Ctrl-C, 129 by a\n"
         "hang-up, 143 by a termination request (grids in hand are finished first, those\n"
         "painted by bands stop at their next band; a second one quits at once). Each file\n"
         "is written under a temporary name and put in place when whole.\n"
         "\n"
         "Examples:\n"
         "  tavrel-batch /data/survey\n"
         "  tavrel-batch --start-color 0000FF --end-color FFFF00 --jobs 4 /data/survey\n"
         "  tavrel-batch --auto-range --quiet /data/survey\n"
         "  tavrel-batch --ramp viridis --percentile 2,98 --nodata-color transparent \\\n"
         "      --title 'Elevation ({units})' /data/survey\n"
         "  tavrel-batch --color-file relief.txt --symmetric /data/differences\n"
         "  tavrel-batch --legend bar --title 'Elevation ({units})' /data/survey\n"
         "  tavrel-batch --recursive --skip-done /data/archive\n"
         "  parallel tavrel-batch --recursive --jobs 2 --shard {}/8 /data/archive ::: $(seq 8)\n"
         "  sbatch --array=1-16 --cpus-per-task=4 --wrap \\\n"
         "      'tavrel-batch --recursive --skip-done --shard $SLURM_ARRAY_TASK_ID/16 "
         "/data/archive'\n";
}

}  // namespace tavrel
