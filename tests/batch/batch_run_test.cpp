#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <tuple>

#include "batch/batch_command.h"
#include "batch/batch_convert.h"
#include "batch/batch_report.h"
#include "batch/header_scan.h"
#include "platform/format.h"
#include "platform/locked_file.h"
#include "png/png_binding.h"
#include "render/grid_renderer.h"
#include "sample_grid.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Every file of a folder by name, with its bytes (its folders left out).
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_directory()) continue;
    files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
  }
  return files;
}

class BatchRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    samples_ = new TempDir;
    for (int i = 1; i <= 3; ++i) tools::WriteSampleGrid(samples_->path(), Stem(i), i);
  }
  static void TearDownTestSuite() { delete samples_; }
  void SetUp() override { ASSERT_TRUE(LoadPngLibrary(kPngLibraryName)); }
  void TearDown() override { FreePngLibrary(); }

  // Copies the first `count` (at most 3) sample grids and their headers into `dir`.
  static void WriteSamples(const TempDir& dir, int count) {
    for (int i = 1; i <= count; ++i) CopySample(i, dir.path());
  }
  // Copies sample grid `i` and its header into `folder`, which is made when missing.
  static void CopySample(int i, const std::string& folder) {
    std::filesystem::create_directories(folder);
    for (const char* ext : {".img", ".doc"}) {
      std::filesystem::copy_file(samples_->File(Stem(i) + ext), folder + "/" + Stem(i) + ext);
    }
  }
  static std::string Stem(int i) { return "grid_" + std::to_string(i); }

  // Runs a batch over `folder` as the command line would; the report lands in report_.
  int Run(
      const std::string& folder, BatchOptions options = {},
      std::function<int()> interrupt = [] { return 0; }) {
    options.folders = {folder};
    report_.str("");
    const BatchConsole console{report_, false, 80, std::move(interrupt), 2};
    return RunBatch(options, console);
  }

  std::ostringstream report_;
  static TempDir* samples_;
};

TempDir* BatchRunTest::samples_ = nullptr;

TEST_F(BatchRunTest, WritesTheRenderersFilesOnSeveralThreads) {
  struct Case {
    const char* name;
    bool auto_range;
  };
  for (const Case c : {Case{"common range", false}, Case{"own ranges", true}}) {
    SCOPED_TRACE(c.name);
    TempDir batch;
    TempDir single;
    WriteSamples(batch, 3);
    WriteSamples(single, 3);

    BatchOptions options;
    options.jobs = 3;
    options.auto_range = c.auto_range;
    options.start_color = RGB(0x12, 0x34, 0x56);
    options.end_color = RGB(0xFE, 0xDC, 0xBA);
    ASSERT_EQ(Run(batch.path(), options), kExitConverted) << report_.str();

    // The window's Step 2: one grid after another through the renderer, over Step 1's range.
    const std::optional<FolderScan> scan = ScanFolder(single.path());
    ASSERT_TRUE(scan);
    const ColorPair colors = {0x12, 0x34, 0x56, 0xFE, 0xDC, 0xBA};
    for (const std::string& grid : scan->grids) {
      ASSERT_TRUE(
          c.auto_range
              ? RenderGridFile(single.File(grid), AutoRangeValue, -AutoRangeValue, colors)
              : RenderGridFile(single.File(grid), scan->range.min, scan->range.max, colors));
    }
    const auto expected = Contents(single.path());
    EXPECT_EQ(expected.size(), 3u * 4u);
    EXPECT_TRUE(Contents(batch.path()) == expected);
    EXPECT_NE(report_.str().find("3 converted, 0 failed, "), std::string::npos) << report_.str();
  }
}

