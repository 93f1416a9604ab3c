#pragma once

#include <optional>
#include <vector>

#include "grid/ascii_grid.h"
#include "grid/grid.h"
#include "platform/large_buffer.h"
#include "platform/locked_file.h"

namespace tavrel {

// Reads a grid file a band of whole rows at a time, for grids too large to hold whole, each band
// with up to `halo` rows above and below it when a band's painting needs its neighbours (rows
// outside the grid are left out). Rows the file does not hold stay out of the view. An ascii
// grid's numbers are decoded as the file streams: its bands are read in order, the rows a band
// shares with the last one read are kept from it, and a band starting before those starts the
// file over. Holds `file` by reference. One thread at a time.
class BandReader {
 public:
  // Bands of about a million cells.
  BandReader(const LockedFile& file, const GridFormat& format, int halo = 0);

  // The rows of a band, at most: the last band may be shorter.
  int band_rows() const { return rows_; }

  // The view of rows first .. first + count - 1. REQUIRES: count <= band_rows().
  GridView Read(int first, int count);

  // A band with its halo: the view of the rows from first - above to first + count - 1 + the
  // rows below, as many as the grid has up to the halo; `above` is the rows before `first`.
  struct Band {
    GridView view;
    int above;
  };
  Band ReadAround(int first, int count);

  // How much of the grid the file holds. REQUIRES: every band was read, in order.
  GridFill Fill();

 private:
  GridView ReadRows(int first, int count);
  GridView ReadAscii(int first, int count);

  const LockedFile& file_;
  GridFormat format_;
  int rows_;
  int halo_;
  LargeArray<std::byte> bytes_;             // a binary grid's band
  std::optional<AsciiSampleReader> ascii_;  // an ascii grid's
  std::vector<std::int32_t> samples_;       // and its band, decoded:
  std::size_t held_first_ = 0;              // the samples from this one on,
  std::size_t held_ = 0;                    // this many of them
};

}  // namespace tavrel
