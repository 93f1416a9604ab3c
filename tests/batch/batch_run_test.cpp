#include "batch/batch_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <tuple>
#include <variant>

#include "batch/batch_command.h"
#include "batch/batch_convert.h"
#include "batch/batch_report.h"
#include "batch/plan_lines.h"
#include "batch/progress_report.h"
#include "batch/run_observer.h"
#include "film/folder_film.h"
#include "gallery/gallery.h"
#include "grid/header_scan.h"
#include "platform/format.h"
#include "platform/locked_file.h"
#include "platform/path.h"
#include "png/png_binding.h"
#include "render/grid_renderer.h"
#include "render/grid_stream.h"
#include "sample_grid.h"
#include "steps/window_conversion.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Every file of a folder by name, with its bytes (its folders left out).
std::map<std::string, std::string> Contents(const std::string& folder) {
  // Keyed by bare file name and sorted, so the contents of two different folders can be compared
  // with == whatever order the system lists them in.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_directory()) continue;
    files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
  }
  return files;
}

// The samples are shared by the whole suite and must not be changed: tests work on copies. The PNG
// library is loaded and freed around each test.
class BatchRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    samples_ = new TempDir;
    for (int i = 1; i <= 3; ++i) tools::WriteSampleGrid(samples_->path(), Stem(i), i);
  }
  static void TearDownTestSuite() { delete samples_; }
  // A fatal failure here keeps the test body from running, so no test goes on without the PNG
  // library.
  void SetUp() override { ASSERT_TRUE(LoadPngLibrary(kPngLibraryName)); }
  void TearDown() override { FreePngLibrary(); }

  // Copies the first `count` (at most 3) sample grids and their headers into `dir`.
  static void WriteSamples(const TempDir& dir, int count) {
    // There are three samples, so a larger count would make copy_file throw on a missing source.
    for (int i = 1; i <= count; ++i) CopySample(i, dir.path());
  }
  // Copies sample grid `i` and its header into `folder`, which is made when missing.
  static void CopySample(int i, const std::string& folder) {
    // Parent folders are made as well, which lets callers name nested folders directly. copy_file
    // throws when the target exists, so a sample can be copied into a folder only once.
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
    // The given folder replaces whatever options.folders held. A test of several folders therefore
    // calls RunBatch itself.
    options.folders = {folder};
    // Cleared first, so that report_ holds the text of the latest run only.
    report_.str("");
    const BatchConsole console{report_, false, 80, std::move(interrupt), 2};
    return RunBatch(options, console);
  }

  std::ostringstream report_;
  static TempDir* samples_;
};

TempDir* BatchRunTest::samples_ = nullptr;

// The same grids go through the batch with three jobs in one folder and through the renderer one
// by one in another. Both folders must end up with identical bytes, so neither the threads nor the
// order in which grids finish may show in the output.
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
    for (const FoundGrid& grid : scan->grids) {
      // The pair AutoRangeValue, -AutoRangeValue takes the place of a minimum and maximum and asks
      // the renderer for the grid's own range; otherwise the range found over the whole folder is
      // used.
      ASSERT_TRUE(
          c.auto_range
              ? RenderGridFile(single.File(grid.name), AutoRangeValue, -AutoRangeValue, colors)
              : RenderGridFile(single.File(grid.name), scan->range.min, scan->range.max, colors));
    }
    const auto expected = Contents(single.path());
    // Three grids with four files each: .img, .doc, .png and .colors. This catches a renderer that
    // wrote nothing, which the comparison alone could miss if the batch wrote nothing either.
    EXPECT_EQ(expected.size(), 3u * 4u);
    // EXPECT_TRUE over ==, because EXPECT_EQ would print the bytes of every picture on a mismatch.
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
  EXPECT_NE(text.find("converted short.img: warning: the grid holds 1000 of 4002000 bytes; the "
                      "rest is left white\n"),
            text.npos);
  EXPECT_NE(text.find("3 converted (1 with a warning), 2 failed, "), text.npos) << text;

  const auto outputs = Contents(dir.path());
  for (const auto& [name, bytes] : inputs) EXPECT_EQ(outputs.at(name), bytes) << name;
  for (const char* made : {"grid_1.img.png", "grid_2.img.colors", "short.img.png"}) {
    EXPECT_EQ(outputs.count(made), 1u) << made;
  }
  for (const char* not_made : {"empty.img.png", "empty.img.colors", "missing.img.png"}) {
    EXPECT_EQ(outputs.count(not_made), 0u) << not_made;
  }
}

// One who watches a run, keeping what it is told: each grid's sinks, fed the grid's picture,
// and the order of the events.
class RecordingObserver final : public RunObserver {
 public:
  struct Grid {
    int rows = 0;    // the picture's rows its sink was fed
    int height = 0;  // the picture's height its sink was made for
    int ended = 0;   // its sinks were told the result
    bool converted = false;
    int done = 0;  // GridDone told of it
    bool done_converted = false;
  };

  void Planned() override { Event("planned"); }

  std::unique_ptr<GridSinks> AddSinks(const FolderPlan& folder, std::size_t grid,
                                      OutputSettings& output) override {
    const std::string name = folder.grids[grid].name;
    {
      const std::lock_guard lock(mutex_);
      if (events_.back() != "grids") events_.push_back("grids");
      grids_[name];  // known from here on
    }
    output.extra_sinks.push_back([this, name](int, int height, bool) -> std::unique_ptr<ExtraSink> {
      struct Counter final : ExtraSink {
        explicit Counter(int& rows) : rows_(rows) {}
        void AddRows(const Pixel* const*, int count) override { rows_ += count; }
        int& rows_;
      };
      const std::lock_guard lock(mutex_);
      grids_[name].height = height;
      return std::make_unique<Counter>(grids_[name].rows);
    });
    struct Sinks final : GridSinks {
      Sinks(RecordingObserver& o, std::string n) : observer(o), name(std::move(n)) {}
      void Ended(const GridResult& result) override {
        const std::lock_guard lock(observer.mutex_);
        ++observer.grids_[name].ended;
        observer.grids_[name].converted = result.converted;
      }
      RecordingObserver& observer;
      std::string name;
    };
    return std::make_unique<Sinks>(*this, name);
  }

