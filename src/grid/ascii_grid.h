#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "grid/grid.h"
#include "grid/grid_source.h"
#include "platform/locked_file.h"

namespace tavrel {

// A decimal number as grids and headers write them: what std::from_chars reads as a double
// (digits, a point, an exponent, "inf", "nan"), after an optional "-" or "+". A value beyond the
// double range is the infinity of its sign, one below it a zero. Empty for anything else.
std::optional<double> ParseDecimal(std::string_view text);

// The format of an ascii grid's samples once read for `steps`: native words placed in them,
// rows as the grid's; for a real grid painted by its values (SampleSteps::by_value), native
// float32 samples, no data among them NaN.
GridFormat DecodedFormat(const GridFormat& format, const SampleSteps& steps);

// Reads the samples of an ascii grid (decimal numbers separated by blanks, tabs and line ends)
// as its file streams, a chunk at a time, so that memory stays bounded whatever the file's size
// and only as much of the file is read as the samples asked for. A line ends at CR, LF or CR LF.
// Each number becomes a sample placed in `steps` as DecodeRow gives it: NaN and the no-data
// value (as a double) are kNoSample, others are rounded as real samples are, or, in steps of
// decimals, taken in them and rounded down (a number written with no more decimals than that
// keeps its exact value: its digits place it, where its double might fall below); for a real
// grid painted by its values, each is its float32's bits (NaN for no data), as DecodedFormat
// says. The file must outlive the
// reader; its bytes are not checked against changes (call CheckUnchanged once done), except
// that a number that does not read is first checked so. One thread at a time.
class AsciiSampleReader {
 public:
  AsciiSampleReader(const LockedFile& file, const GridFormat& format,
                    const SampleSteps& steps = {});
  AsciiSampleReader(const AsciiSampleReader&) = delete;
  AsciiSampleReader& operator=(const AsciiSampleReader&) = delete;

  // Decodes the next samples, at most `count`, into `out`; returns how many the file held.
  // Throws ConvertError for a text that is not a number ("'x' at line 2, column 3 is not a
  // number"), IoError for a read that fails or a file that changed.
  std::size_t Read(std::int32_t* out, std::size_t count);
  // As Read, but each number's value as written, not rounded; NaN for a cell without data.
  std::size_t ReadValues(double* out, std::size_t count);
  // Passes over the next samples, at most `count`, without converting them; returns how many.
  // Throws IoError.
  std::size_t Skip(std::size_t count);
  // Whether any text follows the samples taken so far (read or skipped). Throws IoError.
  bool MoreText();
  // Where the reader stands between two samples: a place to come back to.
  struct Mark {
    std::uint64_t offset = 0;  // of the next unread byte
    std::uint64_t line = 1;
    std::uint64_t line_start = 0;
    bool after_cr = false;
    std::size_t position = 0;
  };
  Mark Here() const;
  // Goes on from `mark`, taken on this file or on another reader of it while it was as it is.
  void Seek(const Mark& mark);
  // Back to the file's first sample.
  void Rewind() { Seek(Mark{}); }
  // How many samples were taken so far.
  std::size_t position() const { return position_; }

 private:
  // The next number's text, contiguous in the buffer, and its offset in the file; false at the
  // end of the file.
  bool NextToken(std::string_view& token, std::uint64_t& offset);
  // Skips blanks, counting line ends; false at the end of the file.
  bool SkipBlanks();
  // Keeps the unread bytes and reads more after them; false when nothing more could be read.
  bool Fill();
  [[noreturn]] void NotANumber(std::string_view token, std::uint64_t offset) const;

  const LockedFile& file_;
  std::optional<double> no_data_;
  ValueScale scale_;  // the steps numbers are placed in
  bool floats_;       // numbers held as float32
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // the unread bytes of the buffer: begin_ .. end_
  std::size_t end_ = 0;
  std::uint64_t buffer_offset_ = 0;  // the file offset of buffer_[0]
  std::uint64_t line_ = 1;
  std::uint64_t line_start_ = 0;  // the file offset of the current line's first byte
  bool after_cr_ = false;         // the last byte passed was a CR: a LF now ends no new line
  std::size_t position_ = 0;
};

// An ascii grid file as a source of its rows, its numbers decoded as the file streams: read
// whole at once, or a band of about a million cells at a time, in order (streamed): the rows a
// band shares with the last one read are kept from it, and a band starting before those starts
// the file over.
class AsciiGridFile : public GridFile {
 public:
  AsciiGridFile(std::shared_ptr<const LockedFile> file, const GridFormat& format,
                const SampleSteps& steps)
      : GridFile(std::move(file), format, steps) {}

  std::unique_ptr<GridRows> Rows(int halo = 0) const override;
  bool streamed() const override { return true; }
};

}  // namespace tavrel
