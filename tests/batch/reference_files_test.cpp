// The files both programs write by default, pinned to SHA-256 sums recorded once from a build
// known to be right. Every other byte-for-byte test compares two roads of the same code; this
// one catches a change that moves both (the legend, the row writer, the encoder's settings).
// The grids are made here by integer arithmetic alone, so they are the same on every machine;
// the sums hold for the library versions named in kRecordedWith, and the test skips (saying
// which version differs) where the encoders' libraries are others.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch_command.h"
#include "batch/batch_run.h"
#include "grid/header_scan.h"
#include "png/png_binding.h"
#include "render/grid_renderer.h"
#include "steps/window_conversion.h"
#include "steps/work_thread.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// The libraries the sums were recorded with: libpng (bound at run time), zlib (libpng's deflate
// and the streamed encoder) and libdeflate (the fast and small modes).
struct Versions {
  std::string png;
  std::string zlib;
  std::string deflate;
};
const Versions kRecordedWith = {"10639", "1.2.13", "1.14"};

Versions RunningVersions() {
  Versions versions;
  // The PNG library the programs bind, asked for its own version number.
  if (void* png = ::dlopen(kPngLibraryName, RTLD_NOW | RTLD_LOCAL)) {
    using VersionFn = std::uint32_t (*)();
    if (auto fn = reinterpret_cast<VersionFn>(::dlsym(png, "png_access_version_number"))) {
      versions.png = std::to_string(fn());
    }
    ::dlclose(png);
  }
  versions.zlib = ::zlibVersion();
  versions.deflate = LIBDEFLATE_VERSION_STRING;
  return versions;
}

// A small integer hash: grids made from it need no floating point, so no libm can change them.
std::uint32_t Mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// Smooth terrain: lattice values 64 cells apart, bilinearly blended in integers, plus a slope;
// the same for every (x, y) wherever it is asked. 0 <= value < 2048 + x / 8.
std::int32_t Terrain(std::uint32_t seed, int x, int y) {
  constexpr int kCell = 64;
  const auto lattice = [seed](int gx, int gy) {
    return static_cast<std::int64_t>(Mix(seed ^ Mix(static_cast<std::uint32_t>(gx) * 73856093U ^
                                                    static_cast<std::uint32_t>(gy) * 19349663U)) %
                                     2048);
  };
  const int gx = x / kCell;
  const int gy = y / kCell;
  const std::int64_t fx = x % kCell;
  const std::int64_t fy = y % kCell;
  const std::int64_t top = lattice(gx, gy) * (kCell - fx) + lattice(gx + 1, gy) * fx;
  const std::int64_t bottom = lattice(gx, gy + 1) * (kCell - fx) + lattice(gx + 1, gy + 1) * fx;
  return static_cast<std::int32_t>((top * (kCell - fy) + bottom * fy) / (kCell * kCell) + x / 8);
}

// Outside an ellipse inside the grid: no data, as around a country's border.
bool Outside(int x, int y, int width, int height) {
  const std::int64_t dx = 2 * x - width;
  const std::int64_t dy = 2 * y - height;
  return dx * dx * height * height + dy * dy * width * width >
         std::int64_t{9} * width * width * height * height / 10;
}

enum class Kind { kInt16Little, kFloat32Big, kByteAscii, kByte };

