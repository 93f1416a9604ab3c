#include "grid/header_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "platform/errors.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

struct HeaderCase {
  const char* name;
  std::string bytes;
  bool usable;
  std::int32_t min;
  std::int32_t max;
  std::optional<std::string> error;  // the conversion error's message
};

TEST(ReadValueRange, ReadsTheLastValueLinesByTheirKeywords) {
  const HeaderCase kCases[] = {
      {"plain header",
       "file title  : x\r\nmin. value  : 236\r\nmax. value  : 2531\r\n",
       true,
       236,
       2531,
       {}},
      {"no line end at the end", "min. value  : -5\r\nmax. value  : 7", true, -5, 7, {}},
      {"CR alone ends lines", "min. value  : 1\rmax. value  : 2\r", true, 1, 2, {}},
      {"minimum only", "min. value  : 1\r\n", false, 0, 0, {}},
      {"second minimum counts",
       "min. value  : 1\r\nmin. value  : 3\r\nmax. value  : 9\r\n",
       true,
       3,
       9,
       {}},
      {"blanks before the digits", "min. value  :    42\r\nmax. value  : 43\r\n", true, 42, 43, {}},
      {"hexadecimal values",
       "min. value  : $10\r\nmax. value  : 0x7FFFFFFF\r\n",
       true,
       16,
       INT32_MAX,
       {}},
      {"one character before the keyword",
       "xmin. value  : 42\r\nmax. value  : 50\r\n",
       true,
       42,
       50,
       {}},
      {"Ctrl-Z before the values",
       "title\r\n\x1a"
       "min. value  : 1\r\nmax. value  : 2\r\n",
       false,
       0,
       0,
       {}},
      {"keyword at the line's end", "min. value  : \r\nmax. value  : 1\r\n", false, 0, 0,
       "'' is not a valid integer value"},
      {"blank after the digits", "min. value  : 42 \r\n", false, 0, 0,
       "'42 ' is not a valid integer value"},
      {"tab after the digits", "max. value  : 42\t\r\n", false, 0, 0,
       "'42\t' is not a valid integer value"},
      {"two characters before the keyword", "xxmin. value  : 42\r\n", false, 0, 0,
       "': 42' is not a valid integer value"},
      {"lines ended by LF alone are one line", "min. value  : 1\nmax. value  : 2\n", false, 0, 0,
       "'1\nmax. value  : 2\n' is not a valid integer value"},
      {"upper-case keyword is not one", "MIN. VALUE  : 1\r\nmax. value  : 2\r\n", false, 0, 0, {}},
  };
  TempDir dir;
  for (const HeaderCase& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir.File("h.doc"), c.bytes);
    std::int32_t min = 0;
    std::int32_t max = 0;
    if (c.error) {
      try {
        ReadValueRange(dir.File("h.doc"), min, max);
        ADD_FAILURE() << "no error";
      } catch (const ConvertError& e) {
        EXPECT_EQ(e.what(), *c.error);
      }
      continue;
    }
    EXPECT_EQ(ReadValueRange(dir.File("h.doc"), min, max), c.usable);
    if (c.usable) {
      EXPECT_EQ(min, c.min);
      EXPECT_EQ(max, c.max);
    }
  }
}

TEST(ReadValueRange, UnreadableHeadersAreIoErrors) {
  TempDir dir;
  std::int32_t min = 0;
  std::int32_t max = 0;
  EXPECT_THROW(ReadValueRange(dir.File("missing.doc"), min, max), IoError);
  ::mkdir(dir.File("folder.doc").c_str(), 0755);
  EXPECT_THROW(ReadValueRange(dir.File("folder.doc"), min, max), IoError);
}

TEST(FindHeaderFiles, TakesEveryEntryEndingInDocWhateverItsCase) {
  TempDir dir;
  for (const char* name : {"a.doc", "B.DOC", "c.Doc", ".hidden.doc", "d.docx", "e.txt", "doc",
                           "f.rdc", "G.RDC", "h.rst", "rdc"}) {
    WriteFileBytes(dir.File(name), "");
  }
  ::mkdir(dir.File("sub.doc").c_str(), 0755);
  std::vector<std::string> found = FindHeaderFiles(dir.path());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{".hidden.doc", "B.DOC", "a.doc", "c.Doc", "sub.doc"}));
  found = FindHeaderFiles(dir.path(), HeaderNames::kDocAndRdc);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{".hidden.doc", "B.DOC", "G.RDC", "a.doc", "c.Doc",
                                             "f.rdc", "sub.doc"}));
  EXPECT_TRUE(FindHeaderFiles(dir.File("no-such-folder")).empty());
}

