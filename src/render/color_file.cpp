#include "render/color_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "platform/errors.h"
#include "platform/format.h"
#include "platform/locked_file.h"
#include "render/color_text.h"
#include "render/gmt_colors.h"

namespace tavrel {

namespace {

// Larger than any colour file a person writes; a bigger file is most likely the wrong one.
constexpr std::uint64_t kMostColorFileBytes = 16 << 20;

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The pieces of a line between any of `separators`.
std::vector<std::string_view> Split(std::string_view line, std::string_view separators) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  while ((pos = line.find_first_not_of(separators, pos)) != line.npos) {
    const std::size_t end = std::min(line.find_first_of(separators, pos), line.size());
    pieces.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return pieces;
}

// The fields of a gdaldem or QGIS line, split at blanks, tabs, commas and colons.
std::vector<std::string_view> Fields(std::string_view line) { return Split(line, " \t,:\r"); }

// The words of a GMT palette's line, split at blanks and tabs.
std::vector<std::string_view> Words(std::string_view line) { return Split(line, " \t\r"); }

// A number; an infinite one ("inf", "-inf") only when `infinite` allows it.
std::optional<double> ParseNumber(std::string_view text, bool infinite = false) {
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || std::isnan(value) ||
      (!infinite && std::isinf(value))) {
    return std::nullopt;
  }
  return value;
}

// The label after a line's last colour field, which ends at `colour_end`: the rest of the line,
// less the blanks and the one comma or colon that part it from the colour, and trailing blanks.
std::string LabelAfter(std::string_view line, std::size_t colour_end) {
  std::string_view rest = line.substr(colour_end);
  const auto drop_blanks = [&rest] {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  };
  drop_blanks();
  if (!rest.empty() && (rest.front() == ',' || rest.front() == ':')) rest.remove_prefix(1);
  drop_blanks();
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) {
    rest.remove_suffix(1);
  }
  return std::string(rest);
}

// The modes of a QGIS colour map file's "INTERPOLATION:" line.
struct NamedMode {
  std::string_view name;
  ColorFileMode mode;
};
constexpr NamedMode kInterpolations[] = {
    {"INTERPOLATED", ColorFileMode::kInterpolate},
    {"DISCRETE", ColorFileMode::kDiscrete},
    {"EXACT", ColorFileMode::kExact},
};
constexpr std::string_view kInterpolationKey = "INTERPOLATION";

std::optional<std::uint8_t> ParseChannel(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 255) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// UTF-8's byte order mark, which some editors write at the start of a text file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A field as messages show it: quoted and cut like a header's values; an invisible byte order
// mark in front of it (within a file, where files were joined) is told.
std::string FieldText(std::string_view text) {
  if (!text.starts_with(kByteOrderMark)) return ValueTextForMessage(text);
  return ValueTextForMessage(text) +
         " (it begins with an invisible byte order mark, U+FEFF; save the file without one)";
}

bool IsBackgroundKey(std::string_view word) { return word == "B" || word == "F" || word == "N"; }

// A comment line's text without its blanks ("# COLOR_MODEL = RGB": "COLOR_MODEL=RGB"), or none
// for another line.
std::optional<std::string> Comment(std::string_view line) {
  const std::vector<std::string_view> words = Words(line);
  if (words.empty() || !words[0].starts_with('#')) return std::nullopt;
  std::string text;
  for (const std::string_view word : words) text += word;
  return text.substr(1);
}

// The model a GMT palette's "# COLOR_MODEL = ..." line names, or none for another line.
std::optional<std::string> ColorModelWord(std::string_view line) {
  constexpr std::string_view kKey = "COLOR_MODEL=";
  const std::optional<std::string> comment = Comment(line);
  if (!comment || !comment->starts_with(kKey)) return std::nullopt;
  return comment->substr(kKey.size());
}

// A GMT palette is told by what no gdaldem or QGIS file holds: a COLOR_MODEL comment, a B, F
// or N line, a colour in GMT's R/G/B, C/M/Y/K or H-S-V form or with a transparency where
// gdaldem has its red, or a line "z0 name z1 name" (a name, then more than an alpha).
bool IsGmtPalette(const std::vector<std::string_view>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](std::string_view line) {
    if (ColorModelWord(line)) return true;
    std::vector<std::string_view> words = Words(line.substr(0, line.find(';')));
    if (words.size() < 2 || words[0].starts_with('#')) return false;
    if (IsBackgroundKey(words[0])) return true;
    // R/G/B, C/M/Y/K, H-S-V or a transparency, valid or not (then it is named as GMT's).
    const std::string_view colour = words[1];
    if (!ParseNumber(colour) && colour.find_first_of("/@") != colour.npos) return true;
    if (!ParseNumber(colour) && colour.find('-', 1) != colour.npos) return true;
    return words.size() == 4 && !ParseNumber(words[1]) && !ParseNumber(words[3]) &&
           ParseNumber(words[2]) && ParseGmtColor(std::span(&words[1], 1), PaletteModel::kRgb) &&
           ParseGmtColor(std::span(&words[3], 1), PaletteModel::kRgb);
  });
}

}  // namespace