  void GridDone(const FolderPlan&, const GridResult& result) override {
    const std::lock_guard lock(mutex_);
    Grid& grid = grids_[result.name];
    ++grid.done;
    grid.done_converted = result.converted;
  }

  bool GridsEnded(RunStage& stage) override {
    Event("grids ended");
    interrupted_ = stage.Interrupted();
    return true;
  }

  void RunEnded(const RunEnd& end) override {
    Event("run ended");
    end_ = end;
  }

  std::vector<std::string> events_{"made"};
  std::map<std::string, Grid> grids_;
  bool interrupted_ = false;
  RunEnd end_;

 private:
  void Event(const char* what) {
    const std::lock_guard lock(mutex_);
    events_.push_back(what);
  }

  std::mutex mutex_;
};

// A run tells its observers of the plan, each grid's start (where they add sinks, fed the
// grid's one pass) and end once, and the end of the grids and of the run, in that order; an
// interrupt leaves the grids not started untold, and what was told adds up.
TEST_F(BatchRunTest, ObserversAreToldOfEachGridOnceAndFedItsPicture) {
  struct Case {
    const char* name;
    int jobs;
    bool interrupt;  // Ctrl-C once the first grid is done
  };
  for (const Case c : {Case{"several jobs", 3, false}, Case{"interrupted", 1, true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteSamples(dir, 3);
    WriteFileBytes(dir.File("empty.doc"), ReadFileBytes(dir.File("grid_1.doc")));
    WriteFileBytes(dir.File("empty.img"), "");
    BatchOptions options;
    options.folders = {dir.path()};
    options.jobs = c.jobs;
    std::atomic<int> signal{0};
    const BatchConsole console{report_, false, 80, [&signal] { return signal.load(); }, 2};
    std::variant<BatchPlan, int> planned = PlanBatch(options, console);
    ASSERT_TRUE(std::holds_alternative<BatchPlan>(planned));
    const BatchPlan& plan = std::get<BatchPlan>(planned);
    RecordingObserver observer;
    // The interrupt comes as the first grid is told done, after the recording observer.
    struct Interrupter final : RunObserver {
      explicit Interrupter(std::atomic<int>& s) : signal(s) {}
      void GridDone(const FolderPlan&, const GridResult&) override { signal = SIGINT; }
      std::atomic<int>& signal;
    } interrupter(signal);
    std::vector<RunObserver*> watchers = {&observer};
    if (c.interrupt) watchers.push_back(&interrupter);
    report_.str("");
    const int code = RunPlan(plan, options, console, nullptr, watchers);

    EXPECT_EQ(code, c.interrupt ? 128 + SIGINT : kExitSomeFailed) << report_.str();
    EXPECT_EQ(observer.events_,
              (std::vector<std::string>{"made", "planned", "grids", "grids ended", "run ended"}));
    EXPECT_EQ(observer.grids_.size(), c.interrupt ? 1u : 4u);
    int converted = 0;
    for (const auto& [name, grid] : observer.grids_) {
      SCOPED_TRACE(name);
      EXPECT_EQ(grid.ended, 1);
      EXPECT_EQ(grid.done, 1);
      EXPECT_EQ(grid.converted, grid.done_converted);
      EXPECT_EQ(grid.converted, name != "empty.img");
      // A converted grid's sink got every row of its picture, one a map row, in its one pass.
      if (grid.converted) {
        EXPECT_EQ(grid.height, kStandardGrid.height);
        EXPECT_EQ(grid.rows, kStandardGrid.height);
        ++converted;
      }
    }
    EXPECT_EQ(observer.interrupted_, c.interrupt);
    EXPECT_EQ(observer.end_.interrupted, c.interrupt);
    EXPECT_EQ(observer.end_.totals.converted, converted);
    EXPECT_EQ(observer.end_.totals.failed, c.interrupt ? 0 : 1);
    EXPECT_EQ(observer.end_.totals.not_started, c.interrupt ? 3 : 0);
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
      // A file is an input of its own, read through GDAL.
      {dir.File("plain_file"),
       "'" + std::filesystem::path(dir.File("plain_file")).parent_path().string() +
           "': no grid can be converted: 'plain_file' cannot be converted: "},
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

// An ascii grid's file is read as far as the grid's samples; more or fewer numbers are noted.
TEST_F(BatchRunTest, AnAsciiGridThatIsNotItsFileExactlyIsNoted) {
  const struct {
    const char* name;
    std::string text;
    std::string line;  // the grid's report line
  } kCases[] = {
      {"exact", "1 2\n3 4\n \r\n", "converted a.img\n"},
      {"longer", "1 2\n3 4\n5 6\n",
       "converted a.img: the grid is longer than 2 x 2 samples; the rest is not used\n"},
      {"longer, by a text past the grid", "1 2\n3 4\nend",
       "converted a.img: the grid is longer than 2 x 2 samples; the rest is not used\n"},
      {"short", "1 2\r3",
       "converted a.img: warning: the grid holds 3 of 4 samples; the rest is left white\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFileBytes(dir.File("a.doc"),
                   "columns : 2\r\nrows : 2\r\nfile type : ascii\r\n"
                   "min. value  : 1\r\nmax. value  : 4\r\n");
    WriteFileBytes(dir.File("a.img"), c.text);
    EXPECT_EQ(Run(dir.path()), kExitConverted) << report_.str();
    EXPECT_NE(report_.str().find("] " + c.line), std::string::npos) << report_.str();
  }
}

// An ascii grid too large to hold whole is painted by bands as a binary one is, to the same
// files as the same grid stored in binary. (Written here: the sample landscape takes long to
// make at this size.)
TEST_F(BatchRunTest, AnAsciiGridPaintedByBandsGivesTheFilesOfTheSameGridInBinary) {
  constexpr int kWidth = 8192;
  constexpr int kHeight = 4097;
  // 8192 x 4097 is 33,562,624 cells. If the limit for painting by bands rises above that, this
  // stops the test instead of letting it pass without using bands.
  ASSERT_GT(std::size_t{kWidth} * kHeight, kBandedGridCells);
  std::string binary;
  std::string ascii;
  binary.reserve(std::size_t{kWidth} * kHeight);
  // A sample takes at most three digits and a separator, so four characters each is close to the
  // upper bound; only rows that end in "\r\n" need one more.
  ascii.reserve(std::size_t{kWidth} * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Blocks of 500 x 500 cells hold the flag value 255 where their column and row numbers add
      // up to a multiple of 13; the other cells hold 0 to 249. Cell (0, 0) is a flag, and cell
      // (500, 0) is 500 / 8 = 62. Both pictures thus have areas without data that cross many rows.
      const int v = (x / 500 + y / 500) % 13 == 0 ? 255 : (x / 8 + y / 11) % 250;
      binary += static_cast<char>(v);
      ascii += std::to_string(v);
      // Separators are mixed on purpose: tabs and blanks within a row, "\r\n" after odd rows and
      // "\n" after even ones. The reader must give the same samples for all of them, also where a
      // band ends.
      ascii += x + 1 < kWidth ? (x % 9 == 0 ? "\t" : " ") : y % 2 ? "\r\n" : "\n";
    }
  }
  TempDir dir;
  const std::string header =
      Format("columns : %d\r\nrows : %d\r\ndata type : byte\r\n", {kWidth, kHeight}) +
      "flag value : 255\r\nmin. value  : 0\r\nmax. value  : 249\r\n";
  // Both grids share this header, and the ascii one only adds its file type, so any difference in
  // the output comes from the way the samples are read.
  WriteFileBytes(dir.File("binary.doc"), header);
  WriteFileBytes(dir.File("binary.img"), binary);
  WriteFileBytes(dir.File("ascii.doc"), header + "file type : ascii\r\n");
  WriteFileBytes(dir.File("ascii.img"), ascii);
  BatchOptions options;
  options.jobs = 2;
  ASSERT_EQ(Run(dir.path(), options), kExitConverted) << report_.str();
  EXPECT_NE(report_.str().find("] converted ascii.img\n"), std::string::npos) << report_.str();
  for (const char* suffix : {".png", ".colors"}) {
    SCOPED_TRACE(suffix);
    const std::string from_binary = ReadFileBytes(dir.File(std::string("binary.img") + suffix));
    // Without this, two empty results would compare equal and the test would pass.
    EXPECT_FALSE(from_binary.empty());
    EXPECT_TRUE(from_binary == ReadFileBytes(dir.File(std::string("ascii.img") + suffix)));
  }
}

TEST_F(BatchRunTest, AnInterruptLetsTheGridInHandFinishAndExits130) {
  TempDir dir;
  WriteSamples(dir, 3);
  BatchOptions options;
  // With one job the moment is certain: the first grid is done and the other two have not begun.
  options.jobs = 1;
  // Ctrl-C comes once the first picture is written.
  const auto any_png = [&dir] {
    for (int i = 1; i <= 3; ++i) {
      if (testing::FileExists(dir.File(Stem(i) + ".img.png"))) return SIGINT;
    }
    return 0;
  };
  const int code = Run(dir.path(), options, any_png);
  // SIGINT is 2, so the exit code is 130, the shell's custom for a program ended by that signal.
  EXPECT_EQ(code, 128 + SIGINT);
  EXPECT_NE(report_.str().find("Interrupted: 1 converted, 0 failed, 2 not started"),
            std::string::npos)
      << report_.str();
  // Exactly one picture: the grid in hand was completed, and none was started after the interrupt.
  int pngs = 0;
  for (int i = 1; i <= 3; ++i) pngs += testing::FileExists(dir.File(Stem(i) + ".img.png"));
  EXPECT_EQ(pngs, 1);
}

// Grids are dealt out in turn, so of three grids slice 1 of 2 gets two and slice 2 gets one. Slice
// 2 runs first here to show that a slice does not depend on the others having run.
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
  // Each line must end in '\n', the last one too. A line that is not valid JSON records a failure
  // but still adds an empty object, so the count of lines stays true for the caller.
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

// Three slices run over the same list of folders, one after another, and together they must
// produce what a separate run over each folder did.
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
  // A link inside the archive to a folder that is also given directly. The plan must still count 4
  // folders, so the link adds nothing.
  std::filesystem::create_directory_symlink(dir.File("other"), dir.File("archive/link"));
  TempDir reports;
  BatchOptions options;
  options.recursive = true;
  options.jobs = 2;
  options.report = reports.File("report.jsonl");
  constexpr int kShards = 3;
  for (int k = 1; k <= kShards; ++k) {
    options.shard = {k, kShards};
    // The list names "archive/a" again by a detour and "other" twice; neither may be counted or
    // converted a second time. The missing folder fails in every slice, which turns each exit code
    // into kExitSomeFailed although all grids convert.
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
    // Holds only after all three slices have run. Equal bytes mean that each folder kept its own
    // range instead of sharing one across the run.
    EXPECT_TRUE(Contents(dir.File(folder)) == Contents(alone.File(folder)));
  }
  // The last slice's report names each grid's folder, and the folder that failed.
  const std::vector<QJsonObject> lines = ReportLines(options.report);
  // Every slice wrote to the same report path, so the file left is that of slice 3: two grids and
  // a summary.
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
  // Still just the sample's .img and .doc, so the hidden folder was not converted.
  EXPECT_EQ(Contents(dir.File("archive/.hidden")).size(), 2u);

  // Without --recursive the folders below are not entered, and a folder that holds no header
  // is one that fails.
  options = {};
  options.folders = {dir.File("archive"), dir.File("other")};
  // Run puts the archive in place of both folders. With its only folder failing the run has
  // nothing to do and gives kExitUsage; below, with "other" beside it, the same failure gives
  // kExitSomeFailed.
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
  // Adds up the grid lines of both slices' reports; the 1 taken off each time is the summary line.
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
  // The count of 6 alone is not enough. If slices followed the order given, slice 1 of x, y would
  // take grids 1 and 3 of x and 2 of y, and slice 2 of y, x would take the very same three. The
  // sum would still be 6, and only the missing pictures would tell.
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
  // The whole report is compared: the message is all that is printed, with no plan line before it.
  EXPECT_EQ(report_.str(), "tavrel-batch: the colour file '" + dir.File("colors.txt") +
                               "', line 3: 'bright' is not a blue value from 0 to 255\n");
  options.color_file = dir.File("missing.txt");
  EXPECT_EQ(Run(dir.path(), options), kExitUsage);
  EXPECT_NE(report_.str().find("missing.txt': File not found"), std::string::npos);
  EXPECT_FALSE(testing::FileExists(dir.File(Stem(1) + ".img.png")));
}

// The expected range is worked out here by sorting every sample, apart from the counting that the
// batch does. Each slice converts one grid but must still announce the range of all three, or
// slices run on different machines would paint with different colours.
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
        // Cells without data are left out, since they would shift every rank.
        if (v != kNoSample) samples.push_back(v);
      }
    }
  }
  std::sort(samples.begin(), samples.end());
  const auto nearest_rank = [&](std::uint64_t percent) {
    // Rank is percent x count / 100 rounded up, and at least 1. With 250 samples, 2 percent gives
    // (500 + 99) / 100 = 5, the fifth smallest, and 98 percent gives 24,599 / 100 = 245. The list
    // must not be empty, because rank 1 reads its first element.
    const std::uint64_t rank = std::max<std::uint64_t>(1, (percent * samples.size() + 99) / 100);
    return samples[rank - 1];
  };
  for (const bool symmetric : {false, true}) {
    SCOPED_TRACE(symmetric ? "symmetric" : "plain");
    std::int32_t low = nearest_rank(2);
    std::int32_t high = nearest_rank(98);
    if (symmetric) {
      // The end farther from zero sets both: -5 to 30 becomes -30 to 30, and -40 to 30 becomes -40
      // to 40.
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
  options.output.thumbnail = 32;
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
  // A header without its grid file, which gives the report one failed line.
  WriteFileBytes(dir.File("lost.doc"), ReadFileBytes(dir.File(Stem(1) + ".doc")));
  BatchOptions options;
  options.report = dir.File("report.jsonl");
  options.auto_range = true;
  EXPECT_EQ(Run(dir.path(), options), kExitSomeFailed);
  // A grid's line names its range, as its colour table shows it, and its files with their sizes.
  const auto check_files = [&dir](const QJsonObject& line) {
    const std::string grid = line["grid"].toString().toStdString();
    const QJsonArray range = line["range"].toArray();
    // Fatal, since both elements are read below. It returns from the lambda only, and the caller
    // goes on.
    ASSERT_EQ(range.size(), 2);
    const std::string colors = ReadFileBytes(dir.File(grid + ".colors"));
    EXPECT_EQ(colors.substr(0, colors.find(' ')), std::to_string(range[0].toInt()));
    // Finds the start of the table's last line: the search begins before the final '\n', so it
    // stops at the one that ends the line above. In "3 a\n4 b\n" it finds position 3, and the last
    // line starts at 4. That line's first number is one below the upper end of the range, here 4
    // for an upper end of 5.
    const std::size_t last = colors.rfind('\n', colors.size() - 2) + 1;
    EXPECT_EQ(colors.substr(last, colors.find(' ', last) - last),
              std::to_string(range[1].toInt() - 1));
    std::set<std::string> files;
    for (const QJsonValue output : line["outputs"].toArray()) {
      const std::string file = output["file"].toString().toStdString();
      files.insert(file);
      // Sizes are compared as doubles because that is how a QJsonValue gives its numbers; file
      // sizes of this order are exact in a double.
      EXPECT_EQ(output["bytes"].toDouble(),
                static_cast<double>(std::filesystem::file_size(dir.File(file))));
    }
    EXPECT_EQ(files, (std::set<std::string>{grid + ".colors", grid + ".png"}));
  };
  std::vector<QJsonObject> lines = ReportLines(options.report);
  ASSERT_EQ(lines.size(), 4u + 1u);
  // Gathered by grid name, so the test does not depend on the order in which the jobs finish.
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
    // A skipped grid's range and sizes must match the files on disk, though nothing was painted in
    // this run.
    check_files(lines[i]);
  }
  EXPECT_EQ(lines.back()["skipped"].toInt(), 3);

  // A report that cannot be written stops the run before any work.
  TempDir fresh;
  WriteSamples(fresh, 1);
  // The folder for the report does not exist. The run must find this out before it paints, or
  // hours of work could end without the report that was asked for.
  options.report = fresh.File("no/such/folder/report.jsonl");
  options.skip_done = false;
  EXPECT_EQ(Run(fresh.path(), options), kExitUsage);
  EXPECT_NE(report_.str().find("cannot write the report"), std::string::npos) << report_.str();
  EXPECT_FALSE(testing::FileExists(fresh.File(Stem(1) + ".img.png")));
}

