// The texts that tell a run's settings tell them alike, as they are applied: the plan line, each
// grid's settings record and the report. The records are held to what the program wrote for the
// same settings before these texts were made from one description of them.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch_command.h"
#include "batch/batch_run.h"
#include "png/png_binding.h"
#include "sample_grid.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;
using Args = std::vector<std::string>;

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// Two grids of 160 x 120 whole samples, their extent in degrees (the shade's auto scale is
// 111120), and two colour files: one with an alpha and an nv entry, one plain.
class SettingsTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadPngLibrary(kPngLibraryName));
    GridDescription grid;
    grid.format.width = kWidth;
    grid.format.height = kHeight;
    grid.extent = MapExtent{10, 10.16, 45, 45.12};
    tools::WriteSampleGrid(dir_.path(), "a", 1, grid);
    tools::WriteSampleGrid(dir_.path(), "b", 2, grid);
    WriteFileBytes(colors_.File("alpha.txt"),
                   "nv 10 20 30\n0% 0 0 255 128\n50% 0 255 0\n100% 255 0 0 200\n");
    WriteFileBytes(colors_.File("plain.txt"), "0% 0 0 255\n100% 255 0 0\n");
  }
  void TearDown() override { FreePngLibrary(); }

  // Runs tavrel-batch over the grids with `args` (a colour file's name in them stands for the
  // file); returns the exit code, the console's text in err_.
  int Run(Args args) {
    for (std::string& arg : args) {
      if (arg.ends_with(".txt")) arg = colors_.File(arg);
    }
    args.insert(args.end(), {"--jobs", "1", "--report", report_.File("run.jsonl"), dir_.path()});
    std::ostringstream err;
    const BatchConsole console{err, false, 80, [] { return 0; }, 1};
    const int code = RunBatch(ParseBatchOptions(args), console);
    err_ = err.str();
    return code;
  }

  std::string PlanLine() const { return err_.substr(0, err_.find('\n')); }

  TempDir dir_;
  TempDir colors_;
  TempDir report_;
  std::string err_;
};

// A record's text after its first line, which every record shares.
std::string RecordLines(const std::string& path) {
  if (!std::filesystem::exists(path)) return "(none)";
  const std::string text = ReadFileBytes(path);
  return text.substr(text.find('\n') + 1);
}

// The report's "range" of each grid's line, as its text: "231,1404".
std::vector<std::string> ReportRanges(const std::string& report) {
  std::vector<std::string> ranges;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find("\"range\":[");
    if (at == std::string::npos) continue;
    const std::size_t from = at + 9;
    ranges.push_back(line.substr(from, line.find(']', from) - from));
  }
  return ranges;
}

// Settings the record and the plan line both tell: what each says of one.
struct Told {
  const char* plan;    // a phrase of the plan line
  const char* record;  // the start of a record's line
};
constexpr Told kTold[] = {
    {", fast compression", "compression: fast\n"},
    {", small compression", "compression: small\n"},
    {", thumbnails of ", "thumbnail: "},
    {", colour bar", "legend: bar\n"},
    {", no legend", "legend: none\n"},
    {", log stretch", "stretch: log\n"},
    {", sqrt stretch", "stretch: sqrt\n"},
    {", no data ", "no-data colour: "},
    {"hillshade ", "hillshade: "},
    {", the hillshade alone, ", ", the shade alone\n"},
    {", cells of ", "scale: "},
    {" dpi", "dpi: "},
    {", map title ", "map title: "},
};

