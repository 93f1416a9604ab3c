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

// One command-line option: its topic, its names, its value (none for a switch), its texts and
// what it sets. The table drives parsing, --help, the manual page, the reference page and the
// shell's completion alike; a new option is one more row in its group.
struct OptionSpec {
  OptionGroup group;
  const char* long_name;
  char short_name;         // 0: none
  const char* value_name;  // nullptr: a switch, which takes no value
  const char* help;        // --help's one line
  const char* details;     // more for the manual page and the reference (sentences), or nullptr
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

// The value of option `name`: a whole number from `low` to `high`. Throws UsageError.
int WholeNumber(const std::string& name, const std::string& value, int low, int high) {
  const std::optional<int> number = ParseBoundedInt(value, low, high);
  if (!number) {
    throw UsageError(name + ": " + Quoted(value) +
                     Format(" is not a whole number from %d to %d", {low, high}));
  }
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

// "data/" names the same folder as "data"; the messages and paths read better without it.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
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

// The formats --animate takes, from the table of film forms.
std::vector<std::string> FilmFormatNames() {
  std::vector<std::string> names;
  for (const FilmForm& form : FilmForms()) names.emplace_back(form.extension);
  return names;
}

// The films' forms as a message lists them: "apng, webm or mp4".
std::string FilmFormChoices() {
  const std::vector<std::string> names = FilmFormatNames();
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
    list += names[i];
  }
  return list;
}

// The options, by topic: --help, the manual page and the reference list each group in the order
// of kOptionGroups, the options of a group in this order. `help` is --help's one line;
// `details`, when given, says more in the manual page and the reference. In either, {jobs} is
// the most jobs and {ramps} the list of named ramps.
const OptionSpec
    kOptions[] =
        {
            // Input and range.
            {OptionGroup::kInput, "range", 0, "MIN,MAX",
             "paint every grid over MIN to MAX, such as 0,100",
             "In place of the headers' common range; numbers with up to 6 decimals, such as "
             "-0.5,2.5.",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               const auto pair = SplitPair(v);
               std::optional<std::int32_t> min = pair ? ParseSignedInt(pair->first) : std::nullopt;
               std::optional<std::int32_t> max = pair ? ParseSignedInt(pair->second) : std::nullopt;
               int decimals = 0;
               if ((!min || !max) && pair) {
                 // Not two whole numbers: numbers with decimals, held in units of their last
                 // decimal.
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
            {OptionGroup::kInput, "percentile", 0, "LOW,HIGH",
             "paint over these percentiles of the samples, as 2,98",
             "The LOW-th to HIGH-th percentiles (up to six decimals, such as 2.5,97.5) of the "
             "valid "
             "samples of all grids, or of each grid's own with --auto-range.",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               const auto pair = SplitPair(v);
               const std::optional<std::int64_t> low =
                   pair ? ParsePercent(pair->first) : std::nullopt;
               const std::optional<std::int64_t> high =
                   pair ? ParsePercent(pair->second) : std::nullopt;
               if (!low || !high) {
                 throw UsageError(n + ": " + Quoted(v) +
                                  " is not two percentages LOW,HIGH from 0 to 100, such as 2,98");
               }
               if (*low > *high)
                 throw UsageError(n + ": " + Quoted(v) + " has its LOW above its HIGH");
               o.percentiles = Percentiles{*low, *high};
             }},
            {OptionGroup::kInput, "auto-range", 0, nullptr,
             "paint each grid over its own range, not the common one", nullptr,
             [](BatchOptions& o, const std::string&, const std::string&) { o.auto_range = true; }},
            {OptionGroup::kInput, "symmetric", 0, nullptr,
             "widen the range to -M..M about zero, M its larger end", nullptr,
             [](BatchOptions& o, const std::string&, const std::string&) { o.symmetric = true; }},
            {OptionGroup::kInput, "real-values", 0, nullptr,
             "integer grids also take a colour file's decimals",
             "Real grids are painted by their values in any case; with it, integer grids beside "
             "real "
             "ones are also painted in steps of 10^-d.",
             [](BatchOptions& o, const std::string&, const std::string&) { o.real_values = true; }},
            {OptionGroup::kInput, "lenient-headers", 0, nullptr,
             "also read value lines of other blanks or case",
             "Headers Step 1 cannot use, such as \"Min. Value: 5\", are read; a header Step 1 "
             "reads is "
             "read as it reads it.",
             [](BatchOptions& o, const std::string&, const std::string&) {
               o.lenient_headers = true;
             }},

            {OptionGroup::kInput, "include", 0, "PATTERN",
             "also convert files matching PATTERN, read through GDAL",
             "Files of each FOLDER whose names match PATTERN (such as '*.tif'; may be given again) "
             "are "
             "read through GDAL: GeoTIFF, NetCDF, HDF5, VRT and every format it reads. Outputs are "
             "named "
             "after the input: dem.tif gives dem.tif.png.",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               if (v.empty()) throw UsageError(n + " needs a pattern");
               o.include.push_back(v);
             }},
            {OptionGroup::kInput, "band", 0, "N",
             "the band of each GDAL raster to convert (default 1)", nullptr,
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               const std::optional<int> band = ParseBoundedInt(v, 1, INT32_MAX);
               if (!band) throw UsageError(n + ": " + Quoted(v) + " is not a band number from 1");
               o.raster.band = *band;
               o.band_option = n;
             }},
            {OptionGroup::kInput, "bands", 0, "all", "each band of a GDAL raster a grid of its own",
             "NAME.t0001.png, ... in band order, all over one common range: a time series' steps, "
             "which "
             "--animate makes a film of.",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               if (v != "all")
                 throw UsageError(n + ": " + Quoted(v) + " is not a choice; choose all");
               o.raster.all_bands = true;
               o.band_option = n;
             },
             false, [] { return std::vector<std::string>{"all"}; }},
            {OptionGroup::kInput, "variable", 0, "NAME",
             "the variable of NetCDF and HDF rasters to convert",
             "The subdataset of that name; a raster without variables is read as it is.",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               if (v.empty()) throw UsageError(n + " needs a variable's name");
               o.raster.variable = v;
             }},

            // Colours.
            {OptionGroup::kColours, "start-color", 0, "COLOR",
             "colour of the range's low end (default FF0000)",
             "RRGGBB, #RRGGBB or a name such as red; the window's colours are the defaults.",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               SetColor(o.start_color, n, v);
               o.colors_given = true;
             }},
            {OptionGroup::kColours, "end-color", 0, "COLOR",
             "colour of the range's high end (default 008000)", nullptr,
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               SetColor(o.end_color, n, v);
               o.colors_given = true;
             }},
            {OptionGroup::kColours, "ramp", 0, "NAME",
             "paint through a named colour map, such as viridis",
             "One of matplotlib's colour maps, by its name there: {ramps}.",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               const std::vector<std::string> names = NamedRampNames();
               if (std::find(names.begin(), names.end(), v) == names.end()) {
                 throw UsageError(n + ": " + Quoted(v) + " is not a ramp; choose one of " +
                                  NamedRampList());
               }
               o.ramp = v;
             },
             false, NamedRampNames},
            {OptionGroup::kColours, "reverse", 0, nullptr,
             "run the ramp (or the two colours) the other way", nullptr,
             [](BatchOptions& o, const std::string&, const std::string&) { o.reverse = true; }},
            {OptionGroup::kColours, "color-file", 0, "FILE",
             "paint through a gdaldem, QGIS or GMT colour file",
             "A gdaldem color-relief colour file: lines of a value (a number, N% or nv) and R G B "
             "[A] "
             "or a colour, colours in between interpolated; or a QGIS colour map file, in its own "
             "mode; "
             "or a GMT colour palette (.cpt).",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               if (v.empty()) throw UsageError(n + " needs a file name");
               o.color_file = v;
             },
             true},
            {OptionGroup::kColours, "exact", 0, nullptr,
             "with --color-file: colour only values equal to an entry",
             "Other values are transparent.",
             [](BatchOptions& o, const std::string&, const std::string&) { o.exact = true; }},
            {OptionGroup::kColours, "nearest", 0, nullptr,
             "with --color-file: each value takes the nearest entry", nullptr,
             [](BatchOptions& o, const std::string&, const std::string&) { o.nearest = true; }},
            {OptionGroup::kColours, "nodata-color", 0, "COLOR",
             "colour of no-data cells (default FFFFFF) or transparent",
             "With transparent, the PNG has an alpha channel.",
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
            {OptionGroup::kColours, "stretch", 0, "MODE",
             "spread values: linear (default), log or sqrt",
             "The values spread over the colours evenly with linear, by their logarithm with log "
             "(a "
             "range above zero), by their square root with sqrt (a range not below zero).",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               o.paint.stretch = Choose(n, v, "stretch", kStretchNames);
             },
             false, [] { return ChoiceNames(kStretchNames); }},

            // Legend.
            {OptionGroup::kLegend, "legend", 0, "STYLE", "classic (default), bar or none",
             "The classic legend is the window's, over the map's lower left corner; bar is a "
             "colour bar "
             "with ticks, title and units in a margin right of the map (a swatch a class for a "
             "colour "
             "file with labels).",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               o.paint.legend = Choose(n, v, "legend", kLegendStyleNames);
             },
             false, [] { return ChoiceNames(kLegendStyleNames); }},
            {OptionGroup::kLegend, "title", 0, "TEXT",
             "a line above the legend, such as 'Height ({units})'",
             "{units} stands for the header's value units; with none, 'Height ({units})' is "
             "'Height'.",
             [](BatchOptions& o, const std::string&, const std::string& v) { o.paint.title = v; }},
            {OptionGroup::kLegend, "map-title", 0, "TEXT", "a title in a margin above the map",
             "Wrapped to the picture's width, centred over the map, never over its pixels; "
             "{units} as for --title. The world file places the map below it.",
             [](BatchOptions& o, const std::string&, const std::string& v) {
               o.paint.map_title = v;
             }},
            {OptionGroup::kLegend, "legend-file", 0, nullptr,
             "also write the colour bar alone as NAME.img.legend.png",
             "For a map layout beside a picture made with --legend none.",
             [](BatchOptions& o, const std::string&, const std::string&) {
               o.output.legend_file = true;
             }},

            // Relief.
            {OptionGroup::kRelief, "hillshade", 0, nullptr,
             "shade each grid's colours by its slope and aspect", nullptr,
             [](BatchOptions& o, const std::string&, const std::string&) { o.hillshade = true; }},
            {OptionGroup::kRelief, "hillshade-only", 0, nullptr,
             "write the grey shade itself in place of the colours", "It has no legend.",
             [](BatchOptions& o, const std::string&, const std::string&) {
               o.hillshade = true;
               o.shade.only = true;
             }},
            {OptionGroup::kRelief, "azimuth", 0, "DEG",
             "the light's direction, degrees from north (default 315)", "Clockwise, -360 to 360.",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               o.shade.azimuth =
                   ShadeNumber(o, n, v, -360, 360, false, "an angle from -360 to 360");
             }},
            {OptionGroup::kRelief, "altitude", 0, "DEG",
             "the light's height above the horizon (default 45)", "Degrees, 0 to 90.",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               o.shade.altitude = ShadeNumber(o, n, v, 0, 90, false, "an angle from 0 to 90");
             }},
            {OptionGroup::kRelief, "z-factor", 0, "Z",
             "vertical exaggeration of the shade (default 1)", nullptr,
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               o.shade.z_factor = ShadeNumber(o, n, v, 0, 1e12, true, "a number above 0");
             }},
            {OptionGroup::kRelief, "shade-scale", 0, "S",
             "vertical to horizontal units (default auto)",
             "The default, auto, is 111120 when the extent is in degrees, else 1.",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               if (v == "auto") {
                 o.shade.scale.reset();
                 o.shade_option = n;
                 return;
               }
               o.shade.scale = ShadeNumber(o, n, v, 0, 1e12, true, "a number above 0 or auto");
             }},
            {OptionGroup::kRelief, "shade-style", 0, "STYLE",
             "standard (default), combined, multidirectional, igor", nullptr,
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               o.shade.style = Choose(n, v, "shade style", kShadeStyleNames);
               o.shade_option = n;
             },
             false, [] { return ChoiceNames(kShadeStyleNames); }},
            {OptionGroup::kRelief, "slope-algorithm", 0, "ALG",
             "horn (default) or zevenbergen-thorne", nullptr,
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               o.shade.algorithm = Choose(n, v, "slope algorithm", kSlopeAlgorithmNames);
               o.shade_option = n;
             },
             false, [] { return ChoiceNames(kSlopeAlgorithmNames); }},
            {OptionGroup::kRelief, "blend", 0, "MODE",
             "soft-light (default), multiply, overlay or hsv-value",
             "How the shade meets the colours. The default, soft-light, is laid at 0.4; a blend "
             "named is laid in full unless --shade-strength says otherwise.",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               o.shade.blend = Choose(n, v, "blend", kShadeBlendNames);
               o.blend_given = true;
               o.shade_option = n;
             },
             false, [] { return ChoiceNames(kShadeBlendNames); }},
            {OptionGroup::kRelief, "shade-strength", 0, "K", "how much of the blend, from 0 to 1",
             "The default is 0.4 for the default blend, 1 for a blend named.",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               o.shade.strength = ShadeNumber(o, n, v, 0, 1, false, "a number from 0 to 1");
               o.shade_strength_given = true;
             }},

            // Outputs and encoding.
            {OptionGroup::kOutputs, "output-dir", 'o', "DIR",
             "write all outputs under DIR; a 2nd FOLDER NAME: NAME-2",
             "FOLDER/2024/a.img gives DIR/2024/a.img.png, and so for every output (colour "
             "tables, world and side files, thumbnails, records, films, galleries); several "
             "FOLDERs each go to DIR/NAME, their own names, those of one name to NAME-2, NAME-3, "
             "... in the order given. Folders are made as needed, never through a link; nothing "
             "is written in the FOLDERs, so read-only ones convert, and DIR inside one is never "
             "read as input.",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               if (v.empty()) throw UsageError(n + " needs a folder name");
               o.output_dir = WithoutTrailingSlashes(v);
             },
             true},
            {OptionGroup::kOutputs, "compression", 0,
             "MODE", "how PNGs are encoded: default, fast or small",
             "The default mode writes the window's files, byte for byte; fast is several times "
             "quicker, "
             "about the same size; small is never larger than default, smaller on most grids, "
             "slower "
             "on some.",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               o.output.compression = Choose(n, v, "mode", kCompressionNames);
             },
             false, [] { return ChoiceNames(kCompressionNames); }},
            {OptionGroup::kOutputs, "thumbnail", 0, "PX",
             "also write NAME.img.thumb.png, longer side PX pixels",
             "PX is 16 to 4096, or the picture's own when shorter: a thumbnail is never larger "
             "than its "
             "picture.",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               const std::optional<int> size =
                   ParseBoundedInt(v, ThumbnailBuilder::kSmallest, ThumbnailBuilder::kLargest);
               if (!size) {
                 throw UsageError(
                     n + ": " + Quoted(v) +
                     Format(" is not a size from %d to %d pixels",
                            {ThumbnailBuilder::kSmallest, ThumbnailBuilder::kLargest}));
               }
               o.output.thumbnail = *size;
             }},
            {OptionGroup::kOutputs, "scale", 0, "N",
             "paint each cell as N x N pixels (1 to 16), for print",
             "The legend or colour bar is drawn N times as large (its fonts, lines, ticks and "
             "margins, not an enlarged picture); the world file's pixel is a cell / N.",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               o.paint.scale = WholeNumber(n, v, 1, kMostPictureScale);
             }},
            {OptionGroup::kOutputs, "dpi", 0, "N",
             "store a resolution of N dots an inch in each picture",
             "A pHYs chunk of round(N / 0.0254) pixels a metre (N from 1 to 100000), in the "
             "picture and the legend file, in every encoding.",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               o.output.dpi = WholeNumber(n, v, 1, kMostDpi);
             }},

            // Films.
            {OptionGroup::kFilms, "animate", 0, "FORMAT",
             "also write each folder as a film: apng, webm or mp4",
             "Each folder's grids, in natural name order, as one film FOLDER/NAME.tavrel.FORMAT: "
             "apng "
             "(lossless), webm (VP9) or mp4 (H.264); may be given again.",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               const std::vector<FilmForm>& forms = FilmForms();
               const auto form = std::find_if(forms.begin(), forms.end(),
                                              [&v](const FilmForm& f) { return v == f.extension; });
               if (form == forms.end()) {
                 throw UsageError(n + ": " + Quoted(v) + " is not a film format; choose " +
                                  FilmFormChoices());
               }
               if (!o.film.asks(form->format)) o.film.formats.push_back(form->format);
             },
             false, FilmFormatNames},
            {OptionGroup::kFilms, "fps", 0,
             "N", "with --animate: frames a second, 1 to 60 (default 4)", nullptr,
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               const std::optional<int> fps = ParseBoundedInt(v, 1, kMaxFps);
               if (!fps) {
                 throw UsageError(
                     n + ": " + Quoted(v) +
                     Format(" is not a number of frames a second from 1 to %d", {kMaxFps}));
               }
               o.film.fps = *fps;
               o.film_option = n;
             }},
            {OptionGroup::kFilms, "frame-label", 0, "TEXT",
             "with --animate: a label over each frame",
             "{name} is the grid's name, {KEY} the value of its header's line 'KEY : value' (of a "
             "raster "
             "read through GDAL, its band's metadata key; {time} its NetCDF time as an ISO date).",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               o.film.label = v;
               o.film_option = n;
             }},

            // Gallery.
            {OptionGroup::kGallery, "gallery", 0, nullptr,
             "also write FOLDER/tavrel.html, a page of its pictures",
             "The page shows the value under the cursor; its files are in FOLDER/.tavrel-gallery.",
             [](BatchOptions& o, const std::string&, const std::string&) { o.gallery = true; }},

            // Archive and jobs.
            {OptionGroup::kArchive, "recursive", 'r', nullptr,
             "also convert every folder below that holds grids",
             "Every folder below that holds headers or files --include matches; hidden folders and "
             "links to folders are not entered.",
             [](BatchOptions& o, const std::string&, const std::string&) { o.recursive = true; }},
            {OptionGroup::kArchive, "skip-done", 0, nullptr,
             "skip grids whose outputs are current: resume a run",
             "A grid is skipped when its outputs are complete and were made with the same "
             "settings.",
             [](BatchOptions& o, const std::string&, const std::string&) { o.skip_done = true; }},
            {OptionGroup::kArchive, "shard", 0, "K/N",
             "convert only slice K of N, or 'auto' (the scheduler's)",
             "The N slices of all FOLDERs' grids together cover every grid once, on any machine. "
             "'auto' takes the slice of the array task of the scheduler that started the run, "
             "from its own variables: Slurm, PBS Pro, Torque, SGE, LSF, AWS Batch or a "
             "Kubernetes Indexed Job (PBS Pro, Torque and LSF indexes counted from 1, AWS Batch "
             "and Kubernetes from 0); 'auto/N' names the count of tasks where the scheduler gives "
             "none (PBS Pro, Torque, Kubernetes). The plan line says which task it took.",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               o.shard = Shard{};
               o.shard_auto = v == "auto" || v.starts_with("auto/");
               o.shard_auto_count = 0;
               if (v.starts_with("auto/")) {
                 const std::optional<int> count =
                     ParseBoundedInt(std::string_view(v).substr(5), 1, kMaxShardCount);
                 if (!count) {
                   throw UsageError(n + ": " + Quoted(v) +
                                    Format(" is not auto/N with N a count of tasks from 1 to %d",
                                           {kMaxShardCount}));
                 }
                 o.shard_auto_count = *count;
               } else if (!o.shard_auto && !ParseShard(v, o.shard)) {
                 throw UsageError(
                     n + ": " + Quoted(v) +
                     " is not a slice K/N of whole numbers with 1 <= K <= N, nor auto");
               }
             },
             false, [] { return std::vector<std::string>{"auto"}; }},
            {OptionGroup::kArchive, "jobs", 'j', "N",
             "grids at once (default: one per processor{here})",
             "From 1 to {jobs}: the run's pool of jobs, which convert grids side by side.",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               const std::optional<int> jobs = ParseBoundedInt(v, 1, kMaxJobs);
               if (!jobs) {
                 throw UsageError(n + ": " + Quoted(v) +
                                  Format(" is not a number of jobs from 1 to %d", {kMaxJobs}));
               }
               o.jobs = *jobs;
             }},
            {OptionGroup::kArchive, "report", 0, "FILE",
             "write a JSON Lines report ('-': standard output)",
             "A line per grid, then a summary, put in place whole when the run ends; '-' is "
             "standard "
             "output, a line as each grid is done.",
             [](BatchOptions& o, const std::string& n, const std::string& v) {
               if (v.empty()) throw UsageError(n + " needs a file name");
               o.report = v;
             },
             true},

            // Messages.
            {OptionGroup::kMessages, "quiet", 'q', nullptr, "report failures only", nullptr,
             [](BatchOptions& o, const std::string&, const std::string&) { o.quiet = true; }},
            {OptionGroup::kMessages, "help", 'h', nullptr, "show this help", nullptr,
             [](BatchOptions& o, const std::string&, const std::string&) { o.help = true; }},
            {OptionGroup::kMessages, "version", 0, nullptr, "show the version", nullptr,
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
  for (std::string& folder : folders) folder = WithoutTrailingSlashes(std::move(folder));
  options.folders = std::move(folders);
  return options;
}