ColorFile ColorFile::ParseGmtPalette(const std::vector<std::string_view>& lines,
                                     const std::string& name) {
  ColorFile file;
  PaletteModel model = PaletteModel::kRgb;
  bool keys = false;
  int line_number = 0;
  for (const std::string_view text : lines) {
    ++line_number;
    const auto fail = [&](const std::string& why) {
      return ColorFileError(Format("%s, line %d: ", {name, line_number}) + why);
    };
    if (const std::optional<std::string> word = ColorModelWord(text)) {
      // HSV reads three numbers as hue, saturation and value; "hsv" and "+HSV" also blend so.
      if (SameLetters(*word, "RGB") || SameLetters(*word, "+RGB")) {
        model = PaletteModel::kRgb;
      } else if (SameLetters(*word, "HSV") || SameLetters(*word, "+HSV")) {
        model = PaletteModel::kHsv;
        file.blends_hsv_ = *word != "HSV";
      } else if (SameLetters(*word, "CMYK")) {
        model = PaletteModel::kCmyk;
      } else {
        throw fail("give COLOR_MODEL = RGB, HSV or CMYK (hsv or +HSV to blend in HSV)");
      }
      continue;
    }
    // A cyclic palette repeats itself beyond its ends, as angles do.
    if (Comment(text) == "CYCLIC") file.cyclic_ = true;
    const std::size_t semicolon = text.find(';');
    std::vector<std::string_view> words = Words(text.substr(0, semicolon));
    if (words.empty() || words[0].starts_with('#')) continue;
    std::string label = semicolon == text.npos ? "" : LabelAfter(text, semicolon + 1);
    const auto colour = [&](std::span<const std::string_view> at) {
      std::optional<PaletteColor> color = ParseGmtColor(at, model);
      if (!color) {
        std::string shown(at[0]);
        for (std::size_t i = 1; i < at.size(); ++i) shown += " " + std::string(at[i]);
        throw fail(FieldText(shown) +
                   " is not a GMT colour: give a colour name, R/G/B, #RRGGBB, a grey level, "
                   "H-S-V or C/M/Y/K");
      }
      if (color->alpha < 1) file.has_alpha_ = true;
      return *color;
    };
    const std::size_t spaced = model == PaletteModel::kCmyk ? 4 : 3;
    if (IsBackgroundKey(words[0])) {
      if (words.size() != 2 && words.size() != 1 + spaced) {
        throw fail("give one colour after " + std::string(words[0]));
      }
      // "-" leaves GMT's own default there; ours is the nearest end's colour or the run's
      // no-data colour.
      if (words[1] == "-") continue;
      const ColorValue color = PaletteColorValue(colour(std::span(words).subspan(1)));
      if (words[0] == "N") {
        if (!file.no_data_) {
          file.no_data_ = color;
          file.no_data_label_ = std::move(label);
        }
      } else {
        (words[0] == "B" ? file.below_ : file.above_) = color;
      }
      continue;
    }
    // GMT's annotation flag (L, U or B) after a line's colours says where a colour bar labels it.
    if (words.size() % 2 == 1 && words.size() > 1 &&
        (words.back() == "L" || words.back() == "U" || words.back() == "B")) {
      words.pop_back();
    }
    const std::optional<double> low = ParseNumber(words[0]);
    if (!low) throw fail(FieldText(words[0]) + " is not a number, B, F or N");
    if (words.size() == 2) {  // a key of a categorical palette
      if (!file.slices_.empty()) throw fail("a key among slices: give z0 colour z1 colour");
      keys = true;
      const PaletteColor color = colour(std::span(words).subspan(1));
      file.has_labels_ = file.has_labels_ || !label.empty();
      file.entries_.push_back({*low, false, PaletteColorValue(color), std::move(label)});
      continue;
    }
    if (words.size() != 4 && words.size() != 2 + 2 * spaced) {
      throw fail(
          "give z0 colour z1 colour (a slice) or z colour (a key), each colour one word "
          "or " +
          std::to_string(spaced) + " numbers");
    }
    if (keys) throw fail("a slice among keys: give z colour");
    const std::size_t width = (words.size() - 2) / 2;
    const std::optional<double> high = ParseNumber(words[1 + width]);
    if (!high) throw fail(FieldText(words[1 + width]) + " is not a number");
    if (!(*high > *low)) {
      throw fail(Format("the slice from %s to %s does not rise",
                        {std::string(words[0]), std::string(words[1 + width])}));
    }
    if (!file.slices_.empty() && file.slices_.back().high != *low) {
      throw fail(
          Format("the slice starts at %s, not where the one before ends: give slices "
                 "that meet, as GMT does",
                 {std::string(words[0])}));
    }
    Slice slice{*low, *high, colour(std::span(words).subspan(1, width)),
                colour(std::span(words).subspan(2 + width, width))};
    file.has_labels_ = file.has_labels_ || !label.empty();
    file.entries_.push_back({*low, false, PaletteColorValue(slice.low_color), std::move(label)});
    file.entries_.push_back({*high, false, PaletteColorValue(slice.high_color), ""});
    file.slices_.push_back(slice);
  }
  if (keys) file.mode_ = ColorFileMode::kExact;
  if (file.no_data_ && GetAValue(*file.no_data_) < 255) file.has_alpha_ = true;
  if (file.entries_.empty()) {
    throw ColorFileError(name + ": no value has a colour (the file holds no slice or key)");
  }
  return file;
}

