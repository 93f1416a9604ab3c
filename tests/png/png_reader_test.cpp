#include "png/png_reader.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "png/deflate_png.h"
#include "png/png_binding.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;

// A picture as a reader must give it: 8-bit RGB or RGBA rows.
struct Pixels {
  int width = 0;
  int height = 0;
  bool alpha = false;
  std::vector<std::uint8_t> bytes;  // rows of width x (3 or 4)
};

// A PNG written by the linked libpng in any colour type and depth: `rows` as the format packs
// them, with `palette` and `trans` when given.
void WriteWithLibpng(const std::string& path, int width, int height, int depth, int color_type,
                     int interlace, const std::vector<std::vector<std::uint8_t>>& rows,
                     const std::vector<png_color>& palette = {},
                     const std::vector<std::uint8_t>& trans = {},
                     const png_color_16* trans_color = nullptr) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, depth, color_type, interlace, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  if (!trans.empty() || trans_color) {
    png_set_tRNS(png, info, trans.empty() ? nullptr : trans.data(), int(trans.size()), trans_color);
  }
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  for (const auto& row : rows) pointers.push_back(const_cast<png_bytep>(row.data()));
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// A form of PNG: how it is written, and the pixels a reader must give back.
struct Form {
  const char* name;
  std::function<Pixels(const std::string& path)> write;
};

constexpr int kWidth = 37;
constexpr int kHeight = 23;

std::uint8_t Noise(int x, int y, int c) {
  return std::uint8_t((x * 73 + y * 151 + c * 29 + x * y * 7) % 251);
}

// Our own encoders' pictures: `colors` colours (few: a palette), every other pixel transparent
// in part when `alpha`.
Pixels WriteWithEncoder(const std::string& path, PngCompression mode, bool alpha, int colors,
                        bool streamed) {
  Pixels p{kWidth, kHeight, alpha, {}};
  const int channels = alpha ? 4 : 3;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int k = (x + y * kWidth) % colors;
      for (int c = 0; c < 3; ++c) p.bytes.push_back(Noise(k, k / 7, c));
      if (alpha) p.bytes.push_back(k % 2 ? 255 : std::uint8_t(k * 5));
    }
  }
  PngEncoder encoder(path, PngCreate::kNew, kWidth, kHeight, "test", alpha, mode, streamed);
  std::vector<const std::uint8_t*> rows;
  for (int y = 0; y < kHeight; ++y) rows.push_back(p.bytes.data() + y * kWidth * channels);
  encoder.WriteRows(rows.data(), kHeight);
  EXPECT_TRUE(encoder.Finish().written);
  return p;
}

// Pixels from `value(x, y, channel)` in 8 bits, and the packed rows of `depth` bits of the file.
Pixels Expected(bool alpha, const std::function<std::uint8_t(int, int, int)>& value) {
  Pixels p{kWidth, kHeight, alpha, {}};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < (alpha ? 4 : 3); ++c) p.bytes.push_back(value(x, y, c));
    }
  }
  return p;
}

std::vector<std::vector<std::uint8_t>> Rows(int bytes_per_row,
                                            const std::function<void(int, std::uint8_t*)>& fill) {
  std::vector<std::vector<std::uint8_t>> rows(kHeight, std::vector<std::uint8_t>(bytes_per_row));
  for (int y = 0; y < kHeight; ++y) fill(y, rows[y].data());
  return rows;
}

// A 16-bit sample's 8-bit value: the nearest (v / 257 is never half way).
std::uint8_t Nearest8(int v) { return std::uint8_t(std::lround(v / 257.0)); }

