// The plan line: what a run will do, told from its plan alone.
#include "batch/plan_lines.h"

#include <algorithm>
#include <cstdio>

#include "convert/grid_refusal.h"
#include "outputs/color_table_file.h"
#include "outputs/settings_description.h"
#include "platform/format.h"
#include "platform/path.h"
#include "render/color_file.h"
#include "render/grid_renderer.h"
#include "render/named_ramps.h"

namespace tavrel {

namespace {

std::string ColorText(ColorValue c) {
  return Format("%2.2X%2.2X%2.2X", {GetRValue(c), GetGValue(c), GetBValue(c)});
}

std::string JobsText(int jobs) { return Format(jobs == 1 ? ", %d job" : ", %d jobs", {jobs}); }

// Where the outputs go, when not beside the grids.
std::string OutputsText(const BatchPlan& plan) {
  return plan.output_dir.empty() ? std::string() : ", outputs under " + Quoted(plan.output_dir);
}

// Where a folder's outputs go when its output folder is not of its own name (one of two folders
// of one name, told apart).
std::string RenamedOutputsText(const FolderPlan& folder, const BatchPlan& plan) {
  if (plan.output_dir.empty() || FolderOwnName(folder.outputs()) == FolderOwnName(folder.folder)) {
    return {};
  }
  return ", outputs in " + Quoted(folder.outputs());
}

// A percentage as the plan line shows it: "2", "2.5".
std::string PercentText(std::int64_t millionths) {
  std::string text = std::to_string(millionths / 1'000'000);
  std::int64_t rest = millionths % 1'000'000;
  if (rest == 0) return text;
  std::string decimals = Format("%6.6d", {static_cast<int>(rest)});
  while (decimals.back() == '0') decimals.pop_back();
  return text + "." + decimals;
}

// Warns of colour table files past 10 MB: a very wide range writes one line per value.
std::string ColorTableSizeWarning(const FolderPlan& folder) {
  constexpr std::uint64_t kWarnBytes = 10'000'000;
  std::uint64_t bytes = 0;
  if (folder.settings.range) {
    bytes = ColorTableFileBytes(folder.settings.range->min, folder.settings.range->max,
                                ValueScale{folder.settings.decimals, 0});
  }
  if (folder.real) {
    bytes = std::max(bytes, ColorTableFileBytes(folder.real->range.min, folder.real->range.max,
                                                folder.real->scale));
  }
  if (bytes <= kWarnBytes) return {};
  char size[32];
  std::snprintf(size, sizeof size, "%.0f MB", static_cast<double>(bytes) / 1e6);
  return std::string("; warning: each .colors file will be ") + size;
}

// Grids, slice and grids already done, from counts.
std::string CountsText(int listed, int taken, int skipped, const BatchPlan& plan) {
  std::string text = Format("%d grids", {listed});
  if (plan.shard.count > 1 || !plan.shard_task.empty()) {
    text += Format(", shard %d/%d", {plan.shard.index, plan.shard.count});
    if (!plan.shard_task.empty()) text += " (" + plan.shard_task + ")";
    text += Format(" takes %d", {taken});
  }
  if (plan.skip_done) text += Format(", %d already done", {skipped});
  return text;
}

// A folder's range, and how it was found when not by the headers.
std::string RangeText(const FolderPlan& folder, const RangeChoice& choice) {
  std::string found;
  if (choice.percentiles) {
    found = "percentiles " + PercentText(choice.percentiles->low) + " to " +
            PercentText(choice.percentiles->high);
  }
  if (choice.symmetric) found += std::string(found.empty() ? "" : ", ") + "symmetric about 0";
  std::string text;
  if (const std::optional<ScaledRange> common = CommonRange(folder)) {
    text = (choice.given ? ", range " : ", common range ") + common->scale.Text(common->range.min) +
           " to " + common->scale.Text(common->range.max);
    if (choice.given) found = "as given" + std::string(found.empty() ? "" : ", ") + found;
  } else {
    text = ", each over its own range";
  }
  if (!found.empty()) text += " (" + found + ")";
  return text;
}

// The ramp as the plan line names it: a named map, a colour file and its mode, or two colours.
struct RampText {
  std::string operator()(const LinearRamp& ramp) const {
    const ColorPair& c = ramp.colors;
    return ", colours " + ColorText(RGB(c[0], c[1], c[2])) + " to " +
           ColorText(RGB(c[3], c[4], c[5]));
  }
  std::string operator()(const TableRamp& ramp) const {
    return ", ramp " + std::string(NamedRampName(ramp.table)) + (ramp.reversed ? " reversed" : "");
  }
  std::string operator()(const ColorFileRamp& ramp) const {
    std::string text = ", colours of " + Quoted(ramp.file->path());
    if (ramp.mode == ColorFileMode::kExact) text += " (exact)";
    if (ramp.mode == ColorFileMode::kNearest) text += " (nearest)";
    if (ramp.mode == ColorFileMode::kDiscrete) text += " (discrete)";
    return text;
  }
};

// The colours, encoding and thumbnails, as every folder of a run shares them; `unused_no_data`:
// the colour --nodata-color asked for when a colour file's nv entry won over it.
std::string PaintingText(const SettingsDescription& described,
                         const std::optional<ColorValue>& unused_no_data) {
  const RenderSettings& settings = described.painted;
  const OutputSettings& output = described.written;
  std::string text = std::visit(RampText{}, settings.ramp);
  const auto no_data_text = [](ColorValue color) {
    return GetAValue(color) == 0 ? std::string("transparent") : ColorText(color);
  };
  // Said even when it is the default: the user asked for another.
  if (settings.no_data != kWhite || unused_no_data) {
    text += ", no data " + no_data_text(settings.no_data);
  }
  if (unused_no_data) {
    text +=
        " (the colour file's nv; --nodata-color " + no_data_text(*unused_no_data) + " is not used)";
  }
  if (output.compression == PngCompression::kFast) text += ", fast compression";
  if (output.compression == PngCompression::kSmall) text += ", small compression";
  if (output.thumbnail > 0) text += Format(", thumbnails of %d px", {output.thumbnail});
  if (settings.stretch != Stretch::kLinear) {
    text += std::string(", ") + StretchName(settings.stretch) + " stretch";
  }
  if (settings.shade) text += ", " + ShadeText(*settings.shade, SettingsReader::kPlanLine);
  if (settings.legend == LegendStyle::kBar) text += ", colour bar";
  if (settings.legend == LegendStyle::kNone) text += ", no legend";
  if (output.legend_file) text += ", legend files";
  if (!settings.map_title.empty()) text += ", map title " + Quoted(settings.map_title);
  if (settings.scale > 1) {
    text += Format(", cells of %d x %d pixels", {settings.scale, settings.scale});
  }
  if (output.dpi > 0) text += Format(", %d dpi", {output.dpi});
  return text;
}

// The painting text of `folder`'s settings in `plan`.
std::string PaintingText(const FolderPlan& folder, const BatchPlan& plan) {
  return PaintingText(DescribeSettings(folder.settings, plan.output), plan.unused_no_data);
}

// Warns of pictures past kLargestWindowPicture: tavrel-batch paints them by bands, but they
// take long and the PNGs are large.
std::string LargePictureWarning(const FolderPlan& folder) {
  if (folder.large_pictures == 0) return {};
  const GridFormat& largest = folder.largest_picture;
  const std::string size = Format("%d x %d pixels, ", {largest.width, largest.height}) +
                           SizeText(PictureBytes(largest)) + " raw at 4 bytes a pixel";
  if (folder.large_pictures == 1) return "; warning: one picture will be " + size;
  return Format("; warning: %d pictures will be over ", {folder.large_pictures}) +
         SizeText(kLargestWindowPicture) + " raw, the largest " + size;
}

int Taken(const FolderPlan& folder) {
  return static_cast<int>(folder.grids.size()) + folder.skipped;
}

}  // namespace

std::vector<std::string> PlanLines(const BatchPlan& plan) {
  std::vector<std::string> lines;
  if (!plan.several) {
    const FolderPlan& folder = plan.folders.front();
    std::string line = CountsText(folder.folder_grids, Taken(folder), folder.skipped, plan) +
                       RangeText(folder, plan.range) + PaintingText(folder, plan) +
                       JobsText(plan.jobs) + OutputsText(plan);
    line += ColorTableSizeWarning(folder);
    line += LargePictureWarning(folder);
    lines.push_back(std::move(line));
    lines.insert(lines.end(), folder.notes.begin(), folder.notes.end());
    return lines;
  }
  int listed = 0;
  int taken = 0;
  int skipped = 0;
  for (const FolderPlan& folder : plan.folders) {
    std::string line = folder.folder + ": " +
                       CountsText(folder.folder_grids, Taken(folder), folder.skipped, plan) +
                       RangeText(folder, plan.range) + RenamedOutputsText(folder, plan);
    line += ColorTableSizeWarning(folder);
    line += LargePictureWarning(folder);
    lines.push_back(std::move(line));
    for (const std::string& note : folder.notes) lines.push_back(folder.folder + ": " + note);
    listed += folder.folder_grids;
    taken += Taken(folder);
    skipped += folder.skipped;
  }
  const int folders = static_cast<int>(plan.folders.size());
  lines.push_back(Format(folders == 1 ? "%d folder, " : "%d folders, ", {folders}) +
                  CountsText(listed, taken, skipped, plan) +
                  PaintingText(plan.folders.front(), plan) + JobsText(plan.jobs) +
                  OutputsText(plan));
  return lines;
}

}  // namespace tavrel