ColorFile ColorFile::Parse(std::string_view text, const std::string& name) {
  // A byte order mark at the start is no part of the first line; UTF-16's means a text this
  // reader cannot read.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    throw ColorFileError(name +
                         " starts with a UTF-16 byte order mark: save it as UTF-8 or ASCII text");
  }
  ColorFile file;
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // QGIS's colour map files are told by their "INTERPOLATION:" line, which no gdaldem file has.
  const bool qgis = std::any_of(lines.begin(), lines.end(), [](std::string_view line) {
    const std::vector<std::string_view> fields = Fields(line);
    return !fields.empty() && SameLetters(fields[0], kInterpolationKey);
  });
  if (!qgis && IsGmtPalette(lines)) return ParseGmtPalette(lines, name);
  int line_number = 0;
  for (const std::string_view line : lines) {
    ++line_number;
    const auto fail = [&](const std::string& why) {
      return ColorFileError(Format("%s, line %d: ", {name, line_number}) + why);
    };
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.empty() || fields[0].starts_with('#')) continue;
    if (qgis && SameLetters(fields[0], kInterpolationKey)) {
      const auto named = std::find_if(
          std::begin(kInterpolations), std::end(kInterpolations),
          [&](const NamedMode& m) { return fields.size() == 2 && SameLetters(fields[1], m.name); });
      if (named == std::end(kInterpolations)) {
        throw fail(
            "give INTERPOLATION:INTERPOLATED, INTERPOLATION:DISCRETE or "
            "INTERPOLATION:EXACT");
      }
      if (!file.mode_) file.mode_ = named->mode;
      continue;
    }
    if (fields.size() < 2) throw fail("a value needs a colour after it");

    // The colour: red, green, blue and maybe alpha, or one colour text (a name, or six hex
    // digits, which may look like a number: 008000) and maybe alpha. Another number is a
    // channel, even one out of range, so that the message names the channel.
    const bool named = !ParseNumber(fields[1]) || (IsHexColorText(fields[1]) && fields.size() <= 3);
    const std::size_t alpha_field = named ? 2 : 4;
    if (!named && fields.size() < 4) {
      throw fail("give red, green and blue from 0 to 255, or a colour name");
    }
    // A label may follow red, green, blue and alpha, where gdaldem reads past it as well; after
    // a colour name or no alpha it would be read as a colour.
    std::string label;
    if (!named && fields.size() > alpha_field + 1) {
      const std::string_view alpha = fields[alpha_field];
      label = LabelAfter(line, static_cast<std::size_t>(alpha.data() + alpha.size() - line.data()));
    } else if (fields.size() > alpha_field + 1) {
      throw fail("too many fields after " + FieldText(fields[0]));
    }
    std::uint8_t channel[4] = {0, 0, 0, 255};
    if (named) {
      const std::optional<ColorValue> color = ParseColorText(fields[1]);
      if (!color) {
        throw fail(FieldText(fields[1]) +
                   " is not a colour number or name; give red, green and blue from 0 to 255, " +
                   ColorTextChoices());
      }
      channel[0] = GetRValue(*color);
      channel[1] = GetGValue(*color);
      channel[2] = GetBValue(*color);
    } else {
      static constexpr const char* kChannels[] = {"red", "green", "blue"};
      for (std::size_t c = 0; c < 3; ++c) {
        const std::optional<std::uint8_t> value = ParseChannel(fields[1 + c]);
        if (!value) {
          throw fail(FieldText(fields[1 + c]) + " is not a " + kChannels[c] +
                     " value from 0 to 255");
        }
        channel[c] = *value;
      }
    }
    if (fields.size() > alpha_field) {
      const std::optional<std::uint8_t> alpha = ParseChannel(fields[alpha_field]);
      if (!alpha) throw fail(FieldText(fields[alpha_field]) + " is not an alpha from 0 to 255");
      channel[3] = *alpha;
      // QGIS writes every alpha: only one below 255 asks for transparency there.
      if (!qgis || *alpha < 255) file.has_alpha_ = true;
    }
    const ColorValue color = RGBA(channel[0], channel[1], channel[2], channel[3]);

    // The value: no data, a share of the range, or a number.
    const std::string_view value = fields[0];
    if (SameLetters(value, "nv")) {
      if (!file.no_data_) {
        file.no_data_ = color;
        file.no_data_label_ = std::move(label);
      }
      continue;
    }
    Entry entry;
    entry.color = color;
    entry.label = std::move(label);
    file.has_labels_ = file.has_labels_ || !entry.label.empty();
    if (value.size() > 1 && value.ends_with('%')) {
      const std::optional<double> percent = ParseNumber(value.substr(0, value.size() - 1));
      if (!percent || *percent < 0 || *percent > 100) {
        throw fail(FieldText(value) + " is not a share of the range from 0% to 100%");
      }
      entry.value = *percent / 100;
      entry.percent = true;
    } else {
      // QGIS writes the top of a last class without one as "inf".
      const std::optional<double> number = ParseNumber(value, qgis);
      if (!number) throw fail(FieldText(value) + " is not a number, a percentage or nv");
      entry.value = *number;
    }
    file.entries_.push_back(entry);
  }
  if (file.entries_.empty()) {
    throw ColorFileError(name + ": no value has a colour (the file holds no entry but nv)");
  }
  return file;
}