TEST_F(BatchRunTest, AGridThatCannotBeReadFailsAloneAndLosesNothing) {
  TempDir dir;
  WriteSamples(dir, 2);
  const std::string header = ReadFileBytes(dir.File("grid_1.doc"));
  WriteFileBytes(dir.File("empty.doc"), header);
  WriteFileBytes(dir.File("empty.img"), "");
  WriteFileBytes(dir.File("missing.doc"), header);
  WriteFileBytes(dir.File("short.doc"), header);
  WriteFileBytes(dir.File("short.img"), ReadFileBytes(dir.File("grid_1.img")).substr(0, 1000));
  const auto inputs = Contents(dir.path());

  EXPECT_EQ(Run(dir.path()), kExitSomeFailed);
  const std::string text = report_.str();
  EXPECT_NE(text.find("failed missing.img: cannot read the grid: File not found\n"), text.npos);
  EXPECT_NE(text.find("failed empty.img: cannot read the grid: The file is empty\n"), text.npos);
  EXPECT_NE(text.find("converted short.img: the grid holds 1000 of 4002000 bytes"), text.npos);
  EXPECT_NE(text.find("3 converted, 2 failed, "), text.npos) << text;

  const auto outputs = Contents(dir.path());
  for (const auto& [name, bytes] : inputs) EXPECT_EQ(outputs.at(name), bytes) << name;
  for (const char* made : {"grid_1.img.png", "grid_2.img.colors", "short.img.png"}) {
    EXPECT_EQ(outputs.count(made), 1u) << made;
  }
  for (const char* not_made : {"empty.img.png", "empty.img.colors", "missing.img.png"}) {
    EXPECT_EQ(outputs.count(not_made), 0u) << not_made;
  }
}