TEST_F(BatchRunTest, AReportReplacesAnEarlierOneOnlyWholeAlsoWhenInterrupted) {
  TempDir dir;
  WriteSamples(dir, 3);
  TempDir reports;
  BatchOptions options;
  options.jobs = 1;
  options.report = reports.File("run.jsonl");
  // Stands for the report of a previous run. It must stay readable until the new one is complete.
  WriteFileBytes(options.report, "an earlier report\n");
  // Ctrl-C once the first picture is written; until the run ends the earlier report stays. The
  // run asks from its jobs and from its interrupt watch, so the report is read once, guarded.
  std::string during;
  std::once_flag read_during;
  const auto any_png = [&] {
    for (int i = 1; i <= 3; ++i) {
      if (testing::FileExists(dir.File(Stem(i) + ".img.png"))) {
        std::call_once(read_during, [&] { during = ReadFileBytes(options.report); });
        return SIGINT;
      }
    }
    return 0;
  };
  EXPECT_EQ(Run(dir.path(), options, any_png), 128 + SIGINT);
  EXPECT_EQ(during, "an earlier report\n");
  const std::vector<QJsonObject> lines = ReportLines(options.report);
  // One line for the grid that finished and one summary. The two grids never started get no line
  // of their own and appear only in the summary's count.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["status"].toString(), "converted");
  EXPECT_TRUE(lines[1]["interrupted"].toBool());
  EXPECT_EQ(lines[1]["not_started"].toInt(), 2);
  // Only the report is left in its folder: no temporary file.
  EXPECT_EQ(Contents(reports.path()).size(), 1u);
}