ColorFile ColorFile::Read(const std::string& path) {
  const std::string name = "the colour file " + Quoted(path);
  std::string text;
  try {
    const LockedFile file = LockedFile::Open(path);
    if (file.size() > kMostColorFileBytes) throw ColorFileError(name + " is too large");
    text.resize(static_cast<std::size_t>(file.size()));
    text.resize(file.ReadPrefix(reinterpret_cast<std::byte*>(text.data()), text.size()));
  } catch (const IoError& error) {
    if (error.code() == kFileEmpty) throw ColorFileError(name + " is empty");
    throw ColorFileError("cannot read " + name + ": " + error.what());
  }
  ColorFile file = Parse(text, name);
  file.path_ = path;
  return file;
}

ColorFileLookup::ColorFileLookup(const ColorFile& file, ColorFileMode mode, const ValueRange& range,
                                 const ValueScale& scale)
    : mode_(mode), blends_hsv_(file.blends_hsv()), below_(file.below()), above_(file.above()) {
  const bool whole = scale.whole();
  const double factor = scale.factor();
  const auto origin = static_cast<double>(scale.origin);
  const auto place = [&](double number) {
    // A value with no more decimals than the steps tell apart lands on its step.
    const double scaled = number * factor;
    return whole                                              ? scaled
           : std::abs(scaled - std::nearbyint(scaled)) > 1e-6 ? scaled - origin
                                                              : std::nearbyint(scaled) - origin;
  };
  for (const ColorFile::Entry& entry : file.entries()) {
    const double value = entry.percent ? range.min + entry.value * (double(range.max) - range.min)
                                       : place(entry.value);
    entries_.push_back({value, entry.color});
  }
  if (mode_ == ColorFileMode::kInterpolate) {
    for (const ColorFile::Slice& slice : file.slices()) {
      slices_.push_back({place(slice.low), place(slice.high), slice.low_color, slice.high_color});
    }
  }
  if (file.cyclic() && !file.slices().empty()) {
    cycle_start_ = place(file.slices().front().low);
    cycle_ = place(file.slices().back().high) - cycle_start_;
  }
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Placed& a, const Placed& b) { return a.value < b.value; });
  if (mode_ == ColorFileMode::kExact || mode_ == ColorFileMode::kDiscrete) return;
  // gdaldem moves the entries of a shared value apart by multiples of the value's last place,
  // balanced between the neighbouring entries, unless the value is the last one. The same
  // arithmetic here gives the same colours, ties and rounding included.
  constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
  const std::size_t n = entries_.size();
  for (std::size_t first = 0; first < n;) {
    std::size_t end = first + 1;
    while (end < n && entries_[end].value == entries_[first].value) ++end;
    const std::size_t k = end - first;
    if (k >= 2 && end < n) {
      const double value = entries_[first].value;
      const double next = entries_[end].value;
      const double total = first > 0 ? next - entries_[first - 1].value : next - value;
      const double left = first > 0 ? value - entries_[first - 1].value : 0.0;
      // Entries at an infinite value (a QGIS file's) are not moved, nor are their neighbours.
      if (std::isfinite(total) && total > std::abs(value) * static_cast<double>(k) * kEpsilon) {
        double multiplier = 0.5 - static_cast<double>(k) * left / total;
        for (std::size_t j = first; j < end; ++j, multiplier += 1.0) {
          entries_[j].value += (std::abs(value) * multiplier) * kEpsilon;
        }
      }
    }
    first = end;
  }
}

