#include "outputs/settings_description.h"

#include <cstdio>

#include "render/color_table.h"

namespace tavrel {

namespace {

// `text` on one line: backslashes and control characters written as escapes.
std::string EscapedText(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      escaped += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      escaped += code;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

SettingsDescription DescribeSettings(const RenderSettings& settings, const OutputSettings& output) {
  SettingsDescription described;
  described.ramp = settings.ramp;
  described.stretch = settings.stretch;
  described.no_data = settings.no_data;
  described.alpha = settings.alpha();
  described.title = settings.title;
  described.legend = settings.legend;
  described.least_margin_width = settings.least_margin_width;
  described.least_picture_height = settings.least_picture_height;
  described.shade = settings.shade;
  described.compression = output.compression;
  described.thumbnail = output.thumbnail;
  described.legend_files = output.legend_file;
  return described;
}

std::string SettingsLines(const SettingsDescription& settings, const RecordedGrid& grid) {
  std::string lines;
  char line[64];
  if (settings.compression != PngCompression::kDefault) {
    lines += std::string("compression: ") + NameOf(kCompressionNames, settings.compression) + "\n";
  }
  if (settings.no_data != kWhite) {
    std::snprintf(line, sizeof line, "no-data colour: %02X%02X%02X%02X\n",
                  GetRValue(settings.no_data), GetGValue(settings.no_data),
                  GetBValue(settings.no_data), GetAValue(settings.no_data));
    lines += line;
  }
  if (settings.alpha) {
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
  if (settings.thumbnail > 0) lines += "thumbnail: " + std::to_string(settings.thumbnail) + "\n";
  if (!grid.title.empty()) lines += "title: " + EscapedText(grid.title) + "\n";
  if (settings.legend != LegendStyle::kClassic) {
    lines += std::string("legend: ") + NameOf(kLegendStyleNames, settings.legend) + "\n";
  }
  if (settings.least_margin_width > 0 || settings.least_picture_height > 0) {
    std::snprintf(line, sizeof line, "colour bar: margin at least %d columns, picture %d rows\n",
                  settings.least_margin_width, settings.least_picture_height);
    lines += line;
  }
  if (settings.stretch != Stretch::kLinear) {
    lines += std::string("stretch: ") + StretchName(settings.stretch) + "\n";
  }
  if (settings.shade) {
    // Every shade setting, the scale as the grid's cells resolved it.
    const ShadeOptions& shade = *settings.shade;
    char shade_line[320];
    std::snprintf(shade_line, sizeof shade_line,
                  "hillshade: %s %s, azimuth %.17g, altitude %.17g, z-factor %.17g, scale %.17g, "
                  "%s blend at %.17g%s\n",
                  ShadeStyleName(shade.style), SlopeAlgorithmName(shade.algorithm), shade.azimuth,
                  shade.altitude, shade.z_factor, grid.shade_scale, ShadeBlendName(shade.blend),
                  shade.strength, shade.only ? ", the shade alone" : "");
    lines += shade_line;
  }
  return lines;
}

}  // namespace tavrel