// A header describing a grid of `columns` x `rows` samples, painted over 0 to 100.
void WriteSizedHeader(const std::string& folder, const std::string& stem, int columns, int rows) {
  // No data type is given, and the grids then take two bytes a sample: 2000 x 2000 samples are
  // 8,000,000 bytes. With the range in the header, the run has no need of one from elsewhere.
  WriteFileBytes(folder + "/" + stem + ".doc",
                 Format("columns : %d\r\nrows : %d\r\nmin. value  : 0\r\nmax. value  : 100\r\n",
                        {columns, rows}));
}

// A grid file of `bytes` bytes, all of them zero (sparse where the file system allows).
void WriteZeroGrid(const std::string& path, std::uint64_t bytes) {
  // The file is made first because resize_file works only on one that exists.
  WriteFileBytes(path, "");
  std::filesystem::resize_file(path, bytes);
}

// A file far shorter than its header describes fails alone, with both sizes, in tavrel-batch
// and in the window's conversion; the standard grid's short file converts as before.
TEST_F(BatchRunTest, AFileFarShorterThanItsHeaderFailsAloneWithBothSizes) {
  TempDir dir;
  const struct {
    const char* stem;
    int columns;
    int rows;
    std::uint64_t bytes;
    const char* message;  // empty: converted
  } kCases[] = {
      // 1,998,999 of 4,000,000 samples: fewer than half, 2,001,001 missing.
      {"far", 2000, 2000, 3'997'998,
       "failed far.img: the grid file holds 3997998 bytes, fewer than half of the 8000000 "
       "bytes of the 2000 x 2000 samples its header describes"},
      {"huge", 1'000'000, 1'000'000, 1000,
       "failed huge.img: the grid file holds 1000 bytes, fewer than half of the 2000000000000 "
       "bytes of the 1000000 x 1000000 samples its header describes"},
      // 1,999,999 samples: under half, but no more than the standard grid's missing.
      {"slack", 2000, 2000, 3'999'998, ""},
      {"standard", GridWidth, GridHeight, 1, ""},
  };
  for (const auto& c : kCases) {
    WriteSizedHeader(dir.path(), c.stem, c.columns, c.rows);
    WriteZeroGrid(dir.File(std::string(c.stem) + ".img"), c.bytes);
  }
  EXPECT_EQ(Run(dir.path()), kExitSomeFailed) << report_.str();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stem);
    const std::string grid = dir.File(std::string(c.stem) + ".img");
    const bool refused = *c.message != '\0';
    if (refused) {
      EXPECT_NE(report_.str().find(c.message), std::string::npos) << report_.str();
    } else {
      EXPECT_NE(report_.str().find(std::string("converted ") + c.stem + ".img"), std::string::npos)
          << report_.str();
    }
    EXPECT_EQ(testing::FileExists(grid + ".png"), !refused);
    EXPECT_EQ(testing::FileExists(grid + ".colors"), !refused);
    // The window's conversion refuses the same grids.
    if (refused) {
      EXPECT_THROW(RenderGridFile(grid, 0, 100, {255, 0, 0, 0, 128, 0}, DescribeGrid(grid)),
                   GridRefusedError);
    }
  }
  EXPECT_NE(report_.str().find("2 converted (2 with warnings), 2 failed"), std::string::npos)
      << report_.str();
}

