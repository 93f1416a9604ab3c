#include "render/legend.h"

#include <algorithm>

#include "draw/legend_face.h"
#include "draw/painter.h"
#include "platform/format.h"
#include "render/grid_renderer.h"

namespace tavrel {

namespace {

// The title's text cell sits this many rows above the frame's top row, from this column.
constexpr int kTitleRise = Canvas::kTextCellHeight + 2;
constexpr int kTitleLeft = 5;

}  // namespace

void DrawLegend(Bitmap& image, const ColorTable& table, std::int32_t local_min,
                std::int32_t local_max, const std::string& title) {
  DrawLegend(image, table, local_min, local_max, image.height(), 0, title);
}

int LegendColumns(int picture_width, const std::string& title, int scale) {
  if (scale > 1) {
    int columns = kLegendColumns * scale;
    if (!title.empty()) {
      // As Canvas draws a scaled text's cell.
      const Font font(FontFace::kBar, Canvas::kTextCellHeight * scale);
      columns = std::max(columns, kTitleLeft * scale + font.Advance(title) + scale);
    }
    return std::min(picture_width, columns);
  }
  int columns = kLegendColumns;
  if (!title.empty()) {
    Bitmap probe(1, 1);  // the title is measured as it is drawn
    columns = std::max(columns, kTitleLeft + probe.canvas().TextWidth(title));
  }
  return std::min(picture_width, columns);
}

bool DrawsBeyondLegendFace(const RenderSettings& settings, const std::string& units) {
  if (!settings.map_title.empty()) return true;
  switch (settings.legend) {
    case LegendStyle::kBar:
      return true;
    case LegendStyle::kClassic:
      return settings.scale > 1 || !LegendFace::Installed() ||
             !LegendFace::Draws(LegendTitle(settings.title, units));
    case LegendStyle::kNone:
      return false;
  }
  return true;
}

int LegendTopRow(int picture_height, std::int32_t count, bool titled) {
  // The frame (or the title above it) is the legend's highest part: every bar and label lies
  // below its top row.
  if (count <= 0) return picture_height;
  return static_cast<int>(std::max<std::int64_t>(
      0, std::int64_t{picture_height} - 25 - count / 2 - (titled ? kTitleRise : 0)));
}

void DrawLegend(Bitmap& image, const ColorTable& table, std::int32_t local_min,
                std::int32_t local_max, int picture_height, int top_row, const std::string& title,
                int scale, int map_top) {
  const std::int32_t range_min = table.range_min();
  // A bar per value from min + 1 to max; a table that covers its top has an entry more.
  const std::int32_t count = table.range_max() - range_min;
  // An inverted range has no colours to show, and its geometry lies below the image.
  if (count <= 0) return;
  Canvas& canvas = image.canvas();
  canvas.SetTopRow(top_row);
  canvas.SetPlacement(scale, map_top);
  const int H = picture_height;
  const std::int32_t n = count;
  const int h = n / 2;

  canvas.Rectangle(5, H - 25 - h, 120, H - 1);
  if (!title.empty()) canvas.TextOut(kTitleLeft, H - 25 - h - kTitleRise, title);
  canvas.TextOut(60, H - 8 - h, "Local min:");
  canvas.TextOut(60, H + 4 - h, table.scale().Text(local_min));
  canvas.TextOut(60, H + 28 - h, "Local max:");
  canvas.TextOut(60, H + 40 - h, table.scale().Text(local_max));
  canvas.SetPenColor(kBlack);
  canvas.Line(58, H - 25 - h, 58, H - 1);

  for (std::int32_t i = 1; i <= n; i += 2) {
    const int y = H - 20 - i / 2;
    // Bars climb one row per two values; once even a label's cell would lie above the image,
    // nothing more can show.
    if (y + Canvas::kTextCellHeight - 2 <= 0) break;
    canvas.SetPenColor(table.Entry(std::min(i, table.count() - 1)));
    canvas.Line(10, y, 30, y);
    if (i == 1 || i == n || i == n / 2 || i == n / 2 + 1) {
      canvas.TextOut(32, y - 2, table.scale().Text(std::int64_t{range_min} + i));
    }
  }
}

}  // namespace tavrel