// Writes `stem`.img and `stem`.doc: a `width` x `height` grid of `kind` whose samples are
// Terrain(seed) * scale / 8 + offset (real grids in quarters), -9999 (bytes: 255) outside the
// ellipse; `header` is the header's text.
void WriteGrid(const std::string& folder, const std::string& stem, Kind kind, int width, int height,
               std::uint32_t seed, int scale, int offset, const std::string& header) {
  std::string bytes;
  std::ostringstream ascii;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool none = Outside(x, y, width, height);
      const std::int32_t value = Terrain(seed, x, y) * scale / 8 + offset;
      switch (kind) {
        case Kind::kInt16Little: {
          const auto v = static_cast<std::uint16_t>(none ? -9999 : value);
          bytes += static_cast<char>(v & 0xFF);
          bytes += static_cast<char>(v >> 8);
          break;
        }
        case Kind::kFloat32Big: {
          const float v = none ? -9999.0f : static_cast<float>(value) / 4.0f;
          std::uint32_t u = 0;
          std::memcpy(&u, &v, sizeof u);
          for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(u >> shift);
          break;
        }
        case Kind::kByteAscii:
          ascii << (none ? 255 : value % 255) << (x + 1 < width ? " " : "\n");
          break;
        case Kind::kByte:
          bytes += static_cast<char>(none ? 255 : value % 255);
          break;
      }
    }
  }
  WriteFileBytes(folder + "/" + stem + ".img", kind == Kind::kByteAscii ? ascii.str() : bytes);
  WriteFileBytes(folder + "/" + stem + ".doc", header);
}

std::string Sha256(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// The SHA-256 of every file of `folder` but the grids and headers, by name.
std::map<std::string, std::string> OutputSums(const std::string& folder) {
  std::map<std::string, std::string> sums;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".img") || name.ends_with(".doc")) continue;
    sums[name] = Sha256(ReadFileBytes(entry.path().string()));
  }
  return sums;
}

// What a failed comparison prints: the sums as rows of this file's tables.
std::string AsRows(const std::map<std::string, std::string>& sums) {
  std::string rows;
  for (const auto& [name, sum] : sums) rows += "      {\"" + name + "\", \"" + sum + "\"},\n";
  return rows;
}

// Headers end their lines in CR LF, as the program reads them.
const char kStandardHeader1[] =
    "file title  : standard one\r\nmin. value  : 0\r\nmax. value  : 2300\r\n"
    "value units : m\r\n";
const char kStandardHeader2[] = "min. value  : -40\r\nmax. value  : 2200\r\n";

// The folders the cases convert.
enum class Folder {
  kStandard,     // two standard grids, one header naming its units
  kOneStandard,  // the first of them alone
  kShapes,       // a real big-endian grid, an ascii byte grid and a wide-range grid, with extents
  kBanded,       // a byte grid too large to paint whole
};

void WriteFolder(Folder folder, const std::string& path) {
  switch (folder) {
    case Folder::kStandard:
      WriteGrid(path, "s2", Kind::kInt16Little, GridWidth, GridHeight, 2, 8, -40, kStandardHeader2);
      [[fallthrough]];
    case Folder::kOneStandard:
      WriteGrid(path, "s1", Kind::kInt16Little, GridWidth, GridHeight, 1, 9, 0, kStandardHeader1);
      return;
    case Folder::kShapes:
      WriteGrid(path, "r1", Kind::kFloat32Big, 300, 200, 3, 8, 100,
                "data type   : real\r\nbyteorder   : BIG_ENDIAN\r\ncolumns     : 300\r\n"
                "rows        : 200\r\nmin. value  : 24.25\r\nmax. value  : 600.5\r\n"
                "min. X      : 500000\r\nmax. X      : 503000\r\nmin. Y      : 4100000\r\n"
                "max. Y      : 4102000\r\nvalue units : m\r\n");
      WriteGrid(path, "a1", Kind::kByteAscii, 64, 48, 4, 8, 0,
                "data type   : byte\r\nfile type   : ascii\r\ncolumns     : 64\r\n"
                "rows        : 48\r\nflag value  : 255\r\nmin. value  : 0\r\n"
                "max. value  : 254\r\nmin. X      : -10.5\r\nmax. X      : 5.5\r\n"
                "min. Y      : 40\r\nmax. Y      : 52\r\n");
      WriteGrid(path, "w1", Kind::kInt16Little, 240, 160, 5, 160, -8000,
                "columns     : 240\r\nrows        : 160\r\nmin. value  : -8000\r\n"
                "max. value  : 32000\r\n");
      return;
    case Folder::kBanded:
      // 5793 x 5793 cells: just past the size painted a band at a time.
      WriteGrid(path, "b1", Kind::kByte, 5793, 5793, 6, 8, 0,
                "data type   : byte\r\ncolumns     : 5793\r\nrows        : 5793\r\n"
                "flag value  : 255\r\nmin. value  : 0\r\nmax. value  : 254\r\n");
      return;
  }
}

class ReferenceFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Versions running = RunningVersions();
    if (running.png != kRecordedWith.png || running.zlib != kRecordedWith.zlib ||
        running.deflate != kRecordedWith.deflate) {
      GTEST_SKIP() << "the sums were recorded with libpng " << kRecordedWith.png << ", zlib "
                   << kRecordedWith.zlib << " and libdeflate " << kRecordedWith.deflate
                   << "; here they are " << running.png << ", " << running.zlib << " and "
                   << running.deflate;
    }
    ASSERT_TRUE(LoadPngLibrary(kPngLibraryName));
  }
  void TearDown() override { FreePngLibrary(); }

  // tavrel-batch over `folder`, as its command line would run it.
  static void RunBatch(const std::string& folder, std::vector<std::string> args) {
    args.push_back(folder);
    std::ostringstream err;
    const BatchConsole console{err, false, 80, [] { return 0; }, 2};
    ASSERT_EQ(tavrel::RunBatch(ParseBatchOptions(args), console), kExitConverted) << err.str();
  }
};

using Sums = std::map<std::string, std::string>;

// What both programs write by default for the folders both convert.
const Sums kStandardCommon = {
    {"s1.img.colors", "b55a220c8ea420228f43d9117495fcb4b7081ec2357577b9d655f95507578d98"},
    {"s1.img.png", "312ee6b29cf5223b78107efa6a5953660a98e40c1ec42b5b3d4c33f462c8081d"},
    {"s2.img.colors", "b55a220c8ea420228f43d9117495fcb4b7081ec2357577b9d655f95507578d98"},
    {"s2.img.png", "0dc3db736db52da3a6ba246d6b4c2a2925aac0886312196102f7b4c655c16c4c"},
};
const Sums kStandardOwn = {
    {"s1.img.colors", "499576fb63eeafd397a7ff40652ca8c27300ee67f71ee43f67dbc6aa3bbb9a97"},
    {"s1.img.png", "36b1ca375175c2882f172e3f6a31b9a570dc3d460893466e174328672cae3adf"},
    {"s2.img.colors", "c6addc8aeeaa67b211b4139c05c6f282b695b4dd31a0a817b2ac1e26c6197a74"},
    {"s2.img.png", "dbfe726112672aadceae07a8224715bc15ce527dca0714ba1202a06d10b0c593"},
};
const Sums kShapesCommon = {
    {"a1.img.colors", "870a29e4778768576a375971221dd28f5770cdd9a41b5e010b40fce793f68906"},
    {"a1.img.pgw", "be335cfe7a318f6800b73953c7f955da440675e4d9347c1dbb2745dc53b9c25a"},
    {"a1.img.png", "9af2cf28a6743e7c3068ca5456a8dc864cc64b3083415af54f275bc926960a2b"},
    {"r1.img.colors", "870a29e4778768576a375971221dd28f5770cdd9a41b5e010b40fce793f68906"},
    {"r1.img.pgw", "e6ceb5d0caaef0e68fe4dacddf1124b99c7a4449ddcf53724b1869a6fb3da53f"},
    {"r1.img.png", "f85308ee5c6b1b870062aa6780de3405062dd45957fbeff63615b0e838902866"},
    {"w1.img.colors", "870a29e4778768576a375971221dd28f5770cdd9a41b5e010b40fce793f68906"},
    {"w1.img.png", "89bbac1df08c4922a24682b4ab31545fff9c6b8c387bc03f17b4c9667856075f"},
};
const Sums kShapesOwn = {
    {"a1.img.colors", "ddb982b259d875e7e0a99a45cb465313d185355a406f1514454cce13420d943f"},
    {"a1.img.pgw", "be335cfe7a318f6800b73953c7f955da440675e4d9347c1dbb2745dc53b9c25a"},
    {"a1.img.png", "4867425d831d86b6c198e1374348096cac1f5edb27cf0e9569504cdc78f9635f"},
    {"r1.img.colors", "cb1cb3605872be52b36174862f0955bc46a47e1bcf8df7a9afc1db003f847e2c"},
    {"r1.img.pgw", "e6ceb5d0caaef0e68fe4dacddf1124b99c7a4449ddcf53724b1869a6fb3da53f"},
    {"r1.img.png", "7a03660d8f8da6f6df6648a7455cc861b9fd7ffa57432b988584878f1c9c01c8"},
    {"w1.img.colors", "2bd8718c62114f6ad1859713fe56f5c017a3e2b969f923fd2e069d2cee13b52c"},
    {"w1.img.png", "81583eb8b5724c75965c911f423899d405d23c73731d51612ed3b2dc75de183d"},
};