TEST_F(BatchRunTest, Step1ProblemsEndTheBatchWithAClearMessageAndNoFiles) {
  TempDir dir;
  WriteFileBytes(dir.File("plain_file"), "x");
  std::filesystem::create_directory(dir.File("empty"));
  std::filesystem::create_directory(dir.File("bad"));
  WriteFileBytes(dir.File("bad/a.doc"), "min. value  : 12 \r\nmax. value  : 40\r\n");
  std::filesystem::create_directory(dir.File("wide"));
  WriteFileBytes(dir.File("wide/a.doc"),
                 "min. value  : -2000000000\r\nmax. value  : 2000000000\r\n");
  WriteFileBytes(dir.File("wide/a.img"), "\x01\x00");
  std::filesystem::create_directory(dir.File("locked"));
  WriteFileBytes(dir.File("locked/a.doc"), "min. value  : 1\r\nmax. value  : 2\r\n");
  ::chmod(dir.File("locked").c_str(), 0300);  // may be entered, not listed

  struct Case {
    std::string folder;
    std::string message;
  };
  std::vector<Case> cases = {
      {dir.File("nowhere"), "the folder '" + dir.File("nowhere") + "' does not exist"},
      {dir.File("plain_file"), "'" + dir.File("plain_file") + "' is not a folder"},
      {dir.File("empty"), "'" + dir.File("empty") + "': Could not find any .DOC file"},
      {dir.File("bad"), dir.File("bad/a.doc") + ": '12 ' is not a valid integer value."},
      {dir.File("wide"), "The value range -2000000000 to 2000000000 is too wide"},
  };
  // Permissions do not hold the superuser back.
  if (::geteuid() != 0) {
    cases.push_back({dir.File("locked"),
                     "cannot read the folder '" + dir.File("locked") + "': File access denied"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(Run(c.folder), kExitUsage);
    EXPECT_EQ(report_.str().rfind("tavrel-batch: " + c.message, 0), 0u) << report_.str();
  }
  EXPECT_FALSE(testing::FileExists(dir.File("wide/a.img.png")));
}

TEST_F(BatchRunTest, AnInterruptLetsTheGridInHandFinishAndExits130) {
  TempDir dir;
  WriteSamples(dir, 3);
  BatchOptions options;
  options.jobs = 1;
  // Ctrl-C comes once the first picture is written.
  const auto any_png = [&dir] {
    for (int i = 1; i <= 3; ++i) {
      if (testing::FileExists(dir.File(Stem(i) + ".img.png"))) return SIGINT;
    }
    return 0;
  };
  const int code = Run(dir.path(), options, any_png);
  EXPECT_EQ(code, 128 + SIGINT);
  EXPECT_NE(report_.str().find("Interrupted: 1 converted, 0 failed, 2 not started"),
            std::string::npos)
      << report_.str();
  int pngs = 0;
  for (int i = 1; i <= 3; ++i) pngs += testing::FileExists(dir.File(Stem(i) + ".img.png"));
  EXPECT_EQ(pngs, 1);
}

TEST_F(BatchRunTest, ShardsOfOneFolderTogetherConvertEachGridOnce) {
  TempDir dir;
  WriteSamples(dir, 3);
  BatchOptions options;
  options.shard = {2, 2};
  EXPECT_EQ(Run(dir.path(), options), kExitConverted);
  EXPECT_NE(report_.str().find("3 grids, shard 2/2 takes 1,"), std::string::npos);
  EXPECT_NE(report_.str().find("1 converted, 0 failed"), std::string::npos);
  options.shard = {1, 2};
  EXPECT_EQ(Run(dir.path(), options), kExitConverted);
  EXPECT_NE(report_.str().find("2 converted, 0 failed"), std::string::npos);
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(testing::FileExists(dir.File(Stem(i) + ".img.png")));
}

// The report's lines, each parsed as JSON on its own.
std::vector<QJsonObject> ReportLines(const std::string& path) {
  std::vector<QJsonObject> lines;
  const std::string text = ReadFileBytes(path);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line without its end";
      break;
    }
    QJsonParseError error{};
    const QJsonDocument line =
        QJsonDocument::fromJson(QByteArray::fromStdString(text.substr(start, end - start)), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.substr(start, end - start);
    lines.push_back(line.object());
    start = end + 1;
  }
  return lines;
}

TEST_F(BatchRunTest, SeveralFoldersKeepTheirOwnRangesAndTheirShardsCoverEveryGridOnce) {
  // An archive of folders below one, beside a folder given on its own; each folder's files
  // must be what a run over that folder alone writes.
  const std::map<std::string, std::vector<int>> folders = {
      {"archive/a", {1, 2}}, {"archive/b/c", {3}}, {"archive/b/c/d", {1}}, {"other", {2, 3}}};
  TempDir alone;
  for (const auto& [folder, grids] : folders) {
    for (const int i : grids) CopySample(i, alone.File(folder));
    ASSERT_EQ(Run(alone.File(folder)), kExitConverted) << report_.str();
  }
  TempDir dir;
  for (const auto& [folder, grids] : folders) {
    for (const int i : grids) CopySample(i, dir.File(folder));
  }
  CopySample(1, dir.File("archive/.hidden"));  // not entered
  std::filesystem::create_directory_symlink(dir.File("other"), dir.File("archive/link"));
  TempDir reports;
  BatchOptions options;
  options.recursive = true;
  options.jobs = 2;
  options.report = reports.File("report.jsonl");
  constexpr int kShards = 3;
  for (int k = 1; k <= kShards; ++k) {
    options.shard = {k, kShards};
    options.folders = {dir.File("archive"), dir.File("other"), dir.File("archive/b/../a"),
                       dir.File("missing"), dir.File("other")};
    report_.str("");
    const BatchConsole console{report_, false, 80, [] { return 0; }, 2};
    EXPECT_EQ(RunBatch(options, console), kExitSomeFailed) << report_.str();
    EXPECT_NE(report_.str().find(Format("4 folders, 6 grids, shard %d/3 takes 2,", {k})),
              std::string::npos)
        << report_.str();
    EXPECT_NE(report_.str().find("missing: not converted: the folder '"), std::string::npos);
    EXPECT_NE(report_.str().find("Total: 2 converted, 0 failed"), std::string::npos)
        << report_.str();
  }
  for (const auto& [folder, grids] : folders) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(Contents(dir.File(folder)) == Contents(alone.File(folder)));
  }
  // The last slice's report names each grid's folder, and the folder that failed.
  const std::vector<QJsonObject> lines = ReportLines(options.report);
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string path = lines[i]["folder"].toString().toStdString() + "/" +
                             lines[i]["grid"].toString().toStdString();
    EXPECT_TRUE(testing::FileExists(path + ".png")) << path;
  }
  const QJsonArray failed = lines[2]["failed_folders"].toArray();
  ASSERT_EQ(failed.size(), 1);
  EXPECT_EQ(failed[0]["folder"].toString().toStdString(), dir.File("missing"));
  EXPECT_FALSE(failed[0]["message"].toString().isEmpty());
  EXPECT_EQ(Contents(dir.File("archive/.hidden")).size(), 2u);

  // Without --recursive the folders below are not entered, and a folder that holds no header
  // is one that fails.
  options = {};
  options.folders = {dir.File("archive"), dir.File("other")};
  EXPECT_EQ(Run(dir.File("archive"), options), kExitUsage) << report_.str();
  report_.str("");
  const BatchConsole console{report_, false, 80, [] { return 0; }, 2};
  EXPECT_EQ(RunBatch(options, console), kExitSomeFailed) << report_.str();
  EXPECT_NE(report_.str().find("archive': Could not find any .DOC file"), std::string::npos);
  EXPECT_NE(report_.str().find("other: 2 converted, 0 failed"), std::string::npos);

  // Folders whose grids share names are sliced alike whatever order the machines name them in.
  for (const char* twin : {"twins/x", "twins/y"}) {
    for (int i = 1; i <= 3; ++i) CopySample(i, dir.File(twin));
  }
  int converted = 0;
  for (const auto& [k, first, second] :
       {std::tuple{1, "twins/x", "twins/y"}, std::tuple{2, "twins/y", "twins/x"}}) {
    options = {};
    options.folders = {dir.File(first), dir.File(second)};
    options.shard = {k, 2};
    options.report = reports.File("twins.jsonl");
    report_.str("");
    EXPECT_EQ(RunBatch(options, console), kExitConverted) << report_.str();
    converted += static_cast<int>(ReportLines(options.report).size()) - 1;
  }
  EXPECT_EQ(converted, 6);
  for (const char* twin : {"twins/x", "twins/y"}) {
    for (int i = 1; i <= 3; ++i)
      EXPECT_TRUE(testing::FileExists(dir.File(twin) + "/" + Stem(i) + ".img.png"));
  }
}

