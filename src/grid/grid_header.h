#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "grid/grid.h"
#include "grid/value_range.h"

namespace tavrel {

// The keywords of a header's value lines, and where a value line's value text starts.
inline constexpr const char* kMinKeyword = "min. value  : ";
inline constexpr const char* kMaxKeyword = "max. value  : ";
inline constexpr std::size_t kValueTextStart = 14;  // the 15th character

// Reads one ".doc" header's value lines: a line holding kMinKeyword anywhere gives the minimum,
// one holding kMaxKeyword the maximum (tested on the line as the minimum test left it), each
// converted by StrToInt from the line's 15th character on, in file order; the last such line of
// each kind counts. Returns true (usable) when both were found. Throws IoError when the file
// cannot be opened or read, ConvertError for a value that is not an integer. The file is only
// read.
bool ReadValueRange(const std::string& path, std::int32_t& min, std::int32_t& max);

// Everything one ".doc" header says: its value range (when it has both value lines) and how
// its grid is stored and placed.
struct HeaderInfo {
  bool usable = false;
  ValueRange range;  // in whole values: a real header's minimum's floor, maximum's ceiling
  RealRange values;  // the numbers themselves, a real header's decimals kept
  GridDescription grid;
};

// Reads a header: the value lines as ReadValueRange reads them (in a header whose data type is
// real they may be any finite decimal numbers: `values` keeps them, `range` their minimum's
// floor and maximum's ceiling, held within 32 bits), and
// the lines "key : value" that describe its grid: the key is the text before the first ":",
// trimmed of blanks and tabs and compared without regard to case, the value the text after it,
// trimmed; the last of a repeated key counts and unknown keys are ignored.
//
//   columns, rows          whole numbers 1 to 1000000            (1380, 1450)
//   data type              byte, integer or real                 (integer)
//   file type              binary or ascii                       (binary)
//   byteorder, byte order  LITTLE_ENDIAN or BIG_ENDIAN           (little-endian)
//   flag value             a number: the no-data value, or "none" or NaN ("nan", "-nan"):
//                          none                                  (-9999)
//   flag def'n, flag def`n "none": the grid has no no-data value
//   min. X, max. X, min. Y, max. Y   numbers: the map extent     (none)
//   value units            what the values measure; "unspecified" is none   (none)
//
// The two spellings of the byte order are one key, and so are those of flag def'n. A number is
// a finite one as ParseDecimal reads it. A flag that is not a float32 exactly stands for the
// real samples within half a unit of its last digit, counted as at least six significant
// digits (GridFormat::no_data_slack): "-3.402823e+38" for -3.4028235e+38, as GDAL reads it. A
// header that says nothing of its grid describes the standard grid. Throws IoError
// when the file cannot be read, ConvertError for a value line that does not convert, for a grid
// line that cannot hold ("'0' is not a valid value for columns (a whole number from 1 to
// 1000000)") and for an extent whose cell size or corner no number holds (-1e308 to 1e308).
HeaderInfo ReadHeader(const std::string& path);

// A header as tavrel-batch takes it, and why it gives no value range.
struct CheckedHeader {
  HeaderInfo info;
  // Why the header gives no range, to follow its name ("has no 'min. value  : ' line"); empty
  // when usable.
  std::string why;
  // A lenient reading may find what this one did not (set when not usable).
  bool lenient_reads = false;
};

// Reads a header as ReadHeader does, and when it is not usable says why: it has no minimum or
// no maximum line (naming a line that is one but for its blanks or case). A header that
// ReadHeader finds not usable, or fails to convert, and that holds a line feed inside a line is
// read again with line feeds ending lines too (the lines of every Linux tool); with `lenient`,
// one that ReadHeader finds not usable or fails to convert is read again so and with any blanks
// and case about "min.", "value", "max." and their colon, its value text being the rest of the
// line, trimmed. A usable header is never read again, so it reads as ReadHeader reads it. A
// header of data type rgb24 (a colour picture) gives no range and its grid's description a
// refusal, its other lines unread. Throws as ReadHeader (also for what a second reading cannot
// convert).
CheckedHeader CheckHeader(const std::string& path, bool lenient);

}  // namespace tavrel
