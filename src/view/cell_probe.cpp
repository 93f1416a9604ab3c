#include "view/cell_probe.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "grid/ascii_grid.h"
#include "grid/gdal_raster.h"
#include "grid/header_scan.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/locked_file.h"

namespace tavrel {

namespace {

constexpr const char* kChangedNote = "the grid changed while it was read; move the cursor again";

std::string UnreadableNote(const std::exception& error) {
  return std::string("the grid cannot be read: ") + error.what();
}

// "g.img has no header (g.doc beside it)"
std::string NoHeaderText(const std::string& grid_path) {
  return ShownFileName(grid_path) + " has no header (" +
         ShownFileName(ChangeFileExt(grid_path, ".doc")) + " beside it)";
}

// Fixed notation where it stays short, the shortest digits that give the value back either way.
template <typename Real>
std::string NumberText(Real value) {
  char text[64];
  const Real size = std::fabs(value);
  const bool fixed = size == 0 || (size >= Real(1e-6) && size < Real(1e15));
  const auto result = fixed
                          ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                          : std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace

std::string ShownFileName(const std::string& path) {
  return EscapeControls(path.substr(path.find_last_of('/') + 1));
}

std::string ValueNumberText(double value) { return NumberText(value); }

std::string ValueNumberText(float value) { return NumberText(value); }

std::string MapPositionText(const MapExtent& extent, int columns, int rows, int column, int row) {
  const double cell_x = (extent.max_x - extent.min_x) / columns;
  const double cell_y = (extent.max_y - extent.min_y) / rows;
  const double x = extent.min_x + (column + 0.5) * cell_x;
  const double y = extent.max_y - (row + 0.5) * cell_y;
  // Enough decimals that neighbouring centres differ: half the smaller cell shows.
  const double half = std::min(std::fabs(cell_x), std::fabs(cell_y)) / 2;
  int decimals = 2;
  while (decimals < 12 && half > 0 && std::pow(10.0, -decimals) > half * (1 + 1e-9)) ++decimals;
  char text[160];
  std::snprintf(text, sizeof text, "X %.*f, Y %.*f", decimals, x, decimals, y);
  return text;
}

CellProbe::CellProbe(std::string grid_path, const std::string& outputs_path)
    : path_(std::move(grid_path)),
      data_path_(path_),
      header_path_(GridHeaderPath(path_)),
      grid_time_(FileModifiedNs(path_)),
      header_time_(header_path_ ? FileModifiedNs(*header_path_) : std::nullopt) {
  if (!header_path_) {
    try {
      std::optional<GridDescription> raster = DescribeRasterGrid(path_);
      if (raster) {
        data_path_ = RasterFilePath(path_, *raster->raster);
        grid_time_ = FileModifiedNs(data_path_);
        description_ = std::move(*raster);
        layout_ = PictureLayout::Read(path_, description_, outputs_path);
        return;
      }
    } catch (const std::exception& error) {
      header_note_ = std::string("the raster does not read through GDAL: ") + error.what();
      return;
    }
    header_note_ = NoHeaderText(path_) + ": its cells cannot be read.";
    return;
  }
  try {
    description_ = ReadHeader(*header_path_).grid;
  } catch (const std::exception& error) {
    header_note_ = std::string("the grid's header does not read: ") + error.what();
    return;
  }
  layout_ = PictureLayout::Read(path_, description_, outputs_path);
}

CellProbe::CellProbe(std::string grid_path, GridDescription description,
                     const std::string& outputs_path)
    : path_(std::move(grid_path)),
      data_path_(description.raster ? RasterFilePath(path_, *description.raster) : path_),
      header_path_(description.raster ? std::nullopt : GridHeaderPath(path_)),
      grid_time_(FileModifiedNs(data_path_)),
      header_time_(header_path_ ? FileModifiedNs(*header_path_) : std::nullopt),
      description_(std::move(description)),
      layout_(PictureLayout::Read(path_, description_, outputs_path)) {}

void CellProbe::SetPicture(int width, int height, std::optional<std::int64_t> modified_ns,
                           const PicturePixel& pixel) {
  size_note_.clear();
  picture_note_.clear();
  if (!header_note_.empty()) return;
  const std::optional<std::int64_t> inputs = std::max(grid_time_, header_time_);
  if (modified_ns && inputs && *modified_ns < *inputs) {
    picture_note_ = "The picture is older than the grid or its header: convert the grid again.";
  }
  layout_.Place(width);
  switch (layout_.Fit(width, height)) {
    case PictureFit::kExact:
      if (pixel) layout_.MatchPicture(pixel);
      return;
    case PictureFit::kMargin:
      // A margin the files cannot measure: the map's place holds while the header is the one
      // the picture was made from.
      if (!(modified_ns && header_time_ && *modified_ns < *header_time_)) return;
      break;
    case PictureFit::kNone:
      break;
  }
  // The header changed since the conversion: its cells are not the picture's pixels.
  size_note_ =
      "The picture is not of the size the grid's header gives now: convert the grid again.";
}

std::string CellProbe::NoPictureNote() const {
  if (!header_path_ && !description_.raster) {
    return NoHeaderText(path_) + " and no picture: give it a header and convert its folder.";
  }
  return ShownFileName(path_) + " has no picture yet: convert its folder first.";
}

bool CellProbe::InputsChanged() const {
  if (description_.raster) return FileModifiedNs(data_path_) != grid_time_;
  const std::optional<std::string> header = GridHeaderPath(path_);
  return header != header_path_ || FileModifiedNs(path_) != grid_time_ ||
         (header ? FileModifiedNs(*header) : std::nullopt) != header_time_;
}

std::string CellProbe::TextAt(int x, int y) {
  const GridFormat& format = description_.format;
  if (!header_note_.empty()) return header_note_;
  if (!size_note_.empty()) return size_note_;
  const std::optional<std::pair<int, int>> cell = layout_.CellAt(x, y);
  if (!cell) return {};
  x = cell->first;
  y = cell->second;
  std::string text = "column " + std::to_string(x) + ", row " + std::to_string(y);
  if (description_.extent) {
    text += " | " + MapPositionText(*description_.extent, format.width, format.height, x, y);
  }
  return text + " | " + ValueText(x, y);
}

std::string CellProbe::ValueText(int column, int row) {
  try {
    if (description_.format.storage == SampleStorage::kAscii && !description_.raster) {
      return AsciiValueText(column, row);
    }
    return SourceValueText(column, row);
  } catch (const IoError& error) {
    // Opened again at the next value: the file may be whole again by then.
    rows_.reset();
    source_.reset();
    if (error.code() == kFileChanged) return kChangedNote;
    return UnreadableNote(error);
  } catch (const std::exception& error) {
    rows_.reset();
    source_.reset();
    return UnreadableNote(error);
  }
}

std::string CellProbe::SourceValueText(int column, int row) {
  if (!rows_) {
    source_ = OpenGridToRead(path_, description_);
    rows_ = source_->Rows();
  }
  const GridView view = rows_->Read(row, 1);
  source_->CheckUnchanged();
  if (std::size_t(column) >= view.sample_count()) return "no data in the file";
  const std::size_t k = std::size_t(column);
  if (view.Sample(k) == kNoSample) return "no data";
  // A 32-bit real is told with the digits of its own precision, not a double's.
  if (view.format().sample_type == SampleType::kFloat32) {
    return WithUnits(ValueNumberText(static_cast<float>(view.Value(k))));
  }
  return WithUnits(ValueNumberText(view.Value(k)));
}

std::string CellProbe::AsciiValueText(int column, int row) {
  const std::optional<std::int64_t> modified = FileModifiedNs(path_);
  const std::optional<std::uint64_t> size = FileSize(path_);
  const bool same_file =
      modified && size && *modified == ascii_row_.modified && *size == ascii_row_.size;
  if (ascii_row_.row != row || !same_file) {
    if (!same_file) row_marks_.clear();
    ascii_row_ = AsciiRow{};
    const GridFormat& format = description_.format;
    const std::size_t width = std::size_t(format.width);
    const LockedFile file = LockedFile::OpenUnlocked(path_);
    AsciiSampleReader reader(file, format);
    if (row_marks_.empty()) row_marks_.push_back(reader.Here());
    // From the last mark at or before the row, marking the rows passed on the way.
    const std::size_t mark = std::min(std::size_t(row / kMarkRows), row_marks_.size() - 1);
    reader.Seek(row_marks_[mark]);
    int at = static_cast<int>(mark) * kMarkRows;
    while (at < row && reader.Skip(width) == width) {
      ++at;
      if (at % kMarkRows == 0 && std::size_t(at / kMarkRows) == row_marks_.size()) {
        row_marks_.push_back(reader.Here());
      }
    }
    std::vector<double> values(width);
    std::size_t present = 0;
    if (at == row) present = reader.ReadValues(values.data(), values.size());
    file.CheckUnchanged();
    values.resize(present);
    ascii_row_ = AsciiRow{row, size.value_or(0), modified.value_or(0), std::move(values)};
  }
  if (std::size_t(column) >= ascii_row_.values.size()) return "no data in the file";
  const double value = ascii_row_.values[std::size_t(column)];
  return std::isnan(value) ? "no data" : WithUnits(ValueNumberText(value));
}

std::string CellProbe::WithUnits(std::string number) const {
  if (!description_.units.empty()) number += " " + description_.units;
  return number;
}

}  // namespace tavrel
