#include "convert/grid_refusal.h"

#include <cstdio>

#include "draw/bitmap.h"
#include "platform/format.h"

namespace tavrel {

std::uint64_t PictureBytes(const GridFormat& format) {
  return std::uint64_t(format.sample_count()) * sizeof(Pixel);
}

std::string SizeText(std::uint64_t bytes) {
  const struct {
    double unit;
    const char* name;
  } kUnits[] = {{1e9, "GB"}, {1e6, "MB"}, {1e3, "KB"}};
  for (const auto& unit : kUnits) {
    const double value = static_cast<double>(bytes) / unit.unit;
    if (value < 1) continue;
    // Three significant digits, without trailing zeros: "1.02 GB", "1.6 GB", "1 GB", "420 MB".
    char number[48];
    std::snprintf(number, sizeof number,
                  value < 10    ? "%.2f"
                  : value < 100 ? "%.1f"
                                : "%.0f",
                  value);
    std::string text = number;
    if (text.find('.') != text.npos) {
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
    }
    return text + " " + unit.name;
  }
  return std::to_string(bytes) + " bytes";
}

bool GridFarTooShort(const GridFormat& format, std::uint64_t present) {
  const std::uint64_t whole = format.sample_count();
  return present < whole && present < whole - present &&
         whole - present > kStandardGrid.sample_count();
}

namespace {

// "the 1000000 x 1000000 samples its header describes"
std::string DescribedSamples(const GridFormat& format) {
  return Format("the %d x %d samples its header describes", {format.width, format.height});
}

}  // namespace

void CheckGridFileSize(const GridFormat& format, std::uint64_t file_bytes) {
  if (format.storage == SampleStorage::kAscii) {
    // Every number but the last takes a character and a separator.
    const std::uint64_t most = file_bytes / 2 + file_bytes % 2;
    if (GridFarTooShort(format, most)) {
      throw GridRefusedError("the grid file holds " + std::to_string(file_bytes) +
                             " bytes, room for at most " + std::to_string(most) +
                             " numbers: fewer than half of " + DescribedSamples(format));
    }
    return;
  }
  if (GridFarTooShort(format, file_bytes / format.sample_bytes())) {
    throw GridRefusedError("the grid file holds " + std::to_string(file_bytes) +
                           " bytes, fewer than half of the " + std::to_string(format.file_bytes()) +
                           " bytes of " + DescribedSamples(format));
  }
}

void CheckGridSamplesRead(const GridFormat& format, std::uint64_t samples) {
  if (GridFarTooShort(format, samples)) {
    throw GridRefusedError("the grid file holds " + std::to_string(samples) +
                           " numbers, fewer than half of " + DescribedSamples(format));
  }
}

}  // namespace tavrel
