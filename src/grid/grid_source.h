#pragma once

#include <memory>
#include <string>

#include "grid/grid.h"
#include "platform/locked_file.h"

namespace tavrel {

// Reads a grid's rows a band of whole rows at a time, each band's samples decoded: a view that
// places them in its source's steps. A band may come with up to `halo` rows above and below it,
// for painting that needs a cell's neighbours (rows outside the grid are left out). Rows the
// source does not hold stay out of the view. A view is valid until the reader's next read or
// its end. One thread at a time.
class GridRows {
 public:
  GridRows(int height, int band_rows, int halo)
      : height_(height), band_rows_(band_rows), halo_(halo) {}
  virtual ~GridRows() = default;
  GridRows(const GridRows&) = delete;
  GridRows& operator=(const GridRows&) = delete;

  // The rows of a band, at most: the last band may be shorter.
  int band_rows() const { return band_rows_; }

  // The view of rows first .. first + count - 1. REQUIRES: count <= band_rows(). Throws what
  // reading throws: IoError, ConvertError (an ascii grid's text that is not a number).
  GridView Read(int first, int count) { return ReadSpan(first, count); }

  // A band with its halo: the view of the rows from first - above to first + count - 1 + the
  // rows below, as many as the grid has up to the halo; `above` is the rows before `first`.
  struct Band {
    GridView view;
    int above;
  };
  Band ReadAround(int first, int count);

  // How much of the grid the source holds. REQUIRES: every band was read, in order.
  virtual GridFill Fill() = 0;

 protected:
  // The view of rows first .. first + count - 1 of the grid, the part the source holds.
  // REQUIRES: count <= band_rows() + 2 x the halo; the rows lie in the grid.
  virtual GridView ReadSpan(int first, int count) = 0;

 private:
  int height_;
  int band_rows_;
  int halo_;
};

// The rows of a band of about a million cells of a grid of `format`, for a reader that reads
// bands from a file: at least one row, at most the grid's.
int FileBandRows(const GridFormat& format);

// An opened grid as a source of its rows: the one seam between a kind of grid (a binary grid
// file, an ascii one, a grid held in memory; a further kind is one class more) and everything
// that reads samples: the painter, whole or by bands, and the range and percentile passes. Its
// readers place samples in the steps it was opened for (the painter's). Any thread may make
// readers; those of one source read at once on different threads unless `streamed()`. The
// source must outlive its readers and the views they give.
class GridSource {
 public:
  virtual ~GridSource() = default;

  // The grid's size and how its file holds samples.
  virtual const GridFormat& format() const = 0;
  // The steps its readers place samples in.
  virtual const SampleSteps& steps() const = 0;
  // A reader of the rows, with up to `halo` rows around each band. Throws OutOfMemoryError.
  virtual std::unique_ptr<GridRows> Rows(int halo = 0) const = 0;
  // Whether the rows are read as one stream (an ascii file's numbers): by one reader at a time,
  // band after band.
  virtual bool streamed() const { return false; }
  // The grid held whole in memory, for a source that holds it (it is painted whole, at once);
  // nullptr for a source read as its bands are asked for.
  virtual const GridView* held() const { return nullptr; }
  // The whole grid read into memory: through a reader, band after band (GridData::Gather),
  // unless the source reads it faster. Throws what reading throws and OutOfMemoryError.
  virtual GridData ReadWhole() const;
  // Throws IoError (kFileChanged) when the grid changed since the source was opened, so that a
  // picture is of one version of it.
  virtual void CheckUnchanged() const {}
};

// A grid held whole in memory as a source: each read a view of the held samples, the whole grid
// one band. Holds `data`; or only views `view`, whose bytes must outlive the source, and whose
// file held `fill` of the grid.
class HeldGrid : public GridSource {
 public:
  explicit HeldGrid(GridData data);
  HeldGrid(const GridView& view, const GridFill& fill);

  const GridFormat& format() const override { return view_.format(); }
  const SampleSteps& steps() const override { return view_.steps(); }
  std::unique_ptr<GridRows> Rows(int halo = 0) const override;
  const GridView* held() const override { return &view_; }

 private:
  std::optional<GridData> data_;
  GridView view_;
  GridFill fill_;
};

// A grid file as a source of its rows: read whole at once (GridData::Read), or a band at a time
// by the readers of its kind (BinaryGridFile, AsciiGridFile). Holds the file.
class GridFile : public GridSource {
 public:
  const GridFormat& format() const override { return format_; }
  const SampleSteps& steps() const override { return steps_; }
  GridData ReadWhole() const override { return GridData::Read(*file_, format_, steps_); }
  void CheckUnchanged() const override { file_->CheckUnchanged(); }

 protected:
  GridFile(std::shared_ptr<const LockedFile> file, const GridFormat& format,
           const SampleSteps& steps)
      : file_(std::move(file)), format_(format), steps_(steps) {}
  const LockedFile& file() const { return *file_; }

 private:
  std::shared_ptr<const LockedFile> file_;
  GridFormat format_;
  SampleSteps steps_;
};

// The source of the grid file `file` of `format`, binary or ascii as its storage says, placing
// samples in `steps`; it holds the file. Throws OutOfMemoryError.
std::shared_ptr<const GridSource> OpenGridFile(std::shared_ptr<const LockedFile> file,
                                               const GridFormat& format,
                                               const SampleSteps& steps = {});

// The source of the grid at `grid_path` that `description` describes, for a reader of its
// values beside conversions (the viewer, the gallery): a band of a raster GDAL reads (its
// `raster`; the GDAL module is loaded then), else its grid file, opened unlocked (OpenUnlocked:
// it never keeps a conversion out). Throws IoError, ConvertError and OutOfMemoryError.
std::shared_ptr<const GridSource> OpenGridToRead(const std::string& grid_path,
                                                 const GridDescription& description,
                                                 const SampleSteps& steps = {});

}  // namespace tavrel
