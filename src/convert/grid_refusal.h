#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "grid/grid.h"
#include "platform/errors.h"

namespace tavrel {

// The bytes of the painted picture of a grid of `format` (its raw size): 4 a pixel, one pixel a
// cell.
std::uint64_t PictureBytes(const GridFormat& format);

// The largest picture the window paints (whole, in memory); tavrel-batch paints larger ones a
// band at a time, and its plan line warns of them.
inline constexpr std::uint64_t kLargestWindowPicture = 1'000'000'000;

// A size in bytes as messages give it, to three significant digits: "1.02 GB", "1.6 GB",
// "420 MB", "12 KB", "80 bytes" (units of 1000).
std::string SizeText(std::uint64_t bytes);

// Whether a grid of `format` whose file holds only `present` of its samples is refused: fewer
// than half of them, and more than a standard grid's samples missing. A grid of no more samples
// than the standard one is never refused (its short files are painted white where they end).
bool GridFarTooShort(const GridFormat& format, std::uint64_t present);

// Throws GridRefusedError when a grid file of `file_bytes` bytes is refused by GridFarTooShort:
// for a binary grid by the samples it holds; for an ascii grid by the most numbers so many bytes
// can hold (one character and a separator each).
void CheckGridFileSize(const GridFormat& format, std::uint64_t file_bytes);

// The same for an ascii grid once read: `samples` numbers found in it.
void CheckGridSamplesRead(const GridFormat& format, std::uint64_t samples);

}  // namespace tavrel
