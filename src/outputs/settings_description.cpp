#include "outputs/settings_description.h"

#include <charconv>
#include <cstdio>

#include "platform/format.h"
#include "render/color_table.h"

namespace tavrel {

std::string ShadeText(const ShadeOptions& shade, SettingsReader reader, double resolved_scale) {
  const bool record = reader == SettingsReader::kRecord;
  const auto number = [record](double v) {
    char digits[32];
    if (record) {
      std::snprintf(digits, sizeof digits, "%.17g", v);
      return std::string(digits);
    }
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
  };
  const std::string style = ShadeStyleName(shade.style);
  const std::string algorithm = SlopeAlgorithmName(shade.algorithm);
  std::string text = record ? style + " " + algorithm
                            : (shade.only ? "the hillshade alone, " : "hillshade ") + style + " (" +
                                  algorithm + ")";
  if (record) {
    text += ", azimuth " + number(shade.azimuth) + ", altitude " + number(shade.altitude);
  } else {
    if (shade.style != ShadeStyle::kMultidirectional)
      text += ", light from " + number(shade.azimuth);
    if (shade.style != ShadeStyle::kIgor) text += " at " + number(shade.altitude) + " degrees";
  }
  text += ", z-factor " + number(shade.z_factor) + ", scale ";
  if (record) {
    text += number(resolved_scale);
  } else {
    text += shade.scale ? number(*shade.scale)
                        : std::string("auto (111120 where the extent is in degrees, else 1)");
  }
  if (record || !shade.only) {
    text += ", " + std::string(ShadeBlendName(shade.blend)) + " blend at " + number(shade.strength);
  }
  if (record && shade.only) text += ", the shade alone";
  return text;
}

std::string SettingsLines(const SettingsDescription& described, const RecordedGrid& grid) {
  const RenderSettings& settings = described.painted;
  const OutputSettings& output = described.written;
  std::string lines;
  char line[64];
  if (output.compression != PngCompression::kDefault) {
    lines += std::string("compression: ") + NameOf(kCompressionNames, output.compression) + "\n";
  }
  if (settings.no_data != kWhite) {
    std::snprintf(line, sizeof line, "no-data colour: %02X%02X%02X%02X\n",
                  GetRValue(settings.no_data), GetGValue(settings.no_data),
                  GetBValue(settings.no_data), GetAValue(settings.no_data));
    lines += line;
  }
  if (settings.alpha()) {
    // The picture has an alpha channel; the colour table file holds no alpha, so the table's
    // is recorded as a digest (64-bit FNV-1a over each entry's alpha, in order).
    std::uint64_t digest = 0xCBF29CE484222325;
    if (grid.table) {
      grid.table->ForEachEntry([&digest](std::int32_t, ColorValue color) {
        digest = (digest ^ GetAValue(color)) * 0x100000001B3;
      });
    }
    std::snprintf(line, sizeof line, "table alpha: %016llX\n",
                  static_cast<unsigned long long>(digest));
    lines += line;
  }
  if (output.thumbnail > 0) lines += "thumbnail: " + std::to_string(output.thumbnail) + "\n";
  if (!grid.title.empty()) lines += "title: " + EscapeForRecord(grid.title) + "\n";
  if (settings.legend != LegendStyle::kClassic) {
    lines += std::string("legend: ") + NameOf(kLegendStyleNames, settings.legend) + "\n";
  }
  if (!grid.map_title.empty()) lines += "map title: " + EscapeForRecord(grid.map_title) + "\n";
  if (settings.scale > 1) lines += "scale: " + std::to_string(settings.scale) + "\n";
  if (output.dpi > 0) lines += "dpi: " + std::to_string(output.dpi) + "\n";
  if (settings.least_margin_width > 0 || settings.least_picture_height > 0) {
    std::snprintf(line, sizeof line, "colour bar: margin at least %d columns, picture %d rows\n",
                  settings.least_margin_width, settings.least_picture_height);
    lines += line;
  }
  if (settings.stretch != Stretch::kLinear) {
    lines += std::string("stretch: ") + StretchName(settings.stretch) + "\n";
  }
  if (settings.shade) {
    lines += "hillshade: " + ShadeText(*settings.shade, SettingsReader::kRecord, grid.shade_scale) +
             "\n";
  }
  return lines;
}

}  // namespace tavrel
