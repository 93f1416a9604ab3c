/*
 * Checks how a gallery's folder is judged to be Tavrel's own or another's, and how the list of its
 * files is read and written. The helpers build the list's text apart from the code under test, so
 * a format change on one side alone makes a test fail. Two of the tests are tables: for each case
 * the folder is wiped and built again, the case's `make` alters it, and `Find` gives either the
 * files found or the text of a refusal. The cases share one folder path, so that order keeps them
 * independent.
 */
#include "gallery/gallery_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <variant>

#include "gallery/gallery_assets.h"
#include "platform/output_set.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

// The list's format as written out here, hashed by Qt: the first line, "<sha256> <size>
// <name>" a file, then "end <sha256 of the lines before>".
std::string Sha256(const std::string& bytes) {
  // The digest comes out as 64 lower-case hex digits; the offset 65 in the "a size changed" case
  // counts on that length.
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}
const std::string kHead =
    "tavrel-batch --gallery: the files it wrote here, with their sizes and SHA-256\n";
// For "t0.png" and "abc" this gives the 64 digits, then " 3 t0.png" and a line feed.
std::string Listed(const std::string& name, const std::string& bytes) {
  return Sha256(bytes) + " " + std::to_string(bytes.size()) + " " + name + "\n";
}
// The hash covers the first line too, when `lines` holds it, but not the word "end".
std::string Ended(const std::string& lines) { return lines + "end " + Sha256(lines) + "\n"; }

// A pid no process has: a child that has ended and been waited for.
pid_t EndedPid() {
  const pid_t child = ::fork();
  // _exit leaves at once, so the child neither runs the test program's exit handlers nor flushes
  // its copied buffers. Until waitpid collects it, the ended child would still hold its pid.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// A staged name of this process for `final_name` in `folder`, as OutputSet makes them.
std::string StagedName(const std::string& folder, const std::string& final_name) {
  OutputSet set;
  const std::string path = set.Stage(folder + "/" + final_name);
  // Only the name is kept; the cases create the file or link under it themselves.
  return path.substr(path.find_last_of('/') + 1);
}

// `name` with its process's pid replaced by `pid`, or its machine by `host`.
std::string WithPid(std::string name, pid_t pid) {
  // The search runs from the back, so the same digits earlier in the name are left alone. `name`
  // must hold this process's pid: without it the replace throws std::out_of_range.
  const std::string own = "_" + std::to_string(::getpid()) + "_";
  return name.replace(name.rfind(own), own.size(), "_" + std::to_string(pid) + "_");
}
std::string WithHost(const std::string& name, const std::string& host) {
  // ".tavrel_" is 8 characters long, so `tag` is where the machine's name starts; it runs to the
  // next underscore, and all from there on is kept.
  const std::size_t tag = name.rfind(".tavrel_") + 8;
  return name.substr(0, tag) + host + name.substr(name.find('_', tag));
}

// A set, so comparisons don't depend on the order in which the files were found.
std::set<std::string> Names(const std::vector<GalleryFile>& files) {
  std::set<std::string> names;
  for (const GalleryFile& file : files) names.insert(file.name);
  return names;
}

// A gallery's folder as Tavrel leaves it: three files and the list naming them.
class GalleryFilesTest : public ::testing::Test {
 protected:
  // GoogleTest calls this before each test, and the first table test calls it again for each case.
  // The folder must not hold anything else by then, hence the remove_all there.
  void SetUp() override {
    std::filesystem::create_directory(assets_);
    for (const auto& [name, bytes] : kFiles) WriteFileBytes(File(name), bytes);
    std::string lines = kHead;
    for (const auto& [name, bytes] : kFiles) lines += Listed(name, bytes);
    WriteFileBytes(File(kGalleryManifest), Ended(lines));
  }
  std::string File(const std::string& name) const { return assets_ + "/" + name; }
  GalleryFilesFound Find() const { return FindOwnGalleryFiles(assets_, 2, {}); }

  // The contents matter: "abc" can change to "abd" at the same size, so that only the hash tells,
  // and v0.js covers a listed size of 0.
  const std::vector<std::pair<std::string, std::string>> kFiles = {
      {"gallery.css", "css"}, {"t0.png", "abc"}, {"v0.js", ""}};
  // Must stay declared before `assets_`, whose initialiser calls it: members are initialised in
  // the order of their declaration.
  TempDir dir_;
  const std::string assets_ = dir_.File(".tavrel-gallery");
};

TEST_F(GalleryFilesTest, TheListReadsBackAsWrittenAndNotWhenCutOrChanged) {
  const std::string text = testing::ReadFileBytes(File(kGalleryManifest));
  const std::optional<std::vector<GalleryFile>> files = ReadManifest(text);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ((*files)[1], (GalleryFile{"t0.png", 3, Sha256("abc")}));
  EXPECT_EQ(ManifestText(*files), text);
  EXPECT_EQ(RecordFile("t0.png", File("t0.png")), (GalleryFile{"t0.png", 3, Sha256("abc")}));

  // Everything up to the end line, which is what that line's hash covers.
  const std::string lines = text.substr(0, text.rfind("end "));
  // Some entries are well formed but keep an outdated end hash: "a size changed" turns the 3 after
  // 64 digits and a space into a 4. Those wrapped whole in Ended have a matching hash, so only
  // their first line, name or missing size can be what refuses them.
  const struct {
    const char* what;
    std::string text;
  } kNotLists[] = {
      {"cut short", text.substr(0, text.size() - 10)},
      {"without its end", lines},
      {"a size changed", Ended(kHead + Listed("t0.png", "abc")).replace(kHead.size() + 65, 1, "4")},
      {"a line added", lines + Listed("t7.png", "x") + text.substr(lines.size())},
      {"another first line", Ended("files\n" + Listed("t0.png", "abc"))},
      {"a name with a folder", Ended(kHead + Listed("../t0.png", "abc"))},
      {"a line without a size", Ended(kHead + Sha256("abc") + " t0.png\n")},
      {"empty", ""},
  };
  for (const auto& c : kNotLists) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(ReadManifest(c.text));
  }
}