// tavrel-batch paints real grids by their values, the window rounds them: the same files but the
// real grid's.
Sums BatchSums(Sums sums, const Sums& real) {
  for (const auto& [name, sum] : real) sums[name] = sum;
  return sums;
}
const Sums kShapesCommonBatch =
    BatchSums(kShapesCommon,
              {{"r1.img.png", "39f511399967f51d6d71dadf4852c1f7175741b08c28663ffe6dfaea69ad0960"}});
const Sums kShapesOwnBatch = BatchSums(
    kShapesOwn,
    {{"r1.img.colors", "75710716f63651ea83154c090f74e25643ae7c5f501baa53711103b1a7327caa"},
     {"r1.img.png", "a0c8bcf73e024959c199533b1a7a36ded447f660ea0c65548bd71aabb2cdbb43"}});

// The window's Step 1 and Step 2 over a folder: the folded range (or each grid's own), each
// grid through the renderer with the default colours, its header describing it.
TEST_F(ReferenceFilesTest, TheWindowWritesTheRecordedFiles) {
  struct Case {
    const char* name;
    Folder folder;
    bool own_range;
    Sums want;
  };
  const Case cases[] = {
      {"standard grids, common range", Folder::kStandard, false, kStandardCommon},
      {"standard grids, own ranges", Folder::kStandard, true, kStandardOwn},
      {"other shapes, common range", Folder::kShapes, false, kShapesCommon},
      {"other shapes, own ranges", Folder::kShapes, true, kShapesOwn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFolder(c.folder, dir.path());
    const std::optional<FolderScan> scan = ScanFolder(dir.path());
    ASSERT_TRUE(scan);
    for (const FoundGrid& grid : scan->grids) {
      ASSERT_TRUE(RenderListedGrid(
          dir.File(grid.name), c.own_range ? AutoRangeValue : scan->range.min,
          c.own_range ? -AutoRangeValue : scan->range.max, {255, 0, 0, 0, 128, 0}));
    }
    EXPECT_EQ(OutputSums(dir.path()), c.want) << AsRows(OutputSums(dir.path()));
  }
}

// tavrel-batch over the same folders, with each family of options.
TEST_F(ReferenceFilesTest, TavrelBatchWritesTheRecordedFiles) {
  struct Case {
    const char* name;
    Folder folder;
    std::vector<std::string> args;
    Sums want;
  };
  const Case cases[] = {
      {"standard grids, common range", Folder::kStandard, {}, kStandardCommon},
      {"standard grids, own ranges", Folder::kStandard, {"--auto-range"}, kStandardOwn},
      {"other shapes, common range", Folder::kShapes, {}, kShapesCommonBatch},
      {"other shapes, own ranges", Folder::kShapes, {"--auto-range"}, kShapesOwnBatch},
      {"banded grid",
       Folder::kBanded,
       {},
       {
           {"b1.img.colors", "ddb982b259d875e7e0a99a45cb465313d185355a406f1514454cce13420d943f"},
           {"b1.img.png", "edae2a4c1795641e4abaa29c2a44864305a470ea71d58d7a700d3037f0be72a7"},
       }},
      {"banded grid, title, thumbnail, fast",
       Folder::kBanded,
       {"--title", "Height", "--thumbnail", "200", "--compression", "fast"},
       {
           {"b1.img.colors", "ddb982b259d875e7e0a99a45cb465313d185355a406f1514454cce13420d943f"},
           {"b1.img.png", "1cb080fbedc0582ee6f7a66fab2705f42fdcfc2562e1402f554b159fd1a74474"},
           {"b1.img.thumb.png", "e05ecffb8651593b5bc9b8bbbf8e393c8c76113f9b77107effcbeb38634333da"},
       }},
      {"fast",
       Folder::kOneStandard,
       {"--compression", "fast"},
       {
           {"s1.img.colors", "13b457a14363c9784867895abe2511874322485d0f57eca0a6f687dd7ed35a03"},
           {"s1.img.png", "e378e7a961333667a94b02a1f4a72937faff9d7533fa2ccdce8107434aef0387"},
       }},
      {"small",
       Folder::kOneStandard,
       {"--compression", "small"},
       {
           {"s1.img.colors", "13b457a14363c9784867895abe2511874322485d0f57eca0a6f687dd7ed35a03"},
           {"s1.img.png", "98d6f6ce5a2722033c4d5e9d18f86073a62d6338d66ec75299801303a29fa0bc"},
       }},
      {"thumbnail",
       Folder::kOneStandard,
       {"--thumbnail", "128"},
       {
           {"s1.img.colors", "13b457a14363c9784867895abe2511874322485d0f57eca0a6f687dd7ed35a03"},
           {"s1.img.png", "96546a8be71efd06b010fd7b7db20d684cb6dd65066f53f5a0322195de49d230"},
           {"s1.img.thumb.png", "f6563fcd33ac57a056d990777e7b383c5df37b776b5ac7233ed8b891957c4856"},
       }},
      {"ramp reversed",
       Folder::kOneStandard,
       {"--ramp", "viridis", "--reverse"},
       {
           {"s1.img.colors", "cd96834b6e38f710ce1ed258d88bd7fffa456d4ee56f9a54dcba2d3c235f88b6"},
           {"s1.img.png", "436b18b0760c1e613fb7470584f4277925ee8e2f67fabedb3cddb480999a4c28"},
       }},
      {"transparent",
       Folder::kOneStandard,
       {"--ramp", "magma", "--nodata-color", "transparent"},
       {
           {"s1.img.colors", "87d69eec16ffcd83733d6c57a34c621c5636a4693f3d92b40168ccb81f99cdbd"},
           {"s1.img.png", "9a56dc8a67e9bdc84f183f6878861a2ad72396153c07bc601105357cb02d6dfc"},
       }},
      {"no-data colour and title",
       Folder::kOneStandard,
       {"--nodata-color", "336699", "--title", "Elevation ({units})"},
       {
           {"s1.img.colors", "13b457a14363c9784867895abe2511874322485d0f57eca0a6f687dd7ed35a03"},
           {"s1.img.png", "2681b770b949ba8cc3695f40fe311fb53416564f0c51668a10a04f61003f5114"},
       }},
      {"percentiles, symmetric",
       Folder::kOneStandard,
       {"--percentile", "2,98", "--symmetric"},
       {
           {"s1.img.colors", "1fb34dc5899ae6362bc25026066e9dfa19809dd9022e6a8ff97e925af68146d9"},
           {"s1.img.png", "6821295ee396f35ceb4fac6ea20e5b16aadda39a09a29db414bc583700e62894"},
       }},
      {"range given",
       Folder::kOneStandard,
       {"--range", "-100,900"},
       {
           {"s1.img.colors", "b605505c4e601f7b17b70f2dbf05d2696199e4216750be8ae3e3dc925ecffba5"},
           {"s1.img.png", "b60d798885755b9a7e3c57f67480182086c397b061e5f999aefa29444a5c5d86"},
       }},
      {"colours, own range",
       Folder::kOneStandard,
       {"--start-color", "0000FF", "--end-color", "FFFF00", "--auto-range"},
       {
           {"s1.img.colors", "82df18900b700c1ebdcae7fed734ea802aa7cfd509ec40e21f9c52625804f513"},
           {"s1.img.png", "aca5f4cfde1678c39ad204437b2c584dbe4bbb39c7998c2eca625db0995852f9"},
       }},
      {"shapes, percentiles of each, thumbnails",
       Folder::kShapes,
       {"--auto-range", "--percentile", "5,95", "--thumbnail", "64", "--ramp", "cividis"},
       {
           {"a1.img.colors", "49471ce67f51dea53a393ab1494c20c3dfd0370fbbb979d0fb101effe5e64088"},
           {"a1.img.pgw", "be335cfe7a318f6800b73953c7f955da440675e4d9347c1dbb2745dc53b9c25a"},
           {"a1.img.png", "3857cbca0079bbf19ce1a2bd161c20fde110974ea5785971f0f7a462aaab5f92"},
           {"a1.img.thumb.png", "3857cbca0079bbf19ce1a2bd161c20fde110974ea5785971f0f7a462aaab5f92"},
           {"r1.img.colors", "89ba31597894a7b5f5564f600509c478218822317382968456871ac8e18ff55f"},
           {"r1.img.pgw", "e6ceb5d0caaef0e68fe4dacddf1124b99c7a4449ddcf53724b1869a6fb3da53f"},
           {"r1.img.png", "b8b434fb1b16528102388305e40a173ff43a7385c2c3a76ca06d56b89d404dbe"},
           {"r1.img.thumb.png", "7f31eddd49ff7322d902a1e5e50b71a21abf52dbd5385854ac5ee9166b225d84"},
           {"w1.img.colors", "f94e009a10f2f15a204f08b9a1b088d2cb350b0b5af11c0b00e195f19aa40b66"},
           {"w1.img.png", "70fff55aed0cf1ab3644009e24680f904e838f00594f398a0fb3486f3d3fa0ee"},
           {"w1.img.thumb.png", "dc640b7c3e05b20fd8fb6290b82cfa14b93e9a2ddff332381faa7d9d86f4e3ef"},
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFolder(c.folder, dir.path());
    RunBatch(dir.path(), c.args);
    // The settings record came after the sums: a run with some options writes one beside the
    // files pinned here, a default run none.
    Sums sums = OutputSums(dir.path());
    const std::size_t records =
        std::erase_if(sums, [](const auto& file) { return file.first.ends_with(".tavrel"); });
    if (c.args.empty()) {
      EXPECT_EQ(records, 0u);
    }
    EXPECT_EQ(sums, c.want) << AsRows(sums);
    // Our encoders' files hold the default mode's pixels, as Qt's decoder reads both.
    const auto mode = std::find(c.args.begin(), c.args.end(), "--compression");
    if (mode == c.args.end()) continue;
    std::vector<std::string> default_args(c.args.begin(), mode);
    default_args.insert(default_args.end(), mode + 2, c.args.end());
    TempDir default_dir;
    WriteFolder(c.folder, default_dir.path());
    RunBatch(default_dir.path(), default_args);
    QImageReader::setAllocationLimit(512);  // MB: the banded grid's picture is larger than Qt's
    for (const auto& [name, sum] : sums) {
      if (!name.ends_with(".png")) continue;
      SCOPED_TRACE(name);
      const auto decode = [&](const TempDir& in) {
        return QImage(QString::fromStdString(in.File(name)))
            .convertToFormat(QImage::Format_RGBA8888);
      };
      const QImage ours = decode(dir);
      EXPECT_FALSE(ours.isNull());
      EXPECT_TRUE(ours == decode(default_dir));
    }
  }
}

}  // namespace
}  // namespace tavrel