TEST_F(BatchRunTest, ABadColourFileEndsTheBatchBeforeAnyFileNamingItsLine) {
  TempDir dir;
  WriteSamples(dir, 1);
  WriteFileBytes(dir.File("colors.txt"), "# ramp\n0 0 0 0\n50% 0 0 bright\n");
  BatchOptions options;
  options.color_file = dir.File("colors.txt");
  EXPECT_EQ(Run(dir.path(), options), kExitUsage);
  EXPECT_EQ(report_.str(), "tavrel-batch: the colour file '" + dir.File("colors.txt") +
                               "', line 3: 'bright' is not a colour value from 0 to 255\n");
  options.color_file = dir.File("missing.txt");
  EXPECT_EQ(Run(dir.path(), options), kExitUsage);
  EXPECT_NE(report_.str().find("missing.txt': File not found"), std::string::npos);
  EXPECT_FALSE(testing::FileExists(dir.File(Stem(1) + ".img.png")));
}

TEST_F(BatchRunTest, PercentileRangesAreCountedOverEveryGridAndAgreeAcrossShards) {
  TempDir dir;
  WriteSamples(dir, 3);
  // The independent count: every valid sample of the three grids, sorted.
  std::vector<std::int32_t> samples;
  for (int i = 1; i <= 3; ++i) {
    const LockedFile file = LockedFile::Open(dir.File(Stem(i) + ".img"));
    const GridData grid = GridData::Read(file, kStandardGrid);
    std::vector<std::int32_t> row(kStandardGrid.width);
    for (int y = 0; y < kStandardGrid.height; ++y) {
      grid.view().DecodeRow(y, row.data());
      for (const std::int32_t v : row) {
        if (v != kNoSample) samples.push_back(v);
      }
    }
  }
  std::sort(samples.begin(), samples.end());
  const auto nearest_rank = [&](std::uint64_t percent) {
    const std::uint64_t rank = std::max<std::uint64_t>(1, (percent * samples.size() + 99) / 100);
    return samples[rank - 1];
  };
  for (const bool symmetric : {false, true}) {
    SCOPED_TRACE(symmetric ? "symmetric" : "plain");
    std::int32_t low = nearest_rank(2);
    std::int32_t high = nearest_rank(98);
    if (symmetric) {
      high = std::max(std::abs(low), std::abs(high));
      low = -high;
    }
    const std::string want = Format(", common range %d to %d (percentiles 2 to 98", {low, high});
    for (int k = 1; k <= 3; ++k) {
      BatchOptions options;
      options.percentiles = Percentiles{2'000'000, 98'000'000};
      options.symmetric = symmetric;
      options.shard = {k, 3};
      EXPECT_EQ(Run(dir.path(), options), kExitConverted);
      EXPECT_NE(report_.str().find(want), std::string::npos) << report_.str();
    }
  }
}