// A grid file shorter than its header is painted as far as it goes, and a pipeline can tell:
// a warning on its line, in the summary and in the report ("warning"); the exit status is 0.
TEST_F(BatchRunTest, AShortGridIsConvertedWithAWarningOnItsLineInTheSummaryAndTheReport) {
  TempDir dir;
  WriteSamples(dir, 1);
  WriteFileBytes(dir.File("short.doc"), ReadFileBytes(dir.File(Stem(1) + ".doc")));
  WriteFileBytes(dir.File("short.img"), std::string(8, '\0'));
  // A file longer than its grid is noted, not warned of.
  WriteFileBytes(dir.File("long.doc"),
                 "columns : 2\r\nrows : 1\r\ndata type : byte\r\n"
                 "min. value  : 0\r\nmax. value  : 9\r\n");
  WriteFileBytes(dir.File("long.img"), "\1\2\3");
  BatchOptions options;
  options.report = dir.File("report.jsonl");
  EXPECT_EQ(Run(dir.path(), options), kExitConverted) << report_.str();
  const std::string text = report_.str();
  EXPECT_NE(text.find("] converted short.img: warning: the grid holds 8 of 4002000 bytes; the "
                      "rest is left white\n"),
            text.npos)
      << text;
  EXPECT_NE(text.find("] converted long.img: the grid is longer than 2 x 1 samples"), text.npos)
      << text;
  EXPECT_NE(text.find("\n3 converted (1 with a warning), 0 failed, "), text.npos) << text;
  const std::vector<QJsonObject> lines = ReportLines(options.report);
  ASSERT_EQ(lines.size(), 4u);
  std::map<std::string, std::string> status;
  for (std::size_t i = 0; i < 3; ++i) {
    status[lines[i]["grid"].toString().toStdString()] = lines[i]["status"].toString().toStdString();
  }
  EXPECT_EQ(status, (std::map<std::string, std::string>{{Stem(1) + ".img", "converted"},
                                                        {"long.img", "converted"},
                                                        {"short.img", "warning"}}));
  EXPECT_EQ(lines.back()["converted"].toInt(), 3);
  EXPECT_EQ(lines.back()["warnings"].toInt(), 1);
  EXPECT_EQ(lines.back()["failed"].toInt(), 0);
  EXPECT_TRUE(testing::FileExists(dir.File("short.img.png")));
}

