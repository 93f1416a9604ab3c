#include "film/folder_film.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "film/film_encoders.h"
#include "platform/color.h"
#include "png/png_binding.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;

TEST(NaturalLess, DigitsCompareByValue) {
  struct Case {
    std::vector<std::string> names;  // in the expected order
  } cases[] = {
      {{"t2", "t10", "t100"}},
      {{"a", "a1", "a2b", "a2c", "a10"}},
      {{"day_1.img", "day_2.img", "day_9.img", "day_10.img", "day_11.img"}},
      {{"x07", "x7", "x8"}},  // equal values: the bytes decide
      {{"2020-1-5", "2020-1-12", "2020-2-1", "2020-10-1"}},
      {{"B1", "a1", "b1"}},                                 // letters by their bytes
      {{"99999999999999999999", "100000000000000000000"}},  // beyond any integer type
  };
  for (const Case& c : cases) {
    std::vector<std::string> shuffled(c.names.rbegin(), c.names.rend());
    std::sort(shuffled.begin(), shuffled.end(), NaturalLess);
    EXPECT_EQ(shuffled, c.names);
    for (const std::string& name : c.names) EXPECT_FALSE(NaturalLess(name, name)) << name;
  }
}

TEST(FrameLabel, NameAndHeaderKeys) {
  TempDir dir;
  const std::string header = dir.File("t2.doc");
  testing::WriteFileBytes(header,
                          "file title  : Rain 2021-06-02\r\ncolumns     : 4\r\n"
                          "date        : 2021-06-02 \r\nsource:radar\r\nsource : second\r\n");
  struct Case {
    const char* text;
    const char* label;
  } cases[] = {
      {"{name}", "t2"},
      {"{date}", "2021-06-02"},
      {"{name}: {file title}", "t2: Rain 2021-06-02"},
      {"from {source}", "from radar"},  // the first line of a key
      {"{missing} and {name", "{missing} and {name"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FrameLabel(c.text, "t2.img", header), c.label);
  }
  EXPECT_EQ(FrameLabel("{name} {date}", "x.img", dir.File("none.doc")), "x {date}");
  // Lines ended by line feeds alone read alike; a header that is not a plain file (a pipe, which
  // would block a reader) gives no keys.
  const std::string lf = dir.File("t3.doc");
  testing::WriteFileBytes(lf, "date : 2021-06-03\nsource : gauge\n");
  EXPECT_EQ(FrameLabel("{date} {source}", "t3.img", lf), "2021-06-03 gauge");
  const std::string pipe = dir.File("t4.doc");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(FrameLabel("{name} {date}", "t4.img", pipe), "t4 {date}");
}

// The rows a label covers, told before it is drawn, are the rows it draws over: every row below
// them keeps its pixels, alpha channel or not, and the last of them is drawn over.
TEST(LabelFrame, DrawsOverTheRowsItTellsAndNoneBelow) {
  TempDir dir;
  const std::string header = dir.File("t.doc");
  testing::WriteFileBytes(header, "file title  : Rain, gjpqy ||| \xc3\xa9\xc3\xa7\r\n");
  struct Case {
    int width, height;
    const char* label;
    bool alpha;
  } cases[] = {
      {40, 30, "{name}", false},
      {1380, 1450, "{name}: {file title}", false},
      {301, 201, "{file title}", true},
      {600, 12, "{name}: {file title}", false},  // taller than the picture
      {50, 50, "", false},                       // no label
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " " + c.label);
    FilmOptions options;
    options.label = c.label;
    const FilmFrame frame{"t.img", "", header};
    FrameImage picture(c.width, c.height, c.alpha);
    const std::uint8_t colour[] = {10, 200, 30, 255};
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        std::memcpy(picture.row(y) + x * picture.channels(), colour, picture.channels());
      }
    }
    const std::vector<std::uint8_t> before(picture.row(0),
                                           picture.row(c.height - 1) + picture.stride());
    const int told = LabelRows(c.width, c.height, frame, options);
    EXPECT_EQ(LabelFrame(picture, frame, options), told);
    int last_changed = 0;
    for (int y = 0; y < c.height; ++y) {
      const std::size_t bytes = std::size_t(c.width) * picture.channels();
      if (std::memcmp(picture.row(y), before.data() + y * picture.stride(), bytes) != 0)
        last_changed = y + 1;
    }
    EXPECT_EQ(last_changed, told);
  }
}