// Headers whose names differ only in the case of ".doc" name one grid: one of them describes
// it. A grid's name is found among the entries by the same rule.
TEST(FindGrids, OneHeaderPerGridAndGridsFoundAsHeadersAre) {
  const std::vector<std::string> entries = {
      "g.DOC", "g.doc",           // ".doc" first
      "h.Doc", "h.DOC",           // then ".DOC"
      "k.dOC", "k.Doc",           // then byte order
      "T.DOC", "T.Img", "T.IMG",  // the grid in upper case
      "u.doc",                    // no grid: its name with ".img"
      "v.doc", "v.IMG", "v.img",  // the grid's own name first
      "w.DOC", "W.IMG", "notes.txt",
  };
  const FolderGrids found = FindGrids(entries);
  EXPECT_EQ(found.headers, (std::vector<std::string>{"g.doc", "h.DOC", "k.Doc", "T.DOC", "u.doc",
                                                     "v.doc", "w.DOC"}));
  EXPECT_EQ(found.grids, (std::vector<std::string>{"g.img", "h.img", "k.img", "T.IMG", "u.img",
                                                   "v.img", "w.img"}));
  ASSERT_EQ(found.left_out.size(), 3u);
  const std::pair<const char*, const char*> kLeftOut[] = {
      {"g.DOC", "g.doc"}, {"h.Doc", "h.DOC"}, {"k.dOC", "k.Doc"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(found.left_out[i].header, kLeftOut[i].first);
    EXPECT_EQ(found.left_out[i].taken, kLeftOut[i].second);
  }
  EXPECT_EQ(LeftOutText(found.left_out[0]), "'g.DOC' is left out: g.img is described by 'g.doc'");
  // The window finds no ".rdc" headers.
  EXPECT_TRUE(FindGrids({"r.rdc", "r.rst"}).headers.empty());
}

// tavrel-batch also takes the pairs GDAL's RST driver writes: NAME.rdc describes NAME.rst, by
// the same rules of case, beside the ".doc" headers of the same stems.
TEST(FindGrids, RdcHeadersDescribeRstGridsForTheCommandLine) {
  const std::vector<std::string> entries = {
      "a.rdc", "a.rst",           // the pair
      "a.doc", "a.img",           // the same stem, another grid
      "B.RDC", "B.Rst", "B.RST",  // upper case before mixed
      "c.rdc", "c.RDC",           // ".rdc" first; no grid: its name with ".rst"
      "d.rst",                    // a grid alone is no grid
  };
  const FolderGrids found = FindGrids(entries, HeaderNames::kDocAndRdc);
  EXPECT_EQ(found.headers, (std::vector<std::string>{"a.rdc", "a.doc", "B.RDC", "c.rdc"}));
  EXPECT_EQ(found.grids, (std::vector<std::string>{"a.rst", "a.img", "B.RST", "c.rst"}));
  ASSERT_EQ(found.left_out.size(), 1u);
  EXPECT_EQ(LeftOutText(found.left_out[0]), "'c.RDC' is left out: c.rst is described by 'c.rdc'");
  for (const auto& [grid, header] :
       {std::pair{"a.rst", ".rdc"}, {"B.RST", ".rdc"}, {"x.img", ".doc"}, {"y", ".doc"}}) {
    EXPECT_EQ(HeaderExtensionOf(grid), header) << grid;
  }
}

// The window finds a listed grid's header again by the rule Step 1 took it by.
TEST(DescribeGrid, TakesTheHeaderStep1Took) {
  TempDir dir;
  const auto header = [&](const std::string& name, int columns) {
    WriteFileBytes(dir.File(name), "columns : " + std::to_string(columns) + "\r\n");
  };
  header("g.DOC", 2);
  header("g.doc", 1);
  header("h.Doc", 2);
  header("h.DOC", 1);
  header("k.dOC", 2);
  header("k.Doc", 1);
  header("T.DOC", 1);
  for (const char* grid : {"g.img", "h.img", "k.img", "T.IMG"}) {
    SCOPED_TRACE(grid);
    EXPECT_EQ(DescribeGrid(dir.File(grid)).format.width, 1);
  }
  EXPECT_EQ(DescribeGrid(dir.File("none.img")).format.width, kStandardGrid.width);
}

TEST(ChangeFileExt, ReplacesTheLastExtensionOfTheName) {
  EXPECT_EQ(ChangeFileExt("a.doc", ".img"), "a.img");
  EXPECT_EQ(ChangeFileExt("B.DOC", ".img"), "B.img");
  EXPECT_EQ(ChangeFileExt("x.y.doc", ".img"), "x.y.img");
  EXPECT_EQ(ChangeFileExt("noext", ".png"), "noext.png");
  EXPECT_EQ(ChangeFileExt("dir.d/noext", ".png"), "dir.d/noext.png");
  EXPECT_EQ(ChangeFileExt(".doc", ".img"), ".img");
}

// Both programs' fold starts from the first usable header's own range: a folder whose minima
// all lie above 9999, or whose maxima all lie below -9999, keeps its true range; the window's
// is in whole values, the command line's keeps a real header's decimals too.
TEST(FoldHeaders, StartsFromTheFirstUsableHeader) {
  const struct {
    const char* name;
    std::vector<std::string> headers;  // a.doc, b.doc, ... in this order
    ValueRange range;                  // both programs' whole range
    RealRange values;                  // the command line's
  } kCases[] = {
      {"every minimum above 9999",
       {"min. value  : 20000\r\nmax. value  : 20050\r\n",
        "min. value  : 20010\r\nmax. value  : 20100\r\n"},
       {20000, 20100},
       {20000, 20100}},
      {"every maximum below -9999",
       {"min. value  : -20000\r\nmax. value  : -15000\r\n",
        "min. value  : -18000\r\nmax. value  : -12000\r\n"},
       {-20000, -12000},
       {-20000, -12000}},
      {"mixed: as it always was",
       {"min. value  : 10000\r\nmax. value  : -10000\r\n",
        "min. value  : -5\r\nmax. value  : 120\r\n"},
       {-5, 120},
       {-5, 120}},
      {"an inverted header alone is its own range",
       {"min. value  : 10000\r\nmax. value  : -10000\r\n", "min. value  : 12000\r\n"},
       {10000, -10000},
       {10000, -10000}},
      {"no usable header: the start values",
       {"min. value  : 12000\r\n", "max. value  : 3\r\n"},
       {9999, -9999},
       {9999, -9999}},
      {"real headers keep their decimals",
       {"data type : real\r\nmin. value  : 0.001\r\nmax. value  : 0.2\r\n",
        "data type : real\r\nmin. value  : 0.05\r\nmax. value  : 0.125\r\n"},
       {0, 1},
       {0.001, 0.2}},
      {"real headers far above 9999",
       {"data type : real\r\nmin. value  : 1e8\r\nmax. value  : 100000000.5\r\n"},
       {100000000, 100000001},
       {1e8, 100000000.5}},
      {"real headers beside integer ones",
       {"data type : real\r\nmin. value  : -0.0022\r\nmax. value  : 0.0040\r\n",
        "min. value  : -1\r\nmax. value  : 0\r\n"},
       {-1, 1},
       {-1, 0.004}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.headers.size(); ++i) {
      names.push_back(std::string(1, char('a' + i)) + ".doc");
      WriteFileBytes(dir.File(names.back()), c.headers[i]);
    }
    EXPECT_EQ(FoldHeaders(dir.path(), names).range, c.range);
    const std::optional<FolderScan> scan = ScanFolder(dir.path());
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->range, c.range);
    EXPECT_EQ(scan->values, c.values);
  }
}