ColorValue ColorFileLookup::Between(ColorValue low, ColorValue high, double ratio) const {
  const auto channel = [ratio](int a, int b) {
    return static_cast<std::uint8_t>(
        std::clamp<std::int64_t>(RoundHalfEven(a + ratio * (b - a)), 0, 255));
  };
  return RGBA(channel(GetRValue(low), GetRValue(high)), channel(GetGValue(low), GetGValue(high)),
              channel(GetBValue(low), GetBValue(high)), channel(GetAValue(low), GetAValue(high)));
}

ColorValue ColorFileLookup::SliceColor(double value) const {
  if (value < slices_.front().low) {
    return below_.value_or(PaletteColorValue(slices_.front().low_color));
  }
  // The first slice whose top lies above the value: the slice above at a shared end.
  auto at = std::upper_bound(slices_.begin(), slices_.end(), value,
                             [](double v, const PlacedSlice& s) { return v < s.high; });
  if (at == slices_.end()) {
    if (value > slices_.back().high) {
      return above_.value_or(PaletteColorValue(slices_.back().high_color));
    }
    --at;  // the last slice's top is its own
  }
  // As GMT reckons it, by the slice's reciprocal width (so that a channel on half a level
  // rounds as GMT's does).
  const double f = (value - at->low) * (1.0 / (at->high - at->low));
  return BlendPaletteColors(at->low_color, at->high_color, f, blends_hsv_);
}

ColorValue ColorFileLookup::Color(double value) const {
  if (cycle_ > 0) {
    // Onto the palette's span, from its first value up to (not to) its last.
    double offset = std::fmod(value - cycle_start_, cycle_);
    if (offset < 0) offset += cycle_;
    value = cycle_start_ + offset;
  }
  if (!slices_.empty()) return SliceColor(value);
  // Below and above every entry, a GMT palette's B and F.
  if (mode_ != ColorFileMode::kExact && !entries_.empty()) {
    if (below_ && value < entries_.front().value) return *below_;
    if (above_ && value > entries_.back().value) return *above_;
  }
  // The first entry not below the value.
  const auto at = std::lower_bound(entries_.begin(), entries_.end(), value,
                                   [](const Placed& p, double v) { return p.value < v; });
  if (mode_ == ColorFileMode::kExact) {
    return at != entries_.end() && at->value == value ? at->color : kTransparent;
  }
  if (at == entries_.end()) return entries_.back().color;
  if (at->value == value || at == entries_.begin() || mode_ == ColorFileMode::kDiscrete) {
    return at->color;
  }
  const Placed& below = *(at - 1);
  // Beside an infinite entry the finite one is the nearer, and nothing lies between.
  if (std::isinf(below.value)) return at->color;
  if (std::isinf(at->value)) return below.color;
  if (mode_ == ColorFileMode::kNearest) {
    return value - below.value < at->value - value ? below.color : at->color;
  }
  return Between(below.color, at->color, (value - below.value) / (at->value - below.value));
}

}  // namespace tavrel