TEST_F(BatchRunTest, SkipDoneRedoesExactlyTheGridsWhoseOutputsAreNotCurrent) {
  TempDir reference;
  WriteSamples(reference, 3);
  BatchOptions options;
  options.thumbnail = 32;
  ASSERT_EQ(Run(reference.path(), options), kExitConverted);
  const std::map<std::string, std::string> want = Contents(reference.path());

  struct Case {
    const char* name;
    void (*spoil)(const std::string& grid);  // makes grid_2's outputs stale, or not
    int redone;
  };
  const Case kCases[] = {
      {"nothing changed", [](const std::string&) {}, 0},
      {"the grid is newer",
       [](const std::string& grid) {
         std::filesystem::last_write_time(
             grid, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
       },
       1},
      {"the PNG was cut short",
       [](const std::string& grid) {
         const std::string png = ReadFileBytes(grid + ".png");
         WriteFileBytes(grid + ".png", png.substr(0, png.size() / 2));
       },
       1},
      {"a colour table newer than the PNG (a run stopped between the two)",
       [](const std::string& grid) {
         const auto png = std::filesystem::last_write_time(grid + ".png");
         std::filesystem::last_write_time(grid + ".colors", png + std::chrono::seconds(1));
       },
       1},
      {"another table",
       [](const std::string& grid) {
         std::string colors = ReadFileBytes(grid + ".colors");
         colors[colors.size() - 3] = colors[colors.size() - 3] == '0' ? '1' : '0';
         const auto time = std::filesystem::last_write_time(grid + ".colors");
         WriteFileBytes(grid + ".colors", colors);
         std::filesystem::last_write_time(grid + ".colors", time);
       },
       1},
      {"no thumbnail",
       [](const std::string& grid) { std::filesystem::remove(grid + ".thumb.png"); }, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [name, bytes] : want) {
      WriteFileBytes(dir.File(name), bytes);
      std::filesystem::last_write_time(dir.File(name),
                                       std::filesystem::last_write_time(reference.File(name)));
    }
    // Outputs no older than their grids, as a run leaves them.
    for (const auto& [name, bytes] : want) {
      if (name.ends_with(".img") || name.ends_with(".doc")) {
        std::filesystem::last_write_time(
            dir.File(name),
            std::filesystem::file_time_type::clock::now() - std::chrono::seconds(60));
      }
    }
    c.spoil(dir.File(Stem(2) + ".img"));
    BatchOptions skip = options;
    skip.skip_done = true;
    EXPECT_EQ(Run(dir.path(), skip), kExitConverted);
    EXPECT_NE(report_.str().find(Format(", %d already done", {3 - c.redone})), std::string::npos)
        << report_.str();
    EXPECT_NE(report_.str().find(Format("%d converted, %d skipped", {c.redone, 3 - c.redone})),
              std::string::npos)
        << report_.str();
    EXPECT_TRUE(Contents(dir.path()) == want);
  }
}

TEST_F(BatchRunTest, TheReportHasALinePerGridAgreeingWithTheFilesThenASummary) {
  TempDir dir;
  WriteSamples(dir, 3);
  WriteFileBytes(dir.File("lost.doc"), ReadFileBytes(dir.File(Stem(1) + ".doc")));
  BatchOptions options;
  options.report = dir.File("report.jsonl");
  options.auto_range = true;
  EXPECT_EQ(Run(dir.path(), options), kExitSomeFailed);
  // A grid's line names its range, as its colour table shows it, and its files with their sizes.
  const auto check_files = [&dir](const QJsonObject& line) {
    const std::string grid = line["grid"].toString().toStdString();
    const QJsonArray range = line["range"].toArray();
    ASSERT_EQ(range.size(), 2);
    const std::string colors = ReadFileBytes(dir.File(grid + ".colors"));
    EXPECT_EQ(colors.substr(0, colors.find(' ')), std::to_string(range[0].toInt()));
    const std::size_t last = colors.rfind('\n', colors.size() - 2) + 1;
    EXPECT_EQ(colors.substr(last, colors.find(' ', last) - last),
              std::to_string(range[1].toInt() - 1));
    std::set<std::string> files;
    for (const QJsonValue output : line["outputs"].toArray()) {
      const std::string file = output["file"].toString().toStdString();
      files.insert(file);
      EXPECT_EQ(output["bytes"].toDouble(),
                static_cast<double>(std::filesystem::file_size(dir.File(file))));
    }
    EXPECT_EQ(files, (std::set<std::string>{grid + ".colors", grid + ".png"}));
  };
  std::vector<QJsonObject> lines = ReportLines(options.report);
  ASSERT_EQ(lines.size(), 4u + 1u);
  std::map<std::string, std::string> status;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const QJsonObject& line = lines[i];
    const std::string grid = line["grid"].toString().toStdString();
    status[grid] = line["status"].toString().toStdString();
    EXPECT_EQ(line["folder"].toString().toStdString(), dir.path());
    EXPECT_GE(line["seconds"].toDouble(), 0.0);
    if (status[grid] != "converted") {
      EXPECT_FALSE(line["message"].toString().isEmpty());
      continue;
    }
    // The range is the grid's own.
    check_files(line);
  }
  EXPECT_EQ(status, (std::map<std::string, std::string>{{Stem(1) + ".img", "converted"},
                                                        {Stem(2) + ".img", "converted"},
                                                        {Stem(3) + ".img", "converted"},
                                                        {"lost.img", "failed"}}));
  const QJsonObject summary = lines.back();
  EXPECT_TRUE(summary["summary"].toBool());
  EXPECT_EQ(summary["converted"].toInt(), 3);
  EXPECT_EQ(summary["failed"].toInt(), 1);

  // Resumed: the done grids are reported as skipped, with the files and range they have.
  std::filesystem::remove(dir.File("lost.doc"));
  options.skip_done = true;
  EXPECT_EQ(Run(dir.path(), options), kExitConverted);
  lines = ReportLines(options.report);
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(lines[i]["grid"].toString().toStdString());
    EXPECT_EQ(lines[i]["status"].toString(), "skipped");
    check_files(lines[i]);
  }
  EXPECT_EQ(lines.back()["skipped"].toInt(), 3);

  // A report that cannot be written stops the run before any work.
  TempDir fresh;
  WriteSamples(fresh, 1);
  options.report = fresh.File("no/such/folder/report.jsonl");
  options.skip_done = false;
  EXPECT_EQ(Run(fresh.path(), options), kExitUsage);
  EXPECT_NE(report_.str().find("cannot write the report"), std::string::npos) << report_.str();
  EXPECT_FALSE(testing::FileExists(fresh.File(Stem(1) + ".img.png")));
}

