#include "png/parallel_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {
namespace {

// `rows` rows of `row_bytes` bytes: runs of a repeated byte (found again by deflate) between
// bytes of a simple generator (left as literals), different in every row.
std::vector<std::uint8_t> Rows(int rows, std::size_t row_bytes) {
  std::vector<std::uint8_t> bytes(std::size_t(rows) * row_bytes);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = (i / 40) % 3 == 0 ? static_cast<std::uint8_t>(state >> 24)
                                 : static_cast<std::uint8_t>(i / 40);
  }
  return bytes;
}

// The stream inflated by zlib's own decoder, which checks the header and the Adler-32; empty
// when it is not one whole valid zlib stream with nothing after it.
std::optional<std::vector<std::uint8_t>> Inflate(const std::vector<std::uint8_t>& stream,
                                                 std::size_t expected_size) {
  std::vector<std::uint8_t> out(expected_size + 1);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = const_cast<std::uint8_t*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  // Erased rather than resized: GCC 12 sees a resize that could grow and warns.
  const std::size_t produced = out.size() - z.avail_out;
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(produced), out.end());
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

// The rows written a row at a time, deflated in pieces of `piece_bytes` on a share of `jobs`
// jobs (none for 0), as the stream and the sizes `out` was given.
struct Deflated {
  std::vector<std::uint8_t> stream;
  std::vector<std::size_t> calls;
};
Deflated Deflate(const std::vector<std::uint8_t>& rows, std::size_t row_bytes, int level,
                 std::size_t piece_bytes, int jobs) {
  std::unique_ptr<JobShare> share;
  if (jobs > 0) share = std::make_unique<JobShare>(jobs, 1);
  Deflated deflated;
  {
    ParallelDeflate deflate(
        level, share.get(),
        [&](const std::uint8_t* data, std::size_t size) {
          deflated.stream.insert(deflated.stream.end(), data, data + size);
          deflated.calls.push_back(size);
        },
        piece_bytes);
    for (std::size_t at = 0; at < rows.size(); at += row_bytes) {
      deflate.Write(rows.data() + at, row_bytes);
    }
    deflate.Finish();
  }
  return deflated;
}