TEST(MixedSizes, NamesOneGridOfEachSize) {
  EXPECT_FALSE(MixedSizes({{"a.img", {4, 3}}, {"b.img", {4, 3}}}));
  EXPECT_EQ(MixedSizes({{"a.img", {4, 3}}, {"b.img", {4, 3}}, {"c.img", {3, 4}}}),
            "the grids differ in size: a.img is 4 x 3, c.img is 3 x 4");
}

// A film written whole is current; cut short it is not, and --skip-done makes it again.
TEST(FilmIsCurrent, AnApngCutShortIsNotCurrent) {
  // Frames from PNGs are read through the bound library.
  ASSERT_TRUE(LoadPngLibrary(kPngLibraryName));
  const struct Unbind {
    ~Unbind() { FreePngLibrary(); }
  } unbind;
  TempDir dir;
  std::vector<FilmFrame> frames;
  for (const char* name : {"t1.img", "t2.img"}) {
    frames.push_back({name, dir.File(std::string(name) + ".png"), dir.File("none.doc")});
    QImage picture(6, 4, QImage::Format_RGB888);
    picture.fill(QColor(20, 120, 200));
    ASSERT_TRUE(picture.save(QString::fromStdString(frames.back().png_path)));
  }
  FilmOptions options;
  options.formats = {FilmFormat::kApng};
  const FilmTarget film{FilmFormat::kApng, dir.File("d.tavrel.apng")};
  const std::vector<FilmOutcome> outcomes = WriteFilms({film}, frames, options, kWhite);
  ASSERT_EQ(outcomes.at(0).status, FilmOutcome::Status::kWritten) << outcomes[0].problem;
  EXPECT_TRUE(FilmIsCurrent(film, frames, options));
  const std::string whole = testing::ReadFileBytes(film.path);
  for (const std::size_t cut : {whole.size() / 2, whole.size() - 1, std::size_t{33}}) {
    SCOPED_TRACE(cut);
    testing::WriteFileBytes(film.path, whole.substr(0, cut));
    EXPECT_FALSE(FilmIsCurrent(film, frames, options));
  }
}

// The working folder for a scope.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

// A film is named after its folder's own name, whatever names the folder: "." and ".." are the
// folders they reach; a name with a colon is a name.
TEST(FilmPath, NamedAfterTheFolderItReaches) {
  TempDir dir;
  const std::string series = dir.File("series");
  std::filesystem::create_directories(series + "/sub");
  struct Case {
    std::string folder;
    std::string film;
  } cases[] = {
      {"data/rain", "data/rain/rain.tavrel.apng"},
      {"/x/y/", "/x/y/y.tavrel.apng"},
      {"pipe:x", "pipe:x/pipe:x.tavrel.apng"},
      {"tcp:127.0.0.1:9", "tcp:127.0.0.1:9/tcp:127.0.0.1:9.tavrel.apng"},
      {".", "./series.tavrel.apng"},
      {"./", "./series.tavrel.apng"},
      {"sub/..", "sub/../series.tavrel.apng"},
      {"sub/.", "sub/./sub.tavrel.apng"},
      {series + "/.", series + "/./series.tavrel.apng"},
      {series + "/sub/..", series + "/sub/../series.tavrel.apng"},
      {"/", "/film.tavrel.apng"},
  };
  const InFolder in_series(series);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(FilmPath(c.folder, "apng"), c.film);
  }
  const InFolder in_sub(series + "/sub");
  EXPECT_EQ(FilmPath("..", "apng"), "../series.tavrel.apng");
}

}  // namespace
}  // namespace tavrel
