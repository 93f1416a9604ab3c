#include "film/film_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "film/apng_writer.h"
#include "outputs/png_sink.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;

// An animated PNG of `frames` 4 x 3 frames holding the comment `comment`, by the APNG writer.
std::string Apng(const std::string& path, int frames, const std::string& comment) {
  {
    ApngWriter writer(path, 4, 3, false, frames, 4, kSoftwareText, comment);
    std::vector<std::uint8_t> pixels(4 * 3 * 3);
    const std::uint8_t* rows[3] = {pixels.data(), pixels.data() + 12, pixels.data() + 24};
    for (int f = 0; f < frames; ++f) {
      for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(f * 50 + i);
      writer.AddFrame(rows);
    }
    writer.Finish();
  }
  return testing::ReadFileBytes(path);
}

std::string Be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
// An MP4 box: its 32-bit size, type and data; `wide`: the size as 1 and a 64-bit size after.
std::string Box(const char* type, const std::string& data, bool wide = false) {
  if (wide)
    return Be32(1) + type + Be32(0) + Be32(static_cast<std::uint32_t>(16 + data.size())) + data;
  return Be32(static_cast<std::uint32_t>(8 + data.size())) + type + data;
}
// A WebM's EBML header (its DocType "webm") and a segment of `data`, its size in 8 bytes.
std::string Webm(const std::string& data) {
  const std::string doc_type = std::string("\x42\x82\x84", 3) + "webm";
  std::string size = "\x01";
  for (int shift = 48; shift >= 0; shift -= 8) size += char(std::uint64_t(data.size()) >> shift);
  return std::string("\x1A\x45\xDF\xA3", 4) + char(0x80 | doc_type.size()) + doc_type +
         std::string("\x18\x53\x80\x67", 4) + size + data;
}

struct Judged {
  const char* form;
  std::string whole;   // a whole file
  std::size_t header;  // the bytes of its header alone
  std::function<bool(const FilmFile&)> is_whole;
};

// A film cut short anywhere (a copy stopped halfway, one byte short, its header alone) or with
// bytes after its end is not whole; the whole film is.
TEST(FilmFile, AFilmIsWholeOnlyWithEveryFrameAndItsEnd) {
  TempDir dir;
  const std::string apng = Apng(dir.File("made.apng"), 3, "fps 4; frames a; b; c;");
  const std::string media(40, 'm');
  const std::vector<Judged> forms = {
      {"apng", apng, 33,
       [](const FilmFile& f) { return WholeApngComment(f, 3) == "fps 4; frames a; b; c;"; }},
      {"webm", Webm(std::string(60, 'c')), 24, WebmIsWhole},
      {"mp4",
       Box("ftyp", "isom" + Be32(0x200)) + Box("moov", std::string(30, 'v')) + Box("free", "") +
           Box("mdat", media),
       16, Mp4IsWhole},
      {"mp4, 64-bit mdat",
       Box("ftyp", "isom" + Be32(0x200)) + Box("moov", "vvvv") + Box("mdat", media, true), 16,
       Mp4IsWhole},
  };
  for (const Judged& form : forms) {
    const auto judge = [&](const std::string& bytes) {
      const std::string path = dir.File("film");
      testing::WriteFileBytes(path, bytes);
      const std::optional<FilmFile> file = FilmFile::Open(path);
      return file && form.is_whole(*file);
    };
    SCOPED_TRACE(form.form);
    EXPECT_TRUE(judge(form.whole));
    const std::size_t size = form.whole.size();
    for (const std::size_t cut : {std::size_t{0}, form.header, size / 2, size - 1}) {
      SCOPED_TRACE("cut to " + std::to_string(cut) + " of " + std::to_string(size));
      EXPECT_FALSE(judge(form.whole.substr(0, cut)));
    }
    EXPECT_FALSE(judge(form.whole + '\0')) << "a byte after its end";
  }
}

// What else makes a film not what it says: another frame count, a changed byte, a size that
// is left open.
TEST(FilmFile, AFilmIsNotWholeWhenItsStructureDisagrees) {
  TempDir dir;
  const std::string apng = Apng(dir.File("made.apng"), 3, "rec");
  std::string flipped = apng;
  flipped[flipped.size() / 2] ^= 0x10;  // within a frame's data: its CRC no longer matches
  const std::string ftyp = Box("ftyp", "isom" + Be32(0x200));
  const std::string open_size = std::string("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
  std::string webm_unknown = Webm("cccc");
  webm_unknown.replace(webm_unknown.size() - 4 - 8, 8, open_size);
  struct Case {
    const char* what;
    std::string bytes;
    std::function<bool(const FilmFile&)> is_whole;
  } cases[] = {
      {"an APNG of another frame count", apng,
       [](const FilmFile& f) { return WholeApngComment(f, 2).has_value(); }},
      {"an APNG with a changed byte", flipped,
       [](const FilmFile& f) { return WholeApngComment(f, 3).has_value(); }},
      {"a WebM whose segment's size is unknown", webm_unknown, WebmIsWhole},
      {"an MP4 whose mdat runs to the end", ftyp + Box("moov", "v") + Be32(0) + "mdat" + "xx",
       Mp4IsWhole},
      {"an MP4 without its index", ftyp + Box("mdat", "xxxx"), Mp4IsWhole},
      {"an MP4 not starting with ftyp", Box("moov", "v") + ftyp + Box("mdat", "x"), Mp4IsWhole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File("film");
    testing::WriteFileBytes(path, c.bytes);
    const std::optional<FilmFile> file = FilmFile::Open(path);
    ASSERT_TRUE(file);
    EXPECT_FALSE(c.is_whole(*file));
  }
}

// Only a plain file under the film's own name is read: a link, a folder or a pipe is not (a
// pipe is not waited on).
TEST(FilmFile, OpensOnlyAPlainFile) {
  TempDir dir;
  const std::string film = dir.File("film.apng");
  Apng(film, 2, "rec");
  std::filesystem::create_symlink(film, dir.File("link.apng"));
  std::filesystem::create_directory(dir.File("folder.apng"));
  ASSERT_EQ(::mkfifo(dir.File("pipe.apng").c_str(), 0600), 0);
  EXPECT_TRUE(FilmFile::Open(film));
  for (const char* name : {"link.apng", "folder.apng", "pipe.apng", "none.apng"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(FilmFile::Open(dir.File(name)));
  }
}

}  // namespace
}  // namespace tavrel