// The plan line warns of pictures of more than 1 GB at 4 bytes a pixel: 15811 x 15811 is
// 999,950,884 bytes, 15812 x 15812 is 1,000,052,736; a file far too short is not counted.
TEST_F(BatchRunTest, ThePlanLineWarnsOfPicturesOverAGigabyte) {
  const struct {
    const char* name;
    std::vector<std::pair<int, std::uint64_t>> grids;  // side, file bytes
    const char* warning;                               // empty: none
  } kCases[] = {
      {"just under", {{15811, 15811ull * 15811 * 2}}, ""},
      {"just over",
       {{15812, 15812ull * 15812 * 2}},
       "; warning: one picture will be 15812 x 15812 pixels, 1 GB raw at 4 bytes a pixel,"},
      {"several, and one far too short",
       {{16000, 16000ull * 16000 * 2}, {20000, 20000ull * 20000 * 2}, {30000, 1000}},
       "; warning: 2 pictures will be over 1 GB raw, the largest 20000 x 20000 pixels, 1.6 GB "
       "raw at 4 bytes a pixel,"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (std::size_t i = 0; i < c.grids.size(); ++i) {
      const auto [side, bytes] = c.grids[i];
      const std::string stem = "g" + std::to_string(i);
      WriteSizedHeader(dir.path(), stem, side, side);
      WriteZeroGrid(dir.File(stem + ".img"), bytes);
    }
    BatchOptions options;
    options.folders = {dir.path()};
    options.jobs = 1;
    report_.str("");
    std::variant<BatchPlan, int> plan =
        PlanBatch(options, BatchConsole{report_, false, 80, [] { return 0; }, 1});
    ASSERT_TRUE(std::holds_alternative<BatchPlan>(plan)) << report_.str();
    const std::string line = PlanLines(std::get<BatchPlan>(plan)).front() + ",";
    if (*c.warning == '\0') {
      EXPECT_EQ(line.find("warning"), std::string::npos) << line;
    } else {
      EXPECT_NE(line.find(c.warning), std::string::npos) << line;
    }
  }
}

// Ctrl-C while a grid too large to hold whole is painted: the grid ends at its next band,
// nothing of it is put in place and no staged file is left; the run says so and exits 130.
TEST_F(BatchRunTest, AnInterruptEndsABandedGridAtItsNextBandWithNothingInPlace) {
  TempDir dir;
  // 6000 x 6000 = 36,000,000 cells: painted by bands.
  WriteSizedHeader(dir.path(), "big", 6000, 6000);
  WriteZeroGrid(dir.File("big.img"), 6000ull * 6000 * 2);
  const std::set<std::string> inputs = {"big.doc", "big.img"};
  // Names only: reading the 72,000,000 bytes of the grid each time the run asks for an interrupt
  // would be slow.
  const auto names = [&] {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      found.insert(entry.path().filename().string());
    }
    return found;
  };
  // Ctrl-C comes once the first output is being written.
  std::atomic<bool> writing{false};
  const auto interrupt = [&] {
    // Once set it stays set. The staged file is removed when the grid stops, and without this
    // memory the answer would fall back to 0 and the run would no longer look interrupted.
    if (!writing) writing = names() != inputs;
    return writing ? SIGINT : 0;
  };
  BatchOptions options;
  options.jobs = 1;
  EXPECT_EQ(Run(dir.path(), options, interrupt), 128 + SIGINT);
  // The folder holds just its two inputs again, which covers finished outputs and staged files
  // alike.
  EXPECT_TRUE(names() == inputs) << report_.str();
  const std::string text = report_.str();
  EXPECT_NE(text.find(std::string(kInterruptNotice) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("stopped big.img: interrupted before its picture was whole; nothing of it "
                      "was put in place"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Interrupted: 0 converted, 0 failed, 1 stopped, 0 not started"),
            std::string::npos)
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;  // plan, notice, grid, total
}

// Every file below `folder` by its path there, with its bytes.
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_directory()) continue;
    files[std::filesystem::relative(entry.path(), folder).string()] =
        ReadFileBytes(entry.path().string());
  }
  return files;
}

// The files of `files` that the stages after the grids write: the page, the gallery's folder,
// the films, and any staged file.
std::map<std::string, std::string> StageFiles(std::map<std::string, std::string> files) {
  std::erase_if(files, [](const auto& file) {
    const std::string& name = file.first;
    return name != "tavrel.html" && !name.starts_with(".tavrel-gallery/") &&
           !name.ends_with(".tavrel.apng") && !name.ends_with(".tmp");
  });
  return files;
}
std::map<std::string, std::string> StageFiles(const std::string& folder) {
  return StageFiles(Tree(folder));
}

// Whether `folder` holds a staged file (OutputSet's temporary names end so).
bool HoldsStagedFile(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().filename().string().ends_with(".tmp")) return true;
  }
  return false;
}