// Whatever the folder holds that Tavrel cannot show it wrote leaves the whole folder another's,
// named; its own files, and staged files of any run, are Tavrel's.
TEST_F(GalleryFilesTest, AnyFileNotAsListedMakesTheFolderAnothers) {
  // The same bytes as the listed t0.png, so a link to it agrees in size and hash and only its
  // being a link can give it away.
  const std::string elsewhere = dir_.File("elsewhere");
  WriteFileBytes(elsewhere, "abc");
  const pid_t ended = EndedPid();
  const std::string staged = StagedName(assets_, "t1.png");
  // Kept in a variable because the table holds its c_str(), which must stay valid through the
  // loop. A plain file under such a name is accepted, so the link is what decides.
  const std::string staged_link = WithPid(staged, ended);
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* named;  // the file the refusal names; nullptr: the folder is Tavrel's
  };
  // The added t7.png and v3.js repeat the bytes of listed files: matching contents under an
  // unlisted name are not enough.
  const Case cases[] = {
      {"as written", [] {}, nullptr},
      {"a note of the user's", [&] { WriteFileBytes(File("notes.txt"), "mine"); }, "notes.txt"},
      {"a picture under a name Tavrel uses", [&] { WriteFileBytes(File("t7.png"), "abc"); },
       "t7.png"},
      {"a script under a name Tavrel uses", [&] { WriteFileBytes(File("v3.js"), ""); }, "v3.js"},
      {"a listed file changed, same size", [&] { WriteFileBytes(File("t0.png"), "abd"); },
       "t0.png"},
      {"a listed file grown", [&] { WriteFileBytes(File("v0.js"), "x"); }, "v0.js"},
      {"a listed name now a link",
       [&] {
         // The name has to be free first, as create_symlink fails on an existing one.
         std::filesystem::remove(File("t0.png"));
         std::filesystem::create_symlink(elsewhere, File("t0.png"));
       },
       "t0.png"},
      {"a folder", [&] { std::filesystem::create_directory(File("t1.png")); }, "t1.png"},
      {"a pipe", [&] { ::mkfifo(File("list.js").c_str(), 0600); }, "list.js"},
      {"the list changed", [&] { WriteFileBytes(File(kGalleryManifest), "mine\n"); },
       kGalleryManifest},
      {"a listed file gone", [&] { std::filesystem::remove(File("v0.js")); }, nullptr},
      {"a staged file of this run", [&] { WriteFileBytes(File(staged), "half"); }, nullptr},
      {"a staged file of an ended run",
       [&] { WriteFileBytes(File(WithPid(staged, ended)), "half"); }, nullptr},
      {"a staged file of another machine",
       [&] { WriteFileBytes(File(WithHost(staged, "other-host")), "half"); }, nullptr},
      {"a link under a staged name",
       [&] { std::filesystem::create_symlink(elsewhere, File(staged_link)); }, staged_link.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(assets_);
    SetUp();
    c.make();
    const GalleryFilesFound found = Find();
    if (c.named == nullptr) {
      // The message is evaluated only on failure, when the result holds the refusal's text;
      // otherwise std::get would throw.
      ASSERT_TRUE(std::holds_alternative<std::vector<GalleryFile>>(found))
          << std::get<std::string>(found);
      std::set<std::string> want = {"gallery.css", "t0.png", "v0.js"};
      // A listed file that is gone is no ground for refusal, but it is not among the files found
      // either. Staged files are likewise accepted without being reported, so `want` doesn't name
      // them.
      if (!std::filesystem::exists(File("v0.js"))) want.erase("v0.js");
      EXPECT_EQ(Names(std::get<std::vector<GalleryFile>>(found)), want);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(found));
      EXPECT_EQ(std::get<std::string>(found), "'" + assets_ +
                                                  "' holds files Tavrel did not write, such as '" +
                                                  c.named + "'; it is left as it is");
    }
  }
}

