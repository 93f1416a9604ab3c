#include "gallery/gallery_text.h"

#include <gtest/gtest.h>

#include <string>

#include "gallery/gallery_page.h"

namespace tavrel {
namespace {

struct TextCase {
  const char* what;
  std::string in;
  std::string out;
};

TEST(GalleryText, HtmlTextShowsNamesAsText) {
  const TextCase cases[] = {
      {"plain", "terrain_01.img", "terrain_01.img"},
      {"markup", "<img src=x onerror=alert(1)>.img", "&lt;img src=x onerror=alert(1)&gt;.img"},
      {"quotes and ampersand", "a\"b'c&d", "a&quot;b&#39;c&amp;d"},
      {"UTF-8 kept", "h\xC3\xB6he.img", "h\xC3\xB6he.img"},
      {"a byte that is not UTF-8 as Latin-1", "a\xFF", "a\xC3\xBF"},
      {"controls replaced", "a\nb\x7F",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HtmlText(c.in), c.out);
  }
}

TEST(GalleryText, UrlSegmentNamesTheBytes) {
  const TextCase cases[] = {
      {"unreserved", "Terrain-01_a.b~c", "Terrain-01_a.b~c"},
      {"blank, slash, percent, hash, query", "a b/c%d#e?f", "a%20b%2Fc%25d%23e%3Ff"},
      {"markup", "<img src=x>", "%3Cimg%20src%3Dx%3E"},
      {"UTF-8 bytes", "\xC3\xB6", "%C3%B6"},
      {"not UTF-8", "\xFF", "%FF"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(UrlSegment(c.in), c.out);
  }
}

TEST(GalleryText, Base64OfTheStandardsVectors) {
  // RFC 4648, section 10.
  const TextCase cases[] = {{"", "", ""},
                            {"", "f", "Zg=="},
                            {"", "fo", "Zm8="},
                            {"", "foo", "Zm9v"},
                            {"", "foob", "Zm9vYg=="},
                            {"", "fooba", "Zm9vYmE="},
                            {"", "foobar", "Zm9vYmFy"},
                            {"", std::string("\0\xFF", 2), "AP8="}};
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Base64(c.in), c.out);
  }
}

TEST(GalleryPage, PageHoldsNoMarkupFromTheFolderName) {
  const std::string page = PageHtml("</title><script>alert(1)</script>");
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_NE(page.find("&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("Content-Security-Policy\" content=\"default-src 'self' file:;"),
            std::string::npos);
  ASSERT_GE(page.size(), kPageMark.size());
  EXPECT_EQ(page.substr(page.size() - kPageMark.size()), kPageMark);
}

TEST(GalleryPage, ListScriptHasEveryGridWithItsStatusAndNoMarkup) {
  GalleryFolder folder;
  folder.folder = "data/<b>";
  folder.range = ValueRange{-50, 225};
  folder.scale.decimals = 2;
  folder.grids = {{"<img src=x onerror=alert(1)>.img", GalleryStatus::kConverted, "", {}, 0},
                  {"done.img", GalleryStatus::kDone, "", ValueRange{5, 7}, 0},
                  {"bad.img", GalleryStatus::kFailed, "'x' at line 1, column 5 is not a number",
                   std::nullopt, 0}};
  std::vector<PageEntry> entries(3);
  for (std::size_t i = 0; i < 3; ++i) entries[i].grid = &folder.grids[i];
  entries[0].picture_width = 10;
  entries[0].thumbnail = "t0.png";
  entries[0].values = "v0.js";
  const std::string list =
      ListScript(folder, entries, {{"data/<b>", ""}, {"other", "../other/tavrel.html"}},
                 PageBar{{"#FF0000", "#008000"}, {}});
  for (const char c : {'<', '>', '&', '\''}) {
    SCOPED_TRACE(std::string(1, c));
    EXPECT_EQ(list.find(c), std::string::npos);
  }
  for (
      const char* part :
      {R"("folder":"data/\u003Cb\u003E")", R"("range":"-0.50 to 2.25")",
       R"("bar":["#FF0000","#008000"])", R"("url":"../other/tavrel.html")",
       R"("name":"\u003Cimg src=x onerror=alert(1)\u003E.img","status":"converted")",
       R"("png":"%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E.img.png")",
       R"("thumb":"t0.png","values":"v0.js")", R"("name":"done.img","status":"done")",
       R"("range":"5 to 7")",
       R"("name":"bad.img","status":"failed","message":"\u0027x\u0027 at line 1, column 5 is not a number")",
       R"("png":"","pw":0)"}) {
    SCOPED_TRACE(part);
    EXPECT_NE(list.find(part), std::string::npos) << list;
  }
}

// The common bar's ticks, its heading as the pictures' bar has it (the units on a line of their
// own only when the title does not hold them), the films by names made safe for a URL, and the
// units of each grid's values.
TEST(GalleryPage, ListScriptHasTheBarsHeadingTicksAndTheFolderFilms) {
  GalleryFolder folder;
  folder.folder = "data";
  folder.range = ValueRange{0, 100};
  folder.grids = {{"a.img", GalleryStatus::kConverted, "", ValueRange{0, 100}, {}}};
  folder.films = {"my film.tavrel.apng", "my film.tavrel.webm"};
  std::vector<PageEntry> entries(1);
  entries[0].grid = &folder.grids[0];
  entries[0].units = "mm";
  const PageBar bar{{"#000000", "#FFFFFF"}, {{0.25, "25"}, {0.5, "50"}}};
  struct Case {
    const char* name;
    std::string title;
    std::string units;
    std::vector<std::string> parts;  // what the list holds
    std::vector<std::string> none;   // and does not
  };
  const Case cases[] = {
      {"a title holding the units",
       "Rain (mm)",
       "mm",
       {R"x("title":"Rain (mm)")x"},
       {R"x("units":"mm","films")x"}},
      {"a title without them",
       "Rain",
       "mm",
       {R"x("title":"Rain")x", R"x("units":"mm","films")x"},
       {}},
      {"no title", "", "mm", {R"x("units":"mm","films")x"}, {R"x("title")x"}},
      {"neither", "", "", {}, {R"x("title")x", R"x("units":"mm","films")x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.title = c.title;
    folder.units = c.units;
    const std::string list = ListScript(folder, entries, {}, bar);
    std::vector<std::string> parts = c.parts;
    for (const char* always :
         {R"x("ticks":[)x", R"x({"at":0.25,"label":"25"})x", R"x({"at":0.5,"label":"50"})x",
          R"x("films":[)x", R"x({"name":"my film.tavrel.apng","url":"my%20film.tavrel.apng"})x",
          R"x({"name":"my film.tavrel.webm","url":"my%20film.tavrel.webm"})x",
          R"x("values":"","units":"mm"})x"}) {
      parts.push_back(always);
    }
    for (const std::string& part : parts)
      EXPECT_NE(list.find(part), std::string::npos) << part << list;
    for (const std::string& part : c.none)
      EXPECT_EQ(list.find(part), std::string::npos) << part << list;
  }
}

// The list script of hard names, byte for byte as pages have held it (a reference recorded
// from the hand-written list of earlier versions).
TEST(GalleryPage, ListScriptKeepsItsBytes) {
  GalleryFolder folder;
  folder.folder = "f\xe9ld \"x\"";
  folder.grids = {
      {"new\nline\xe2\x80\xa8.img", GalleryStatus::kConverted, "", ValueRange{-250, 1345}, {}},
      {"map\xf0\x9f\x97\xba.img", GalleryStatus::kDone, "note & more", std::nullopt, {}},
      {"gone\xfe.img",
       GalleryStatus::kFailed,
       "cannot read the grid: File not found",
       std::nullopt,
       {}}};
  folder.grids[0].scale.decimals = 3;
  std::vector<PageEntry> entries(3);
  for (std::size_t i = 0; i < 3; ++i) entries[i].grid = &folder.grids[i];
  entries[0] = {&folder.grids[0], "60 x 40, int16", "", 60, 40, "t0.png", "v0.js", ""};
  entries[1] = {&folder.grids[1], "", "the header does not read", 7, 5, "t1.png", "", ""};
  const std::string list = ListScript(folder, entries, {{"a\\b", ""}, {"<c>", "../c/tavrel.html"}},
                                      PageBar{{"#440254", "#FDE725"}, {}});
  EXPECT_EQ(list,
            "tavrelList({\"folder\":\"f\\u00E9ld \\u0022x\\u0022\",\"range\":null,\"bar\":["
            "\"#440254\",\"#FDE725\"],\"links\":[\n{\"name\":\"a\\u005Cb\",\"url\":\"\"},\n{"
            "\"name\":\"\\u003Cc\\u003E\",\"url\":\"../c/tavrel.html\"}],\"grids\":[\n{\"name\":"
            "\"new\\u000Aline\\u2028.img\",\"status\":\"converted\",\"message\":\"\",\"note\":"
            "\"\",\"size\":\"60 x 40, int16\",\"range\":\"-0.250 to 1.345\",\"png\":"
            "\"new%0Aline%E2%80%A8.img.png\",\"pw\":60,\"ph\":40,\"thumb\":\"t0.png\",\"values\":"
            "\"v0.js\"},\n{\"name\":\"map\\uD83D\\uDDFA.img\",\"status\":\"done\",\"message\":"
            "\"note \\u0026 more\",\"note\":\"the header does not read\",\"size\":\"\",\"range\":"
            "null,\"png\":\"map%F0%9F%97%BA.img.png\",\"pw\":7,\"ph\":5,\"thumb\":\"t1.png\","
            "\"values\":\"\"},\n{\"name\":\"gone\\u00FE.img\",\"status\":\"failed\",\"message\":"
            "\"cannot read the grid: File not found\",\"note\":\"\",\"size\":\"\",\"range\":null,"
            "\"png\":\"\",\"pw\":0,\"ph\":0,\"thumb\":\"\",\"values\":\"\"}]});\n");
}

}  // namespace
}  // namespace tavrel