namespace {

// `text` with every `token` in it replaced by `by`.
std::string Replaced(std::string text, std::string_view token, const std::string& by) {
  for (std::size_t at = text.find(token); at != std::string::npos;
       at = text.find(token, at + by.size())) {
    text.replace(at, token.size(), by);
  }
  return text;
}

// An option's text with its stand-ins filled: {jobs} the most jobs, {ramps} the named ramps,
// {here} the default jobs on this machine when `processors` is above 0.
std::string Expanded(const char* text, int processors) {
  if (!text) return {};
  std::string expanded = Replaced(text, "{jobs}", std::to_string(kMaxJobs));
  expanded = Replaced(std::move(expanded), "{ramps}", NamedRampList());
  return Replaced(std::move(expanded), "{here}",
                  processors > 0 ? ", here " + std::to_string(processors) : std::string());
}

}  // namespace

std::vector<OptionDescription> BatchOptionDescriptions(int processors) {
  std::vector<OptionDescription> descriptions;
  for (const OptionSpec& option : kOptions) {
    OptionDescription description;
    description.group = option.group;
    description.long_name = option.long_name;
    description.short_name = option.short_name;
    if (option.value_name) description.value_name = option.value_name;
    if (option.choices) {
      description.value = OptionValue::kChoice;
      description.choices = option.choices();
    } else if (option.value_name) {
      description.value = option.file_value ? OptionValue::kFile : OptionValue::kText;
    }
    description.help = Expanded(option.help, processors);
    description.details = Expanded(option.details, processors);
    descriptions.push_back(std::move(description));
  }
  return descriptions;
}

}  // namespace tavrel