// An interrupt in the stages after the grids (the films made after them or as they go, the
// gallery) is told at once with that stage's notice, stops the stage at its next unit (a frame,
// a grid's thumbnail or value file), puts nothing of it in place, leaves no staged file, and the
// run ends with 128 + the signal.
TEST_F(BatchRunTest, AnInterruptInTheFilmsOrTheGalleryStopsThemWithNothingInPlace) {
  struct Case {
    const char* what;
    std::function<void(BatchOptions&)> earlier;  // a run before, when given
    std::function<void(BatchOptions&)> options;
    // The moment: once this folder (below the grids') exists or, when `staged`, holds a
    // staged file.
    const char* watched;
    bool staged;
    int signal;
    const char* notice;  // nullptr: the grids' or the films' notice
    const char* line;    // a line the run writes, or empty
  };
  const auto gallery = [](BatchOptions& o) { o.gallery = true; };
  const auto apng = [](BatchOptions& o) { o.film.formats = {FilmFormat::kApng}; };
  const Case cases[] = {
      {"a first gallery", nullptr, gallery, ".tavrel-gallery", false, SIGTERM,
       kGalleryInterruptNotice, ""},
      {"a gallery over an earlier page", gallery,
       [](BatchOptions& o) {
         o.gallery = true;
         o.start_color = RGB(0, 0, 255);
       },
       ".tavrel-gallery", true, SIGTERM, kGalleryInterruptNotice, ""},
      {"films of grids done before", [](BatchOptions&) {},
       [](BatchOptions& o) {
         o.film.formats = {FilmFormat::kApng};
         o.skip_done = true;
       },
       "", true, SIGINT, kFilmsInterruptNotice,
       ": film '%s' not written: interrupted before its last frame"},
      {"films made as the grids are converted", nullptr, apng, "", true, SIGHUP, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteSamples(dir, 3);
    if (c.earlier) {
      BatchOptions earlier;
      c.earlier(earlier);
      ASSERT_EQ(Run(dir.path(), earlier), kExitConverted) << report_.str();
      if (earlier.gallery) {
        ASSERT_TRUE(testing::FileExists(dir.File("tavrel.html")));
      }
    }
    const std::map<std::string, std::string> before = StageFiles(dir.path());
    const std::string watched = *c.watched ? dir.File(c.watched) : dir.path();
    // Asked from the jobs and the watch alike.
    std::atomic<bool> begun{false};
    const auto interrupt = [&] {
      if (!begun) begun = c.staged ? HoldsStagedFile(watched) : std::filesystem::exists(watched);
      return begun ? c.signal : 0;
    };
    BatchOptions options;
    options.jobs = 2;
    c.options(options);
    EXPECT_EQ(Run(dir.path(), options, interrupt), 128 + c.signal);
    const std::string text = report_.str();
    if (c.notice) {
      EXPECT_NE(text.find(std::string(c.notice) + "\n"), std::string::npos) << text;
    } else {
      EXPECT_TRUE(text.find(std::string(kInterruptNotice) + "\n") != std::string::npos ||
                  text.find(std::string(kFilmsInterruptNotice) + "\n") != std::string::npos)
          << text;
    }
    const std::string film =
        dir.File(std::filesystem::path(dir.path()).filename().string() + ".tavrel.apng");
    if (*c.line) {
      EXPECT_NE(text.find(Format(c.line, {film})), std::string::npos) << text;
    }
    // The summary, the run's last line, tells the interrupt whatever the stage.
    EXPECT_NE(text.find("\nInterrupted: "), std::string::npos) << text;
    // The stage's files (page, gallery folder, film) are as they were; nothing is staged.
    EXPECT_TRUE(StageFiles(dir.path()) == before) << text;
    EXPECT_FALSE(std::filesystem::exists(film));
    EXPECT_EQ(std::filesystem::exists(dir.File(".tavrel-gallery")), c.earlier && !before.empty());
  }
}

// --thumbnail never enlarges: a 3 x 2 picture asked for a 4096-pixel thumbnail gets a 3 x 2
// one, the picture itself.
TEST_F(BatchRunTest, AThumbnailIsNeverLargerThanItsPicture) {
  TempDir dir;
  GridDescription tiny;
  tiny.format.width = 3;
  tiny.format.height = 2;
  tools::WriteSampleGrid(dir.path(), "tiny", 1, tiny);
  BatchOptions options;
  options.output.thumbnail = 4096;
  ASSERT_EQ(Run(dir.path(), options), kExitConverted) << report_.str();
  const QImage picture(QString::fromStdString(dir.File("tiny.img.png")));
  const QImage thumbnail(QString::fromStdString(dir.File("tiny.img.thumb.png")));
  EXPECT_EQ(picture.size(), QSize(3, 2));
  EXPECT_EQ(thumbnail.size(), QSize(3, 2));
  EXPECT_TRUE(thumbnail.convertToFormat(QImage::Format_RGB32) ==
              picture.convertToFormat(QImage::Format_RGB32));
}

// A grid has one name for --shard whichever command-line folders reach it: nested folders
// given in either order slice as the outer folder alone does (its grids m, n; sub's a, z, named
// "m", "n", "sub/a", "sub/z" and dealt out in that order).
TEST_F(BatchRunTest, NestedFoldersSliceAlikeInAnyOrderAndAsTheOuterFolderAlone) {
  TempDir dir;
  for (const char* grid : {"tw/m", "tw/n", "tw/sub/a", "tw/sub/z"}) {
    std::filesystem::create_directories(std::filesystem::path(dir.File(grid)).parent_path());
    // A single byte will do for the grid, as the plan is never carried out.
    WriteFileBytes(dir.File(std::string(grid) + ".doc"), "min. value  : 0\r\nmax. value  : 9\r\n");
    WriteFileBytes(dir.File(std::string(grid) + ".img"), "x");
  }
  const std::set<std::string> kSlices[] = {{"tw/m.img", "tw/sub/a.img"},
                                           {"tw/n.img", "tw/sub/z.img"}};
  // The last entry reaches "tw" by a detour through its own subfolder, so the folders must be
  // matched by where they lead and not by how they are written.
  const std::vector<std::string> kOrders[] = {
      {"tw"}, {"tw", "tw/sub"}, {"tw/sub", "tw"}, {"tw/sub", "tw/sub/../../tw"}};
  // The temporary folder may itself lie behind a link. Resolving it here and each planned folder
  // below gives paths with a common start that can be cut off.
  const std::string top = std::filesystem::canonical(dir.path()).string() + "/";
  for (const auto& order : kOrders) {
    for (int k = 1; k <= 2; ++k) {
      SCOPED_TRACE(::testing::Message() << order.back() << " of " << order.size() << ", " << k);
      BatchOptions options;
      for (const std::string& folder : order) options.folders.push_back(dir.File(folder));
      options.recursive = true;
      options.shard = {k, 2};
      report_.str("");
      std::variant<BatchPlan, int> plan =
          PlanBatch(options, BatchConsole{report_, false, 80, [] { return 0; }, 1});
      ASSERT_TRUE(std::holds_alternative<BatchPlan>(plan)) << report_.str();
      std::set<std::string> taken;
      for (const FolderPlan& folder : std::get<BatchPlan>(plan).folders) {
        const std::string path = std::filesystem::canonical(folder.folder).string() + "/";
        for (const FoundGrid& grid : folder.grids) {
          taken.insert(path.substr(top.size()) + grid.name);
        }
      }
      EXPECT_TRUE(taken == kSlices[k - 1]);
    }
  }
}

// Removes `name` below the open folder `parent`, and all it holds, by descriptors: its paths
// may be too long for the system to name.
void RemoveBelow(int parent, const char* name) {
  // O_DIRECTORY and O_NOFOLLOW make this fail for files and for links, which are then removed as
  // they are. A link is never followed, so nothing outside the folder can be deleted.
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) {
    ::unlinkat(parent, name, 0);
    return;
  }
  DIR* folder = ::fdopendir(fd);
  // The names are copied before anything is removed: readdir may reuse its entry on the next call,
  // and deleting during the listing could disturb it.
  std::vector<std::string> entries;
  while (const dirent* entry = ::readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      entries.emplace_back(entry->d_name);
    }
  }
  // The descriptor stays open until closedir, which closes it as well, so it can serve as the
  // parent here. The folder itself goes last, because AT_REMOVEDIR works only on an empty one.
  for (const std::string& entry : entries) RemoveBelow(fd, entry.c_str());
  ::closedir(folder);
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