TEST(ParallelDeflate, InflatesToTheBytesWrittenAcrossPieceBoundaries) {
  struct Case {
    const char* name;
    int rows;
    std::size_t row_bytes;
    std::size_t piece_bytes;
    int level;
    std::size_t pieces;  // out is called once a piece: the last one's bytes included
  };
  const Case cases[] = {
      // Every row fills a piece, so the last piece holds nothing but the final block.
      {"pieces of one row, empty last piece", 7, 301, 301, 2, 8},
      {"pieces of four rows, empty last piece", 12, 1000, 4000, 6, 4},
      {"pieces end with the row that fills them, a short last piece", 10, 1000, 3500, 2, 3},
      {"one piece", 5, 777, std::size_t{1} << 20, 2, 1},
      {"no bytes", 0, 100, 100, 2, 1},
      {"more pieces than the ring holds", 400, 3001, 20000, 2, 58},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> rows = Rows(c.rows, c.row_bytes);
    std::optional<Deflated> alone;
    for (const int jobs : {0, 2, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
      const Deflated deflated = Deflate(rows, c.row_bytes, c.level, c.piece_bytes, jobs);
      EXPECT_EQ(deflated.calls.size(), c.pieces);
      const std::optional<std::vector<std::uint8_t>> inflated =
          Inflate(deflated.stream, rows.size());
      ASSERT_TRUE(inflated.has_value());
      EXPECT_TRUE(*inflated == rows);
      // The stream does not depend on the jobs that deflated it.
      if (!alone) alone = deflated;
      EXPECT_TRUE(deflated.stream == alone->stream);
    }
  }
}

TEST(ParallelDeflate, TheStreamHoldsEachPieceAsPrepareLeftIt) {
  // Bytes written in place (Extend) and prepared per piece: each byte complemented.
  const std::vector<std::uint8_t> rows = Rows(50, 999);
  std::vector<std::uint8_t> expected = rows;
  for (std::uint8_t& byte : expected) byte = static_cast<std::uint8_t>(~byte);
  for (const int jobs : {0, 2}) {
    SCOPED_TRACE(jobs);
    std::unique_ptr<JobShare> share;
    if (jobs > 0) share = std::make_unique<JobShare>(jobs, 1);
    std::vector<std::uint8_t> stream;
    {
      ParallelDeflate deflate(
          2, share.get(),
          [&](const std::uint8_t* data, std::size_t size) {
            stream.insert(stream.end(), data, data + size);
          },
          5000,
          [](std::uint8_t* data, std::size_t size) {
            for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(~data[i]);
          });
      for (std::size_t at = 0; at < rows.size(); at += 999) {
        std::copy_n(rows.data() + at, 999, deflate.Extend(999));
      }
      deflate.Finish();
    }
    const std::optional<std::vector<std::uint8_t>> inflated = Inflate(stream, rows.size());
    ASSERT_TRUE(inflated.has_value());
    EXPECT_TRUE(*inflated == expected);
  }
}

TEST(ParallelDeflate, APrepareThatLeavesFewerBytesIsCutInPiecesOfItsBytes) {
  // Rows of 999 bytes written, of which prepare keeps the first 600 of each, packed: pieces of
  // 5000 prepared bytes are cut after 9 rows (not 6, as 5000 written bytes would be).
  constexpr std::size_t kWritten = 999;
  constexpr std::size_t kKept = 600;
  const std::vector<std::uint8_t> rows = Rows(50, kWritten);
  std::vector<std::uint8_t> expected;
  for (std::size_t at = 0; at < rows.size(); at += kWritten) {
    expected.insert(expected.end(), rows.begin() + at, rows.begin() + at + kKept);
  }
  std::optional<std::vector<std::uint8_t>> alone;
  for (const int jobs : {0, 2, 3}) {
    SCOPED_TRACE(jobs);
    std::unique_ptr<JobShare> share;
    if (jobs > 0) share = std::make_unique<JobShare>(jobs, 1);
    std::vector<std::uint8_t> stream;
    std::size_t calls = 0;
    {
      ParallelDeflate deflate(
          2, share.get(),
          [&](const std::uint8_t* data, std::size_t size) {
            stream.insert(stream.end(), data, data + size);
            ++calls;
          },
          5000,
          [](std::uint8_t* data, std::size_t size) {
            for (std::size_t row = 0; row < size / kWritten; ++row) {
              std::memmove(data + row * kKept, data + row * kWritten, kKept);
            }
          },
          ParallelDeflate::Units{kWritten, kKept});
      for (std::size_t at = 0; at < rows.size(); at += kWritten) {
        std::copy_n(rows.data() + at, kWritten, deflate.Extend(kWritten));
      }
      deflate.Finish();
    }
    EXPECT_EQ(calls, 6u);  // five pieces of 9 rows and the last of 5
    const std::optional<std::vector<std::uint8_t>> inflated = Inflate(stream, expected.size());
    ASSERT_TRUE(inflated.has_value());
    EXPECT_TRUE(*inflated == expected);
    if (!alone) alone = stream;
    EXPECT_TRUE(stream == *alone);
  }
}

TEST(ParallelDeflate, TheHeaderIsZlibsForTheLevel) {
  // zlib's own one-piece stream of the same bytes starts with the same two bytes.
  const std::vector<std::uint8_t> rows = Rows(3, 500);
  for (const int level : {1, 2, 6, 9}) {
    SCOPED_TRACE(level);
    std::vector<std::uint8_t> reference(compressBound(rows.size()));
    uLongf size = reference.size();
    ASSERT_EQ(compress2(reference.data(), &size, rows.data(), rows.size(), level), Z_OK);
    const Deflated deflated = Deflate(rows, 500, level, 1 << 20, 0);
    ASSERT_GE(deflated.stream.size(), 2u);
    EXPECT_EQ(deflated.stream[0], reference[0]);
    EXPECT_EQ(deflated.stream[1], reference[1]);
  }
}

}  // namespace
}  // namespace tavrel