// Without a list: no folder, a folder of staged files only, a file in its place, and a folder
// written before lists were kept, whose script's mark and list script say what is Tavrel's.
TEST_F(GalleryFilesTest, FoldersWithoutAListAreTavrelsOnlyAsTheirPageTellsOrWhenEmpty) {
  // Names t0.png and v0.js, but not gallery.css, which the earlier page's case expects to be found
  // all the same.
  const std::string list =
      "tavrelList({\"grids\":[\n{\"name\":\"a.img\",\"thumb\":\"t0.png\","
      "\"values\":\"v0.js\"}]});\n";
  const std::string script = "tavrel();\n" + std::string(kScriptMark);
  struct Case {
    const char* what;
    std::function<void()> make;
    // The names expected to be found, or the whole text of the refusal.
    std::variant<std::set<std::string>, std::string> want;
  };
  const Case cases[] = {
      {"no folder", [&] { std::filesystem::remove_all(assets_); }, std::set<std::string>{}},
      {"a file in its place",
       [&] {
         // The folder must go first, since a file can't be written at a path that is a folder.
         std::filesystem::remove_all(assets_);
         WriteFileBytes(assets_, "x");
       },
       "'" + assets_ + "' is not a folder Tavrel made; it is left as it is"},
      {"staged files only", [&] { WriteFileBytes(File(StagedName(assets_, "t0.png")), "half"); },
       std::set<std::string>{}},
      {"an earlier page",
       [&] {
         WriteFileBytes(File("gallery.js"), script);
         WriteFileBytes(File("list.js"), list);
       },
       std::set<std::string>{"gallery.css", "gallery.js", "list.js", "t0.png", "v0.js"}},
      {"an earlier page and a picture it does not name",
       [&] {
         WriteFileBytes(File("gallery.js"), script);
         WriteFileBytes(File("list.js"), list);
         WriteFileBytes(File("t1.png"), "abc");
       },
       "'" + assets_ + "' holds files Tavrel did not write, such as 't1.png'; it is left as it is"},
      {"an earlier page whose list script is cut short",
       [&] {
         WriteFileBytes(File("gallery.js"), script);
         // Drops the 6 closing characters after "v0.js" and its quote. Both names can still be
         // read in what is left, yet a cut list vouches for neither.
         WriteFileBytes(File("list.js"), list.substr(0, list.size() - 6));
       },
       "'" + assets_ + "' holds files Tavrel did not write, such as 't0.png'; it is left as it is"},
      {"an earlier page whose list script names a file outside its folder",
       [&] {
         WriteFileBytes(File("gallery.js"), script);
         WriteFileBytes(
             File("list.js"),
             "tavrelList({\"grids\":[\n{\"thumb\":\"../t0.png\",\"values\":\"v0.js\"}]});\n");
       },
       "'" + assets_ + "' holds files Tavrel did not write, such as 't0.png'; it is left as it is"},
      {"a script without the mark",
       [&] {
         // The list script is intact here, so the missing mark alone makes even gallery.css
         // another's.
         WriteFileBytes(File("gallery.js"), "tavrel();\n");
         WriteFileBytes(File("list.js"), list);
       },
       "'" + assets_ +
           "' holds files Tavrel did not write, such as 'gallery.css'; it is left as "
           "it is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This also removes the list that SetUp wrote before the test; SetUp is not called again, so
    // no case here has one.
    std::filesystem::remove_all(assets_);
    std::filesystem::create_directory(assets_);
    // The label doubles as a switch: if it is reworded in the table alone, that case gets the
    // three files as well. Wrapping it in std::string compares the text rather than the pointers.
    if (std::string(c.what) != "staged files only") {
      for (const auto& [name, bytes] : kFiles) WriteFileBytes(File(name), bytes);
    }
    c.make();
    const GalleryFilesFound found = Find();
    // get_if gives null when the case expects a refusal, which leads to the other branch.
    if (const auto* names = std::get_if<std::set<std::string>>(&c.want)) {
      ASSERT_TRUE(std::holds_alternative<std::vector<GalleryFile>>(found))
          << std::get<std::string>(found);
      EXPECT_EQ(Names(std::get<std::vector<GalleryFile>>(found)), *names);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(found));
      EXPECT_EQ(std::get<std::string>(found), std::get<std::string>(c.want));
    }
  }
}

}  // namespace
}  // namespace tavrel