// --recursive lists a folder whose path is too long for the system as failed, with the reason,
// and converts the rest.
TEST_F(BatchRunTest, AFolderDeeperThanThePathLimitIsListedAsFailed) {
  TempDir dir;
  CopySample(1, dir.File("top"));
  // Folders of 200-character names, 25 deep: 5,025 characters below "top", a grid at the end.
  const std::string name(200, 'd');
  int fd = ::open(dir.File("top").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  std::string path = dir.File("top");
  std::string first_too_long;
  for (int depth = 0; depth < 25; ++depth) {
    // Each folder is made and entered relative to the one above, since the full path soon grows
    // too long to be passed to the system.
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int below = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(fd = below, 0);
    path += "/" + name;
    // The system's limit of 4096 bytes includes the closing null, so a path of 4096 characters is
    // already too long. The first such folder is the one that the run must name.
    if (first_too_long.empty() && path.size() >= 4096) first_too_long = path;
  }
  for (const char* file : {"deep.doc", "deep.img"}) {
    // Skipping four characters of "deep.doc" leaves ".doc", so each file gets the bytes of the
    // first sample's file of that kind.
    const std::string bytes = ReadFileBytes(samples_->File(Stem(1) + (file + 4)));
    const int out = ::openat(fd, file, O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_EQ(::write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(out);
  }
  ::close(fd);

  BatchOptions options;
  options.recursive = true;
  EXPECT_EQ(Run(dir.File("top"), options), kExitSomeFailed);
  const std::string text = report_.str();
  EXPECT_NE(text.find("tavrel-batch: the path of the folder '" + first_too_long +
                      "' is longer than the system allows (4096 bytes)"),
            std::string::npos)
      << text.substr(0, 300);
  EXPECT_NE(text.find(first_too_long + ": not converted: the path of the folder"),
            std::string::npos);
  // The grid at the bottom is not counted as failed, because the run never reached it; what fails
  // is the folder.
  EXPECT_NE(text.find("Total: 1 converted, 0 failed"), std::string::npos);
  EXPECT_TRUE(testing::FileExists(dir.File("top/" + Stem(1) + ".img.png")));

  // Removed here, while `dir` still exists, as the deep folders can only be reached step by step.
  const int top = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  RemoveBelow(top, "top");
  ::close(top);
}

// The report never takes the name of a film of any form (as FilmPath names it, for folders
// named in any way), of a gallery's page or folder, or of a file in that folder.
TEST(ReportName, FilmsAndGalleriesOfAnyFolderAreRefused) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("series"));
  for (const std::string& folder : {dir.File("series"), std::string("series"), std::string(".")}) {
    for (const FilmFormat format : {FilmFormat::kApng, FilmFormat::kWebm, FilmFormat::kMp4}) {
      const std::string film = FilmPath(folder, FilmExtension(format));
      SCOPED_TRACE(film);
      EXPECT_TRUE(ReportNameProblem(film));
    }
    for (const std::string& name : {std::string(kGalleryPage), std::string(kGalleryAssets),
                                    std::string(kGalleryAssets) + "/list.js"}) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(ReportNameProblem(JoinPath(folder, name)));
    }
  }
  EXPECT_FALSE(ReportNameProblem(dir.File("series/run.jsonl")));
  EXPECT_FALSE(ReportNameProblem(dir.File("tavrel.html.jsonl")));
}

TEST(RunJobs, EveryNameOnceAcrossThreadsAndErrorsBecomeFailures) {
  std::vector<std::string> names;
  for (int i = 0; i < 50; ++i) names.push_back(std::to_string(i));
  std::mutex mutex;
  std::map<std::string, int> seen;
  std::vector<std::string> reported;
  // Of the numbers 0 to 49, ten are multiples of 5 and come back unconverted, and 7 throws: 11
  // failures and 39 conversions.
  const BatchTotals totals = RunJobs(
      names.size(), 4,
      [&](std::size_t i) {
        const std::string& name = names[i];
        {
          // The work runs on four threads at once, so the shared map needs the lock. It is
          // released before the throw below.
          const std::lock_guard lock(mutex);
          ++seen[name];
        }
        if (name == "7") throw std::runtime_error("broken");
        return GridResult{name, std::stoi(name) % 5 != 0, ""};
      },
      [&](std::size_t i, const GridResult& result) {
        // There is no lock here: the test counts on RunJobs handing over results one at a time. An
        // exception's text arrives as the message, hence "7:broken".
        reported.push_back(names[i] + (result.converted ? "" : ":" + result.message));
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

// The pool without results: each index is worked once, and what it returns is how many were
// taken, so a stop before the end shows.
TEST(RunJobs, WorkWithoutResultsTakesEachIndexOnceAndCountsThoseTaken) {
  struct Case {
    const char* name;
    std::size_t count;
    int jobs;
    int stop_after;  // stop once this many are done; -1: never
    std::size_t taken;
  };
  // The stop after five uses one thread so that the count is exact; with more threads, others
  // could already have taken an item when the fifth is done.
  const Case cases[] = {
      {"no items", 0, 4, -1, 0},
      {"more jobs than items", 3, 8, -1, 3},
      {"every item on four threads", 50, 4, -1, 50},
      {"stopped after five on one thread", 50, 1, 5, 5},
      {"stopped before the first", 50, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex mutex;
    std::vector<int> times(c.count, 0);
    std::atomic<int> done{0};
    const std::size_t taken = RunJobs(
        c.count, c.jobs,
        [&](std::size_t i) {
          {
            const std::lock_guard lock(mutex);
            // at() throws for an index past the end, so one taken too many is caught instead of
            // writing outside the vector.
            ++times.at(i);
          }
          // Counted after the work, so the stop condition sees finished items only.
          ++done;
        },
        [&] { return c.stop_after >= 0 && done.load() >= c.stop_after; });
    EXPECT_EQ(taken, c.taken);
    // The first `taken` indices, each once, and no other.
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(times[i], i < c.taken ? 1 : 0) << i;
  }
}

}  // namespace
}  // namespace tavrel
