#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "grid/value_range.h"
#include "platform/color.h"
#include "platform/errors.h"
#include "render/color_ramp.h"
#include "render/gmt_colors.h"

namespace tavrel {

// A colour file in the syntax of gdaldem color-relief: one entry a line, a value (a number,
// "N%" of the painted range, or "nv" for no data) then red, green, blue and an optional alpha
// (0-255), or one colour text (ParseColorText: RRGGBB, #RRGGBB or one of gdaldem's colour
// names) and an optional alpha; fields separated by blanks, tabs, commas or colons; "#" comment
// lines and blank lines skipped. After red, green, blue and alpha, the rest of the line is the
// entry's label (gdaldem reads past it; after a colour text or without an alpha, gdaldem would
// read it as a colour, so it is refused there).
//
// Or a colour map file that QGIS exports, told by its "INTERPOLATION:" line (INTERPOLATED,
// DISCRETE or EXACT, any case), which gives the file's mode: "# comment" lines and lines
// "value,red,green,blue,alpha,label", read as above; a value may also be "inf" or "-inf"
// (QGIS's top of a last class).
//
// Or a GMT colour palette table (a .cpt file), told by what no gdaldem file holds: a
// "# COLOR_MODEL = ..." line, a B, F or N line, a colour in GMT's R/G/B, C/M/Y/K or H-S-V form
// or with a transparency, or a line "z0 name z1 name". Its lines, parted by blanks and tabs, are
// slices "z0 colour z1 colour" (the values from z0 to z1, coloured from the one colour to the
// other: one colour for a discrete slice), each starting where the one before ends, or keys "z
// colour" of a categorical palette (read in exact mode); a colour is any GMT colour
// (ParseGmtColor), or three numbers (four for CMYK) as the COLOR_MODEL line says (RGB, HSV or CMYK;
// hsv and +HSV blend in HSV); "B", "F" and "N" lines give the colours below the first slice, above
// the last and of no data; "# comment" lines, "# CYCLIC" making the palette repeat beyond its ends;
// text after ";" is a slice's or key's label, and GMT's annotation flag L, U or B before it is read
// past. A colour "-" (a slice GMT leaves unpainted) is transparent.
//
// Every entry keeps its label, for a legend of one swatch per class. A UTF-8 byte order mark at
// the start of the text is read past.
class ColorFile {
 public:
  struct Entry {
    double value = 0;  // a number, or a fraction of the range when `percent`
    bool percent = false;
    ColorValue color = 0;  // with its alpha
    std::string label;     // what the class is called, or empty
  };

  // A slice of a GMT palette: the values from `low` to `high` (above `low`), coloured from
  // `low_color` to `high_color`.
  struct Slice {
    double low = 0;
    double high = 0;
    PaletteColor low_color;
    PaletteColor high_color;
  };

  // Parses `text`; `name` is what messages call it. Throws ColorFileError
  // "NAME, line N: why" for a line that does not parse, or for a file without value entries.
  static ColorFile Parse(std::string_view text, const std::string& name);
  // Reads and parses the file at `path`. Throws ColorFileError, also when it cannot be read.
  static ColorFile Read(const std::string& path);

  // The path the file was read from (Read), as given; empty for a parsed text.
  const std::string& path() const { return path_; }

  // The value entries in the file's order (a GMT palette's slices give two each, its ends).
  const std::vector<Entry>& entries() const { return entries_; }
  // A GMT palette's slices, in value order, each from where the one before ends; none for any
  // other file, nor for a palette of keys.
  const std::vector<Slice>& slices() const { return slices_; }
  // Whether a GMT palette blends its slices' colours in hue, saturation and value.
  bool blends_hsv() const { return blends_hsv_; }
  // Whether a GMT palette of slices repeats beyond its ends ("# CYCLIC"), as for angles.
  bool cyclic() const { return cyclic_; }
  // The colours of values below every entry and above them all (a GMT palette's B and F), when
  // the file gives them; without, such values take the colour of the nearest end.
  const std::optional<ColorValue>& below() const { return below_; }
  const std::optional<ColorValue>& above() const { return above_; }
  // The colour of no-data cells, when the file has an "nv" entry.
  const std::optional<ColorValue>& no_data() const { return no_data_; }
  // The label of the "nv" entry that counts, or empty.
  const std::string& no_data_label() const { return no_data_label_; }
  // Whether some entry gives an alpha (in a QGIS file, which gives every alpha, one below 255).
  bool has_alpha() const { return has_alpha_; }
  // Whether some value entry carries a label.
  bool has_labels() const { return has_labels_; }
  // The mode a QGIS file's INTERPOLATION line gives (its first such line), or exact for a GMT
  // palette of keys; none for gdaldem's.
  const std::optional<ColorFileMode>& mode() const { return mode_; }

 private:
  std::string path_;
  // Parses a GMT palette's `lines`. Throws ColorFileError as Parse does.
  static ColorFile ParseGmtPalette(const std::vector<std::string_view>& lines,
                                   const std::string& name);

  std::vector<Entry> entries_;
  std::vector<Slice> slices_;
  bool blends_hsv_ = false;
  bool cyclic_ = false;
  std::optional<ColorValue> below_;
  std::optional<ColorValue> above_;
  std::optional<ColorValue> no_data_;
  std::string no_data_label_;
  bool has_alpha_ = false;
  bool has_labels_ = false;
  std::optional<ColorFileMode> mode_;
};

// The colours a colour file gives the values of one range, as gdaldem color-relief gives them
// (a GMT palette's in the default mode as GMT gives them: a value takes the slice it lies in,
// the slice above at a shared end, the last slice its own top; within, the colour the way
// along from the slice's low colour to its high one, in RGB or HSV as the palette blends; below
// and above the slices, B and F):
// entries in value order (equal values in file order); a value below the first entry takes its
// colour, one above the last the last one's; in between, interpolated linearly (each channel
// rounded half to even) or the nearest entry's (a value halfway takes the upper one). Entries
// that share a value make a step there; like gdaldem, the lookup moves them a few units of the
// last place apart about the value, so the value itself takes the colour gdaldem gives it. In
// exact mode only a value equal to an entry takes a colour, the first such entry's; any other
// is transparent black. In discrete mode, as QGIS's, a value takes the colour of the first entry
// at or above it (the last entry's above them all). Next to an infinite entry a value takes the
// finite neighbour's colour.
class ColorFileLookup {
 public:
  // `range` and the values looked up are in the steps of `scale` (those of a run over real
  // values): the file's values are placed so, its percentages on `range`.
  ColorFileLookup(const ColorFile& file, ColorFileMode mode, const ValueRange& range,
                  const ValueScale& scale = {});

  ColorValue Color(double value) const;

 private:
  struct Placed {
    double value;
    ColorValue color;
  };

  struct PlacedSlice {
    double low;
    double high;
    PaletteColor low_color;
    PaletteColor high_color;
  };

  ColorValue Between(ColorValue low, ColorValue high, double ratio) const;
  ColorValue SliceColor(double value) const;

  ColorFileMode mode_;
  std::vector<Placed> entries_;      // in value order; shared values moved apart unless exact
  std::vector<PlacedSlice> slices_;  // a GMT palette's, in value order
  bool blends_hsv_ = false;
  double cycle_start_ = 0;  // a cyclic palette's first value
  double cycle_ = 0;        // and its span
  std::optional<ColorValue> below_;
  std::optional<ColorValue> above_;
};

}  // namespace tavrel