const Form kForms[] = {
    {"libpng's default encode, RGB",
     [](const std::string& path) {
       return WriteWithEncoder(path, PngCompression::kDefault, false, 5000, false);
     }},
    {"libpng's default encode, RGBA",
     [](const std::string& path) {
       return WriteWithEncoder(path, PngCompression::kDefault, true, 5000, false);
     }},
    {"fast, a palette",
     [](const std::string& path) {
       return WriteWithEncoder(path, PngCompression::kFast, false, 40, false);
     }},
    {"fast, a palette with transparent entries",
     [](const std::string& path) {
       return WriteWithEncoder(path, PngCompression::kFast, true, 40, false);
     }},
    {"fast, truecolour",
     [](const std::string& path) {
       return WriteWithEncoder(path, PngCompression::kFast, false, 5000, false);
     }},
    {"small, truecolour with alpha",
     [](const std::string& path) {
       return WriteWithEncoder(path, PngCompression::kSmall, true, 5000, false);
     }},
    {"fast, streamed in pieces",
     [](const std::string& path) {
       return WriteWithEncoder(path, PngCompression::kFast, true, 30, true);
     }},
    {"grey, 8 bits",
     [](const std::string& path) {
       WriteWithLibpng(path, kWidth, kHeight, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                       Rows(kWidth, [](int y, std::uint8_t* row) {
                         for (int x = 0; x < kWidth; ++x) row[x] = Noise(x, y, 0);
                       }));
       return Expected(false, [](int x, int y, int) { return Noise(x, y, 0); });
     }},
    {"grey, 2 bits",
     [](const std::string& path) {
       WriteWithLibpng(path, kWidth, kHeight, 2, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                       Rows((kWidth + 3) / 4, [](int y, std::uint8_t* row) {
                         for (int x = 0; x < kWidth; ++x) {
                           row[x / 4] |= std::uint8_t((Noise(x, y, 0) % 4) << (6 - 2 * (x % 4)));
                         }
                       }));
       return Expected(false,
                       [](int x, int y, int) { return std::uint8_t(Noise(x, y, 0) % 4 * 85); });
     }},
    {"grey, 16 bits, with a transparent grey",
     [](const std::string& path) {
       const png_color_16 key{0, 0, 0, 0, 257 * 7};
       WriteWithLibpng(path, kWidth, kHeight, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                       Rows(kWidth * 2,
                            [](int y, std::uint8_t* row) {
                              for (int x = 0; x < kWidth; ++x) {
                                const int v = x == y ? 257 * 7 : Noise(x, y, 0) * 261;
                                row[2 * x] = std::uint8_t(v >> 8);
                                row[2 * x + 1] = std::uint8_t(v);
                              }
                            }),
                       {}, {}, &key);
       return Expected(true, [](int x, int y, int c) {
         if (c == 3) return std::uint8_t(x == y ? 0 : 255);
         return Nearest8(x == y ? 257 * 7 : Noise(x, y, 0) * 261);
       });
     }},
    {"grey and alpha",
     [](const std::string& path) {
       WriteWithLibpng(path, kWidth, kHeight, 8, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE,
                       Rows(kWidth * 2, [](int y, std::uint8_t* row) {
                         for (int x = 0; x < kWidth; ++x) {
                           row[2 * x] = Noise(x, y, 0);
                           row[2 * x + 1] = Noise(x, y, 3);
                         }
                       }));
       return Expected(true, [](int x, int y, int c) { return Noise(x, y, c == 3 ? 3 : 0); });
     }},
    {"RGB, 16 bits",
     [](const std::string& path) {
       WriteWithLibpng(path, kWidth, kHeight, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                       Rows(kWidth * 6, [](int y, std::uint8_t* row) {
                         for (int x = 0; x < kWidth; ++x) {
                           for (int c = 0; c < 3; ++c) {
                             const int v = Noise(x, y, c) * 259 + c;
                             row[6 * x + 2 * c] = std::uint8_t(v >> 8);
                             row[6 * x + 2 * c + 1] = std::uint8_t(v);
                           }
                         }
                       }));
       return Expected(false,
                       [](int x, int y, int c) { return Nearest8(Noise(x, y, c) * 259 + c); });
     }},
    {"RGB with a transparent colour",
     [](const std::string& path) {
       const png_color_16 key{0, 10, 20, 30, 0};
       WriteWithLibpng(path, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                       Rows(kWidth * 3,
                            [](int y, std::uint8_t* row) {
                              for (int x = 0; x < kWidth; ++x) {
                                for (int c = 0; c < 3; ++c) {
                                  row[3 * x + c] =
                                      x == 2 * y ? std::uint8_t(10 * (c + 1)) : Noise(x, y, c) | 1;
                                }
                              }
                            }),
                       {}, {}, &key);
       return Expected(true, [](int x, int y, int c) {
         if (c == 3) return std::uint8_t(x == 2 * y ? 0 : 255);
         return x == 2 * y ? std::uint8_t(10 * (c + 1)) : std::uint8_t(Noise(x, y, c) | 1);
       });
     }},
    {"a palette of 4 bits, some entries transparent",
     [](const std::string& path) {
       std::vector<png_color> palette;
       for (int i = 0; i < 16; ++i) {
         palette.push_back({Noise(i, 1, 0), Noise(i, 1, 1), Noise(i, 1, 2)});
       }
       WriteWithLibpng(path, kWidth, kHeight, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                       Rows((kWidth + 1) / 2,
                            [](int y, std::uint8_t* row) {
                              for (int x = 0; x < kWidth; ++x) {
                                row[x / 2] |= std::uint8_t((x + y) % 16 << (x % 2 ? 0 : 4));
                              }
                            }),
                       palette, {0, 80, 160});
       return Expected(true, [](int x, int y, int c) {
         const int i = (x + y) % 16;
         if (c == 3) return std::uint8_t(i < 3 ? i * 80 : 255);
         return Noise(i, 1, c);
       });
     }},
    {"interlaced RGBA",
     [](const std::string& path) {
       WriteWithLibpng(path, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7,
                       Rows(kWidth * 4, [](int y, std::uint8_t* row) {
                         for (int x = 0; x < kWidth * 4; ++x) row[x] = Noise(x / 4, y, x % 4);
                       }));
       return Expected(true, [](int x, int y, int c) { return Noise(x, y, c); });
     }},
};

class PngReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadPngLibrary(kPngLibraryName)); }
  void TearDown() override { FreePngLibrary(); }

  // Every row of `path`, read in bands of `band` rows.
  static Pixels ReadAll(const std::string& path, int band) {
    PngReader reader(path);
    Pixels p{reader.width(), reader.height(), reader.alpha(), {}};
    p.bytes.resize(reader.row_bytes() * std::size_t(reader.height()));
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(band));
    for (int y = 0; y < reader.height(); y += band) {
      const int count = std::min(band, reader.height() - y);
      for (int r = 0; r < count; ++r) {
        rows[std::size_t(r)] = p.bytes.data() + std::size_t(y + r) * reader.row_bytes();
      }
      reader.ReadRows(rows.data(), count);
    }
    reader.Finish();
    return p;
  }
};

TEST_F(PngReaderTest, GivesEveryFormAsEightBitRgbOrRgbaInBands) {
  ASSERT_TRUE(PngApi().can_read());
  TempDir dir;
  int n = 0;
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    const std::string path = dir.File("f" + std::to_string(n++) + ".png");
    const Pixels want = form.write(path);
    for (const int band : {1, 5, kHeight}) {
      SCOPED_TRACE(band);
      const Pixels got = ReadAll(path, band);
      EXPECT_EQ(got.width, want.width);
      EXPECT_EQ(got.height, want.height);
      EXPECT_EQ(got.alpha, want.alpha);
      EXPECT_TRUE(got.bytes == want.bytes);
    }
  }
}

// A name is its bytes: one that is not UTF-8, in a folder that is not either, reads.
TEST_F(PngReaderTest, OpensANameByItsBytes) {
  TempDir dir;
  const std::string folder = dir.File("d\xe9p");
  std::filesystem::create_directory(folder);
  const std::string path = folder + "/caf\xe9.img.png";
  const Pixels want = kForms[0].write(path);
  EXPECT_TRUE(ReadAll(path, 4).bytes == want.bytes);
}

TEST_F(PngReaderTest, TellsWhyAPictureDoesNotRead) {
  TempDir dir;
  const std::string good = dir.File("good.png");
  kForms[4].write(good);
  const std::string bytes = testing::ReadFileBytes(good);
  std::string bad_crc = bytes;
  bad_crc[8 + 8 + 13] ^= 0x55;  // the header chunk's CRC
  const std::size_t idat = bytes.find("IDAT");
  ASSERT_EQ(::mkfifo(dir.File("fifo.png").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.File("folder.png"));
  struct Case {
    const char* name;
    std::string bytes;  // none: the name is left as it is
    const char* says;
  } cases[] = {
      {"missing.png", {}, "File not found"},
      {"folder.png", {}, "File access denied"},
      {"fifo.png", {}, "File access denied"},  // a path is a file: never waited on
      {"empty.png", "", "The file is empty"},
      {"text.png", "plain text, no picture at all", "Not a PNG file"},
      {"cut.png", bytes.substr(0, idat + 40), "the file ends before its picture does"},
      {"crc.png", bad_crc, "IHDR: CRC error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    if (std::string(c.name) != "missing.png" && std::string(c.name) != "folder.png" &&
        std::string(c.name) != "fifo.png") {
      testing::WriteFileBytes(path, c.bytes);
    }
    try {
      ReadAll(path, 8);
      ADD_FAILURE() << "read";
    } catch (const IoError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
  }
}

// A library without the reading entries binds for writing as before, and reading says why not.
TEST(PngReaderBinding, ALibraryWithoutReadingEntriesBindsAndRefusesToRead) {
  ASSERT_TRUE(LoadPngLibrary(std::string(STANDIN_DIR) + "/libstandin_full.so"));
  EXPECT_TRUE(PngApi().complete());
  EXPECT_FALSE(PngApi().can_read());
  EXPECT_THROW(PngReader("any.png"), IoError);
  FreePngLibrary();
}

}  // namespace
}  // namespace tavrel
