#pragma once

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "grid/value_range.h"
#include "platform/large_buffer.h"
#include "platform/locked_file.h"

namespace tavrel {

enum class SampleType {
  kUInt8,    // unsigned 8-bit
  kInt16,    // signed 16-bit
  kFloat32,  // IEEE 754 32-bit; NaN is no data, other values count rounded (ties to even)
  kDecoded,  // samples already placed in the steps they were read for (kNoSample for no data),
             // native 32-bit: an ascii grid read
};
enum class ByteOrder { kLittleEndian, kBigEndian };
enum class SampleStorage {
  kBinary,  // samples as bytes
  kAscii,   // samples as decimal numbers separated by blanks, tabs or line ends
};

// How a grid file holds its samples: no header, `height` rows from the top down, each of
// `width` samples from left to right.
struct GridFormat {
  int width = 0;
  int height = 0;
  SampleType sample_type = SampleType::kInt16;
  ByteOrder byte_order = ByteOrder::kLittleEndian;
  std::optional<double> no_data;  // the sample that marks a cell without data, if any
  SampleStorage storage = SampleStorage::kBinary;
  // A real sample within this of `no_data` marks no data too: a flag its header wrote to fewer
  // digits than a float32 holds stands for the samples it rounds (-3.402823e+38 for the float
  // -3.4028235e+38). 0: the float32 nearest `no_data` alone.
  double no_data_slack = 0;

  std::size_t sample_bytes() const {
    return sample_type == SampleType::kUInt8 ? 1 : sample_type == SampleType::kInt16 ? 2 : 4;
  }
  std::size_t sample_count() const { return std::size_t(width) * std::size_t(height); }
  // The bytes a whole grid holds.
  std::size_t file_bytes() const { return sample_count() * sample_bytes(); }
};

constexpr int GridWidth = 1380;
constexpr int GridHeight = 1450;
constexpr std::int16_t NoDataValue = -9999;

// The format of the grids the program converts: 1380 x 1450 signed 16-bit little-endian
// samples, -9999 for no data.
inline constexpr GridFormat kStandardGrid{GridWidth,          GridHeight,
                                          SampleType::kInt16, ByteOrder::kLittleEndian,
                                          NoDataValue,        SampleStorage::kBinary};

// Where a grid lies on the map: the outer edges of its outer cells, in map units.
struct MapExtent {
  double min_x = 0;
  double max_x = 0;
  double min_y = 0;
  double max_y = 0;

  bool operator==(const MapExtent&) const = default;
};

// A grid that is a band of a raster GDAL reads (grid/gdal_raster.h), not a file of the format's
// own: which file, variable and band, and what GDAL says of it beyond a header's keys.
struct RasterInput {
  std::string file;          // the file's name in its folder (a grid of one of its bands may be
                             // named otherwise: "sst.nc.t0001")
  std::string variable;      // the subdataset's variable; empty for the file's own bands
  int band = 1;              // from 1
  int read_as = 0;           // how its samples are read (kGdalRead..., grid/gdal_module.h)
  int block_height = 1;      // the rows of the file's blocks of it, which bands are aligned with
  bool masked = false;       // a mask beyond the no-data value leaves cells out
  std::string crs;           // its coordinate reference system as WKT; empty for none
  std::string axis_mapping;  // GDAL's data axis to CRS axis mapping, "1,2"
  // A note on the grid, such as why it has no world file (a rotated geotransform).
  std::string note;
  // The band's metadata keys, and "time" as an ISO date where the band has one: a frame
  // label's {KEY}s.
  std::map<std::string, std::string> keys;
};

// All a header says of its grid.
struct GridDescription {
  GridFormat format = kStandardGrid;
  std::optional<MapExtent> extent;
  std::string units;  // what the values measure, as the header names it; empty for none
  // Why the grid is not converted (a data type no reader here decodes, such as rgb24); empty
  // for every grid that is.
  std::string refusal = {};
  // For a band of a raster GDAL reads; none for a grid of the format's own.
  std::shared_ptr<const RasterInput> raster = {};
};

// Where a painter places decoded samples, in the whole steps its colour table counts: a sample
// v in the steps of `scale`, v x 10^decimals rounded down (a float32's nearest to a decimal
// counting as that decimal) less the origin, so that a run over real values tells their
// decimals apart. Whole steps place samples as they are, a real one rounded to the nearest
// integer (ties to even), unless `by_value`. The painter chooses them (StepsFor in
// render/render_settings.h); the grid's file does not.
struct SampleSteps {
  ValueScale scale = {};
  // A real grid painted by its values (tavrel-batch): its samples placed in the steps the
  // painter chooses for the range it paints (RealPaintScale), rounded down even in whole steps;
  // an ascii grid's numbers held as float32 samples, as a binary real grid's. Only for kFloat32
  // grids.
  bool by_value = false;

