// A grid painted by bands on several jobs of a run, against the same grid on one job.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <string>

#include "batch/batch_convert.h"
#include "outputs/grid_outputs.h"
#include "outputs/output_settings.h"
#include "platform/locked_file.h"
#include "png/png_binding.h"
#include "render/grid_stream.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::FileExists;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// 4000 x 1100 cells: five bands of 262 rows and a short one, more than two jobs hold at once
const GridFormat kFormat{
    4000, 1100, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary};

std::string GridBytes() {
  std::string bytes(kFormat.file_bytes(), '\0');
  std::size_t at = 0;
  for (int y = 0; y < kFormat.height; ++y) {
    for (int x = 0; x < kFormat.width; ++x) {
      const bool hole = (x / 300 + y / 90) % 11 == 0;
      const std::int16_t v = hole ? -9999 : static_cast<std::int16_t>((x / 7 + y / 5) % 1500);
      bytes[at++] = static_cast<char>(v & 0xFF);
      bytes[at++] = static_cast<char>((v >> 8) & 0xFF);
    }
  }
  return bytes;
}

TEST(ParallelBands, JobsHelpingWithTheBandsGiveTheSamePixels) {
  ASSERT_TRUE(LoadPngLibrary(kPngLibraryName));
  TempDir dir;
  const std::string bytes = GridBytes();
  // The fast mode (the small one differs only in its level); the default mode's encode is not
  // shared, only its painting, as here.
  struct Case {
    const char* name;
    LegendStyle legend;
    bool shade;
    int thumbnail;
    int scale = 1;
    const char* map_title = "";
  };
  const Case cases[] = {
      {"classic legend", LegendStyle::kClassic, false, 0},
      {"colour bar, shaded, thumbnail", LegendStyle::kBar, true, 300},
      // The picture's bands cut through the cells' blocks, below the title's rows.
      {"scaled, a map title, classic legend", LegendStyle::kClassic, false, 0, 2, "Heights"},
  };
  for (const Case& c : cases) {
    RenderSettings settings;
    settings.range = ValueRange{0, 1500};
    settings.ramp = LinearRamp{{255, 0, 0, 0, 128, 0}};
    settings.legend = c.legend;
    settings.title = "Height";
    if (c.shade) settings.shade = ShadeOptions{};
    settings.scale = c.scale;
    settings.map_title = c.map_title;
    OutputSettings output;
    output.compression = PngCompression::kFast;
    output.thumbnail = c.thumbnail;
    // The grid on one job, then as the only grid of a run of two jobs.
    for (const int jobs : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
      const std::string path = dir.File(std::to_string(jobs) + ".img");
      WriteFileBytes(path, bytes);
      bool written = false;
      RunJobs(
          1, jobs,
          [&](std::size_t) {
            RenderedGrid rendered =
                RenderRows(OpenGridFile(std::make_shared<const LockedFile>(LockedFile::Open(path)),
                                        kFormat, StepsFor(kFormat, settings)),
                           settings, std::nullopt);
            written = WriteGridOutputs(path, rendered, output).written;
          },
          [] { return false; });
      ASSERT_TRUE(written);
      if (jobs == 1) continue;
      for (const char* suffix : {".png", ".thumb.png"}) {
        SCOPED_TRACE(suffix);
        const std::string one = dir.File("1.img") + suffix;
        const std::string several = path + suffix;
        ASSERT_EQ(FileExists(one), FileExists(several));
        if (!FileExists(one)) continue;
        // Decoded by Qt: the same pixels; and the same bytes (the deflate's pieces do not
        // depend on the jobs).
        const QImage expected(QString::fromStdString(one));
        ASSERT_FALSE(expected.isNull());
        EXPECT_TRUE(expected == QImage(QString::fromStdString(several)));
        EXPECT_TRUE(ReadFileBytes(one) == ReadFileBytes(several));
      }
    }
  }
}

}  // namespace
}  // namespace tavrel