TEST(JsonString, EscapesWhatJsonMustAndKeepsUtf8) {
  EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonString(std::string("t\x01\n\x7f")), "\"t\\u0001\\u000a\\u007f\"");
  EXPECT_EQ(JsonString("h\xc3\xb6he"), "\"h\xc3\xb6he\"");  // UTF-8 stays
  EXPECT_EQ(JsonString("h\xf6he"), "\"h\\u00f6he\"");       // Latin-1 becomes its code point
}

TEST(RunJobs, EveryNameOnceAcrossThreadsAndErrorsBecomeFailures) {
  std::vector<std::string> names;
  for (int i = 0; i < 50; ++i) names.push_back(std::to_string(i));
  std::mutex mutex;
  std::map<std::string, int> seen;
  std::vector<std::string> reported;
  const BatchTotals totals = RunJobs(
      names, 4,
      [&](const std::string& name) {
        {
          const std::lock_guard lock(mutex);
          ++seen[name];
        }
        if (name == "7") throw std::runtime_error("broken");
        return GridResult{name, std::stoi(name) % 5 != 0, ""};
      },
      [&](const GridResult& result) {
        reported.push_back(result.name + (result.converted ? "" : ":" + result.message));
      },
      [] { return false; });
  EXPECT_EQ(totals.converted, 39);
  EXPECT_EQ(totals.failed, 11);
  EXPECT_EQ(totals.not_started, 0);
  EXPECT_EQ(seen.size(), names.size());
  for (const auto& [name, times] : seen) EXPECT_EQ(times, 1) << name;
  EXPECT_EQ(reported.size(), names.size());
  EXPECT_NE(std::find(reported.begin(), reported.end(), "7:broken"), reported.end());
}

}  // namespace
}  // namespace tavrel