// A real header beyond the 32-bit whole values is read by the command line as it is; the
// window, which paints whole values, refuses it saying why.
TEST(FoldHeaders, RefusesRealValuesBeyondWholeOnesSayingSo) {
  TempDir dir;
  WriteFileBytes(dir.File("a.doc"), "data type : real\r\nmin. value  : 0\r\nmax. value  : 5e9\r\n");
  const std::optional<FolderScan> scan = ScanFolder(dir.path());
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->values, (RealRange{0, 5e9}));
  try {
    FoldHeaders(dir.path(), {"a.doc"});
    ADD_FAILURE() << "no error";
  } catch (const HeaderError& e) {
    EXPECT_EQ(e.header(), "a.doc");
    EXPECT_STREQ(e.what(),
                 "the maximum 5000000000 lies beyond the whole values the window paints "
                 "(-2147483648 to 2147483647); tavrel-batch paints real grids by their values");
  }
}

TEST(FoldHeaders, NamesTheHeaderThatFailedWithItsOwnMessage) {
  TempDir dir;
  WriteFileBytes(dir.File("a.doc"), "min. value  : 1\r\nmax. value  : 2\r\n");
  WriteFileBytes(dir.File("b.doc"), "min. value  : x\r\nmax. value  : 2\r\n");
  const struct {
    std::vector<std::string> names;
    const char* header;
    const char* message;
  } kCases[] = {{{"a.doc", "b.doc"}, "b.doc", "'x' is not a valid integer value"},
                {{"a.doc", "gone.doc"}, "gone.doc", "File not found"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.header);
    try {
      FoldHeaders(dir.path(), c.names);
      ADD_FAILURE() << "no error";
    } catch (const HeaderError& e) {
      EXPECT_EQ(e.header(), c.header);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// tavrel-batch's Step 1: headers that give no range are kept with why, their grids listed;
// headers of line feeds alone are read as lines; the note names the others in the folder's
// order.
TEST(ScanFolder, KeepsUnusedHeadersWithWhyAndReadsLinesEndedByLineFeeds) {
  TempDir dir;
  WriteFileBytes(dir.File("a.doc"), "min. value  : 5\r\nmax. value  : 50\r\n");
  WriteFileBytes(dir.File("b.doc"), "Min. Value : 1\r\nmax. value  : 90\r\n");
  WriteFileBytes(dir.File("c.doc"), "min. value  : 2\nmax. value  : 70\n");
  WriteFileBytes(dir.File("d.rdc"), "data type : rgb24\r\nmin. value  : 0 0 0\r\n");
  const struct {
    bool lenient;
    ValueRange range;
    int usable;
    std::string note;
  } kCases[] = {
      {false,
       {2, 70},
       2,
       "'b.doc' has no 'min. value  : ' line ('Min. Value : 1' is spaced or cased otherwise); "
       "'d.rdc' describes a grid of data type rgb24 (a colour picture), which is not converted; "
       "--lenient-headers reads value lines of other blanks or case"},
      {true,
       {1, 90},
       3,
       "'d.rdc' describes a grid of data type rgb24 (a colour picture), which is not converted"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.lenient);
    std::optional<FolderScan> scan = ScanFolder(dir.path(), c.lenient);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->range, c.range);
    EXPECT_EQ(scan->usable, c.usable);
    std::vector<std::string> grids;
    for (const FoundGrid& grid : scan->grids) {
      grids.push_back(grid.name);
      EXPECT_EQ(grid.description.refusal.empty(), grid.name != "d.rst") << grid.name;
    }
    std::sort(grids.begin(), grids.end());
    EXPECT_EQ(grids, (std::vector<std::string>{"a.img", "b.img", "c.img", "d.rst"}));
    std::sort(scan->unused.begin(), scan->unused.end(),
              [](const UnusedHeader& x, const UnusedHeader& y) { return x.header < y.header; });
    EXPECT_EQ(UnusedHeadersText(scan->unused, c.lenient), c.note);
    EXPECT_TRUE(scan->unused.back().refused);
  }
  // The window's fold is Step 1's: the header of line feeds stops it, and it takes no ".rdc".
  EXPECT_THROW(FoldHeaders(dir.path(), {"a.doc", "b.doc", "c.doc"}), HeaderError);
  EXPECT_EQ(FoldHeaders(dir.path(), {"a.doc", "b.doc"}).range, (ValueRange{5, 50}));
}

}  // namespace
}  // namespace tavrel