TEST_F(SettingsTextsTest, ThePlanLineTheRecordAndTheReportTellTheSameSettings) {
  const struct Case {
    const char* name;
    Args args;
    std::vector<std::string> plan;  // phrases of the plan line
    const char* record;             // the record's lines
    bool bar;                       // the picture has a colour bar's margin
    int scale = 1;                  // its cells' pixels along a side
  } kCases[] = {
      {"defaults", {}, {"colours FF0000 to 008000, 1 job"}, "(none)", false},
      {"a named ramp, reversed",
       {"--ramp", "magma", "--reverse"},
       {", ramp magma reversed"},
       "(none)",
       false},
      {"two colours, reversed",
       {"--start-color", "0000FF", "--end-color", "FFFF00", "--reverse"},
       {", colours FFFF00 to 0000FF"},
       "(none)",
       false},
      {"fast, with thumbnails",
       {"--compression", "fast", "--thumbnail", "64"},
       {", fast compression, thumbnails of 64 px"},
       "compression: fast\nthumbnail: 64\n",
       false},
      {"small", {"--compression", "small"}, {", small compression"}, "compression: small\n", false},
      {"a no-data colour",
       {"--nodata-color", "102030"},
       {", no data 102030"},
       "no-data colour: 102030FF\n",
       false},
      {"transparent",
       {"--nodata-color", "transparent"},
       {", no data transparent"},
       "no-data colour: 00000000\ntable alpha: E7B4F01B7F124FE2\n",
       false},
      {"a colour file's alpha and nv over the one asked",
       {"--color-file", "alpha.txt", "--nodata-color", "405060"},
       {"alpha.txt', no data 0A141E (the colour file's nv; --nodata-color 405060 is not used)"},
       "no-data colour: 0A141EFF\ntable alpha: 4037E51958199C86\n",
       false},
      {"a colour file, nearest",
       {"--color-file", "plain.txt", "--nearest"},
       {"plain.txt' (nearest)"},
       "(none)",
       false},
      {"a title with units and a tab",
       {"--title", "Height\t({units})"},
       {},
       "title: Height\\x09(m)\n",
       false},
      {"a colour bar", {"--legend", "bar"}, {", colour bar, 1 job"}, "legend: bar\n", true},
      {"no legend, a legend file",
       {"--legend", "none", "--legend-file"},
       {", no legend, legend files"},
       "legend: none\n",
       false},
      {"log", {"--stretch", "log"}, {", log stretch"}, "stretch: log\n", false},
      {"for print",
       {"--scale", "3", "--dpi", "300"},
       {", cells of 3 x 3 pixels, 300 dpi"},
       "scale: 3\ndpi: 300\n",
       false,
       3},
      {"a map title",
       {"--map-title", "Survey ({units})"},
       {", map title 'Survey ({units})'"},
       "map title: Survey (m)\n",
       false},
      {"sqrt", {"--stretch", "sqrt"}, {", sqrt stretch"}, "stretch: sqrt\n", false},
      {"the shade",
       {"--hillshade"},
       {", hillshade standard (horn), light from 315 at 45 degrees, z-factor 1, scale auto "
        "(111120 where the extent is in degrees, else 1), soft-light blend at 0.4, 1 job"},
       "hillshade: standard horn, azimuth 315, altitude 45, z-factor 1, scale 111120, soft-light "
       "blend at 0.40000000000000002\n",
       false},
      // A blend named alone is laid in full, as before there was a default of its own; a
      // strength alone goes with the default blend.
      {"the shade, a blend named",
       {"--hillshade", "--blend", "multiply"},
       {", multiply blend at 1, 1 job"},
       "hillshade: standard horn, azimuth 315, altitude 45, z-factor 1, scale 111120, multiply "
       "blend at 1\n",
       false},
      {"the shade, a strength given",
       {"--hillshade", "--shade-strength", "0.75"},
       {", soft-light blend at 0.75, 1 job"},
       "hillshade: standard horn, azimuth 315, altitude 45, z-factor 1, scale 111120, soft-light "
       "blend at 0.75\n",
       false},
      {"the shade, a strength then a blend",
       {"--hillshade", "--shade-strength", "0.5", "--blend", "overlay"},
       {", overlay blend at 0.5, 1 job"},
       "hillshade: standard horn, azimuth 315, altitude 45, z-factor 1, scale 111120, overlay "
       "blend at 0.5\n",
       false},
      {"the shade, every setting",
       {"--hillshade", "--shade-style", "combined", "--slope-algorithm", "zevenbergen-thorne",
        "--azimuth", "-22.5", "--altitude", "30", "--z-factor", "2.5", "--shade-scale", "3",
        "--blend", "soft-light", "--shade-strength", "0.4"},
       {", hillshade combined (zevenbergen-thorne), light from -22.5 at 30 degrees, z-factor 2.5, "
        "scale 3, soft-light blend at 0.4"},
       "hillshade: combined zevenbergen-thorne, azimuth -22.5, altitude 30, z-factor 2.5, scale "
       "3, soft-light blend at 0.40000000000000002\n",
       false},
      {"the shade alone",
       {"--hillshade-only"},
       {", the hillshade alone, standard (horn), light from 315 at 45 degrees, z-factor 1, scale "
        "auto (111120 where the extent is in degrees, else 1), no legend, 1 job"},
       "legend: none\nhillshade: standard horn, azimuth 315, altitude 45, z-factor 1, scale "
       "111120, multiply blend at 1, the shade alone\n",
       false},
      // The shade alone draws no bar: its plan line said one, while its record said none.
      {"the shade alone, a colour bar asked for",
       {"--hillshade-only", "--legend", "bar"},
       {", the hillshade alone, standard (horn), light from 315 at 45 degrees, z-factor 1, scale "
        "auto (111120 where the extent is in degrees, else 1), no legend, 1 job"},
       "legend: none\nhillshade: standard horn, azimuth 315, altitude 45, z-factor 1, scale "
       "111120, multiply blend at 1, the shade alone\n",
       false},
      {"a range with decimals",
       {"--range", "100.5,2000.25"},
       {"2 grids, range 100.50 to 2000.25 (as given)"},
       "(none)",
       false},
      {"percentiles about zero",
       {"--percentile", "2,98", "--symmetric"},
       {"(percentiles 2 to 98, symmetric about 0)"},
       "(none)",
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Run(c.args), kExitConverted) << err_;
    const std::string plan = PlanLine();
    for (const std::string& phrase : c.plan) {
      EXPECT_NE(plan.find(phrase), std::string::npos) << plan;
    }
    const std::string record = RecordLines(dir_.File("a.img.tavrel"));
    EXPECT_EQ(record, c.record);
    EXPECT_EQ(RecordLines(dir_.File("b.img.tavrel")) == "(none)", record == "(none)");
    // What one text tells of a setting, the other tells too.
    for (const Told& told : kTold) {
      EXPECT_EQ(plan.find(told.plan) != std::string::npos,
                record.find(told.record) != std::string::npos)
          << told.plan << " in " << plan << "\n"
          << told.record << " in " << record;
    }
    // The legend as drawn: a bar's margin right of the map, or none.
    const QImage picture(QString::fromStdString(dir_.File("a.img.png")));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width() > kWidth * c.scale, c.bar) << picture.width();
    // Each grid's range in the report is the common range the plan line tells.
    const std::size_t at = plan.find("range ");
    ASSERT_NE(at, std::string::npos) << plan;
    std::istringstream told(plan.substr(at + 6));
    std::string min;
    std::string to;
    std::string max;
    told >> min >> to >> max;
    if (max.ends_with(',')) max.pop_back();
    const std::vector<std::string> ranges = ReportRanges(ReadFileBytes(report_.File("run.jsonl")));
    EXPECT_EQ(ranges, (std::vector<std::string>(2, min + "," + max)));
  }
}

}  // namespace
}  // namespace tavrel