  bool operator==(const SampleSteps&) const = default;
};

// What DecodeRow gives for a cell without data.
inline constexpr std::int32_t kNoSample = INT32_MIN;

// A real value as DecodeRow gives it: rounded to the nearest integer (ties to even) and kept
// within the 32-bit range above kNoSample.
std::int32_t RoundedSample(double value);

// A float32 holds a decimal such as 0.007 a little below it: a real sample `scaled` steps from
// zero is placed as if this much higher, about one float32 step of its size, but never more
// than half a step, which a float32 coarser than the steps would otherwise cross.
inline constexpr double kFloatSlack = 1.2e-7;
inline constexpr double kMostSlack = 0.5;
inline double FloatSlack(double scaled) {
  const double slack = std::abs(scaled) * kFloatSlack;
  return slack < kMostSlack ? slack : kMostSlack;
}

// A real value in `steps` as DecodeRow places a float32 sample of it, kept within the 32-bit
// range above kNoSample. REQUIRES: `value` is not NaN.
std::int32_t ScaledSample(double value, const SampleSteps& steps);

// How much of a grid its file holds: the samples present (at most the grid's) and whether the
// file goes on after the grid's last sample.
struct GridFill {
  std::size_t samples = 0;
  bool longer = false;
};

// A read-only view of a grid's samples as its file holds them, decoded in the painter's
// `steps`. A short file holds fewer samples than its format's; the bytes beyond a whole grid are
// not part of the view. The bytes must outlive the view. Any thread may read it.
class GridView {
 public:
  GridView(const GridFormat& format, const std::byte* bytes, std::size_t byte_count,
           const SampleSteps& steps = {});

  const GridFormat& format() const { return format_; }
  const SampleSteps& steps() const { return steps_; }
  // The samples' bytes, sample_count() of format().sample_bytes() each.
  const std::byte* data() const { return bytes_; }
  // How many samples the file holds, at most the format's.
  std::size_t sample_count() const { return samples_; }
  // Sample k in file order, decoded as DecodeRow decodes it. REQUIRES: k < sample_count().
  std::int32_t Sample(std::size_t k) const;
  // Sample k's value as the file holds it, not rounded nor scaled (a decoded sample as decoded,
  // back in whole units); whether it is no data is Sample's to say. REQUIRES: k < sample_count().
  double Value(std::size_t k) const;
  // Decodes the samples of row y present in the file into `out` (the format's width), a cell
  // without data as kNoSample (a real sample matches the no-data value as float32 holds it, or
  // lies within the format's no_data_slack of it), any other placed in the view's steps
  // (SampleSteps), kept within the 32-bit range above kNoSample; returns how many samples there
  // were.
  // REQUIRES: 0 <= y < height.
  int DecodeRow(int y, std::int32_t* out) const;
  // Decodes row y as DecodeRow does, then gives each sample's place in low..high counted from
  // 1, a sample outside taking the nearer end (clamp(sample, low, high) - low + 1), and a cell
  // without data as 0: indexes into a table of no data and the range's colours.
  // REQUIRES: 0 <= y < height; low <= high; high - low < INT32_MAX.
  int DecodeRowIndexes(int y, std::int32_t low, std::int32_t high, std::int32_t* out) const;
  // The least and the greatest sample that is not no data; empty when there is none.
  std::optional<ValueRange> OwnRange() const;
  // Whether any sample is no data (Sample's kNoSample).
  bool HasNoData() const;
  // The least and the greatest finite value the samples hold (Value, no data and infinities
  // left out); empty when there is none.
  std::optional<RealRange> OwnValues() const;
  // The same samples, placed in `steps`. A view of samples placed as they were read (kDecoded,
  // an ascii grid's) keeps its own steps. REQUIRES: such a view's are `steps`, but for by_value.
  GridView InSteps(const SampleSteps& steps) const;

 private:
  GridFormat format_;
  const std::byte* bytes_;
  std::size_t samples_;
  SampleSteps steps_;
};

class GridRows;  // grid/grid_source.h

// A grid's bytes, read whole from its file. Its memory is kept for the next grid read on the
// thread that lets it go: fresh pages for every grid would cost more than reading the grid.
// Move-only.
class GridData {
 public:
  // Reads at most a whole grid of `format` from `file`, its view placing samples in `steps`. An
  // ascii grid is decoded as its file streams (its view's format is then DecodedFormat's), and
  // no more of the file is read than its samples need. Throws IoError (the file changed while
  // it was read included), ConvertError for an ascii token that is not a number (naming it and
  // its line and column), and OutOfMemoryError.
  static GridData Read(const LockedFile& file, const GridFormat& format,
                       const SampleSteps& steps = {});
  // The grid of `rows` (a source's reader: every band read in order), its samples copied as
  // the reader decodes them. Throws what reading throws, and OutOfMemoryError.
  static GridData Gather(GridRows& rows, const GridFormat& format, const SampleSteps& steps);

  GridData(GridData&&) noexcept = default;
  GridData& operator=(GridData&&) noexcept = default;
  ~GridData();

  GridView view() const { return GridView(format_, bytes_.get(), size_, steps_); }
  // How much of the grid the file held.
  GridFill fill() const { return {view().sample_count(), longer_}; }

 private:
  GridData(const GridFormat& format, const SampleSteps& steps, LargeArray<std::byte> bytes,
           std::size_t capacity)
      : format_(format), steps_(steps), bytes_(std::move(bytes)), capacity_(capacity) {}
  // A grid of `format` with room for `bytes`: the memory this thread let go last, when it is
  // large enough.
  static GridData Acquire(const GridFormat& format, const SampleSteps& steps, std::size_t bytes);

  GridFormat format_;
  SampleSteps steps_;
  LargeArray<std::byte> bytes_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  bool longer_ = false;
};

}  // namespace tavrel
