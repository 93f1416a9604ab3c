#include "grid/gdal_raster.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <utility>

#include "grid/gdal_module.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/large_buffer.h"
#include "platform/path.h"
#include "platform/program_part.h"

namespace tavrel {

namespace {

// The GDAL module, loaded once and left loaded to the end: GDAL keeps its drivers and block
// cache until then.
ProgramPart<GdalModuleApi>& Part() {
  static auto* const part = new ProgramPart<GdalModuleApi>(  // never freed
      "tavrel-gdal.so", "tavrel_gdal_start", kGdalModuleVersion, "Tavrel's GDAL module",
      "rasters of GDAL's formats need the GDAL module");
  return *part;
}

const GdalModuleApi& Api() { return Part().Get(); }

void Append(void* context, const char* text, std::size_t size) {
  static_cast<std::string*>(context)->append(text, size);
}

// The name GDAL is given for `path`: a relative one starts with "./", so that no prefix of it
// ("NETCDF:", "http:") is read as a driver's or a protocol's.
std::string GdalName(const std::string& path) { return path.starts_with('/') ? path : "./" + path; }

// An opened raster: closed when the owner goes.
class Raster {
 public:
  Raster(const std::string& path, const std::string& variable) : api_(Api()) {
    if (const std::optional<std::string> refused = RefusedRasterPath(path)) {
      throw ConvertError(*refused);
    }
    std::string why;
    raster_ = api_.open(GdalName(path).c_str(), variable.c_str(), Append, &why);
    if (!raster_) throw ConvertError("GDAL cannot open " + Quoted(path) + ": " + why);
  }
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;
  ~Raster() { api_.close(raster_); }

  const GdalModuleApi& api() const { return api_; }
  GdalRaster* get() const { return raster_; }

  std::string Text(int band, int which) const {
    std::string text;
    api_.text(raster_, band, which, Append, &text);
    return text;
  }

 private:
  const GdalModuleApi& api_;
  GdalRaster* raster_ = nullptr;
};

// "KEY=VALUE" lines as keys and values.
std::map<std::string, std::string> KeysOf(const std::string& lines) {
  std::map<std::string, std::string> keys;
  std::size_t at = 0;
  while (at < lines.size()) {
    const std::size_t end = std::min(lines.find('\n', at), lines.size());
    const std::string line = lines.substr(at, end - at);
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos && eq > 0) keys.emplace(line.substr(0, eq), line.substr(eq + 1));
    at = end + 1;
  }
  return keys;
}

// A band's keys for frame labels: its metadata, and "time" from its NetCDF time coordinate in
// its variable's CF units.
std::map<std::string, std::string> LabelKeys(const Raster& raster, int band) {
  std::map<std::string, std::string> keys = KeysOf(raster.Text(band, kGdalTextBandMetadata));
  const std::map<std::string, std::string> dataset = KeysOf(raster.Text(band, kGdalTextMetadata));
  const auto time = keys.find("NETCDF_DIM_time");
  if (time != keys.end() && !keys.contains("time")) {
    const auto units = dataset.find("time#units");
    const auto calendar = dataset.find("time#calendar");
    const bool standard = calendar == dataset.end() || calendar->second == "standard" ||
                          calendar->second == "gregorian" ||
                          calendar->second == "proleptic_gregorian";
    std::optional<std::string> date;
    if (units != dataset.end() && standard) {
      char* end = nullptr;
      const double value = std::strtod(time->second.c_str(), &end);
      if (end && *end == '\0') date = CfTimeText(value, units->second);
    }
    keys["time"] = date.value_or(time->second);
  }
  return keys;
}

std::optional<MapExtent> ExtentOf(const GdalBandInfo& info, std::string& note) {
  if (!info.has_transform) return std::nullopt;
  const double* t = info.transform;
  if (t[2] != 0 || t[4] != 0) {
    note = "its geotransform is rotated or sheared: no world file places its picture";
    return std::nullopt;
  }
  if (t[1] <= 0 || t[5] >= 0) {
    note = "its geotransform is not north up: no world file places its picture";
    return std::nullopt;
  }
  return MapExtent{t[0], t[0] + t[1] * info.width, t[3] + t[5] * info.height, t[3]};
}

// How the grid's format holds a band of `info` as its readers give it.
GridFormat FormatOf(const GdalBandInfo& info) {
  GridFormat format;
  format.width = info.width;
  format.height = info.height;
  format.byte_order =
      std::endian::native == std::endian::little ? ByteOrder::kLittleEndian : ByteOrder::kBigEndian;
  format.storage = SampleStorage::kBinary;
  switch (info.read_as) {
    case kGdalReadBytes:
      format.sample_type = SampleType::kUInt8;
      break;
    case kGdalReadShorts:
      format.sample_type = SampleType::kInt16;
      break;
    case kGdalReadWords:
      format.sample_type = SampleType::kDecoded;  // placed in the steps as they are read
      break;
    default:
      format.sample_type = SampleType::kFloat32;
      break;
  }
  if (info.has_no_data && !std::isnan(info.no_data)) format.no_data = info.no_data;
  return format;
}

std::string BandName(const std::string& name, int band, int bands) {
  const int digits = std::max(4, static_cast<int>(std::to_string(bands).size()));
  char number[32];
  std::snprintf(number, sizeof number, ".t%0*d", digits, band);
  return name + number;
}

}  // namespace

std::optional<std::string> RefusedRasterPath(const std::string& path) {
  const auto connection = [&path] {
    if (path.starts_with("/vsi")) return true;
    const std::size_t colon = path.find(':');
    return colon != std::string::npos && colon > 0 && path.find('/') > colon;
  };
  if (path.starts_with("/vsi")) {
    return Quoted(path) + " names one of GDAL's virtual file systems: give a file";
  }
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::regular) return std::nullopt;
  if (connection()) {
    return Quoted(path) +
           " is a protocol or connection name, not a file: give the file (and --variable for "
           "one of its variables)";
  }
  if (status.type() == std::filesystem::file_type::not_found) {
    return "the file " + Quoted(path) + " does not exist";
  }
  return Quoted(path) + " is not a plain file";
}

std::vector<RasterGrid> DescribeRaster(const std::string& folder, const std::string& name,
                                       const RasterRequest& request) {
  const Raster raster(JoinPath(folder, name), request.variable);
  GdalBandInfo first{};
  if (!raster.api().describe(raster.get(), 1, &first)) {
    throw ConvertError("it holds no raster band");
  }
  std::vector<int> bands;
  if (request.all_bands) {
    for (int b = 1; b <= first.bands; ++b) bands.push_back(b);
  } else if (request.band < 1 || request.band > first.bands) {
    throw ConvertError(Format("it has no band %d (it has %d)", {request.band, first.bands}));
  } else {
    bands.push_back(request.band);
  }
  const std::string crs = raster.Text(1, kGdalTextCrs);
  const std::string axis_mapping = raster.Text(1, kGdalTextAxisMapping);
  std::vector<RasterGrid> grids;
  for (const int band : bands) {
    GdalBandInfo info{};
    raster.api().describe(raster.get(), band, &info);
    auto input = std::make_shared<RasterInput>();
    input->file = name;
    input->variable = request.variable;
    input->band = band;
    input->read_as = info.read_as;
    input->block_height = info.block_height;
    input->masked = info.masked != 0;
    input->crs = crs;
    input->axis_mapping = axis_mapping;
    input->keys = LabelKeys(raster, band);
    RasterGrid grid;
    grid.name = request.all_bands ? BandName(name, band, first.bands) : name;
    grid.description.format = FormatOf(info);
    grid.description.extent = ExtentOf(info, input->note);
    grid.description.units = raster.Text(band, kGdalTextUnits);
    if (request.range) {
      double min = 0;
      double max = 0;
      if (info.has_exact_range && info.min <= info.max) {
        grid.values = RealRange{info.min, info.max};
      } else {
        std::string why;
        if (raster.api().compute_range(raster.get(), band, &min, &max, Append, &why)) {
          if (std::isfinite(min) && std::isfinite(max) && min <= max) {
            grid.values = RealRange{min, max};
          }
        } else if (!why.empty()) {
          throw ConvertError("GDAL cannot read " + Quoted(grid.name) + ": " + why);
        }
      }
    }
    grid.description.raster = std::move(input);
    grids.push_back(std::move(grid));
  }
  return grids;
}

namespace {

// The value `v` of a whole sample in `steps`, kept within the 32-bit range above kNoSample.
std::int32_t WholeInSteps(double v, const SampleSteps& steps) {
  if (steps.scale.whole()) return RoundedSample(v);
  return RoundedSample(v * steps.scale.factor() - static_cast<double>(steps.scale.origin));
}

// A raster band's rows, read through the module into a buffer of their own: as GDAL gives
// them (bytes, shorts, float32 with cells the mask leaves out as NaN), or, for wider integers
// and masked ones, placed in the steps as they are read.
class RasterRows : public GridRows {
 public:
  RasterRows(const std::string& path, const RasterInput& input, const GridFormat& format,
             const SampleSteps& steps, int halo)
      : GridRows(format.height, AlignedBandRows(FileBandRows(format), input.block_height), halo),
        raster_(path, input.variable),
        input_(input),
        format_(format),
        steps_(steps) {
    decoded_ = format.sample_type == SampleType::kDecoded ||
               (input.masked && format.sample_type != SampleType::kFloat32);
    // Wider integers are read as 32-bit words, where a no-data value beyond them (an unsigned
    // one) is lost: GDAL's mask tells those cells.
    use_mask_ = input.masked || (format.sample_type == SampleType::kDecoded && format.no_data);
    const std::size_t cells =
        (std::size_t(band_rows()) + 2 * std::size_t(halo)) * std::size_t(format.width);
    raw_ = MakeLargeArray<std::byte>(cells * 4);
    if (decoded_) out_ = MakeLargeArray<std::byte>(cells * 4);
    if (use_mask_) mask_ = MakeLargeArray<std::byte>(cells);
    if (!raw_ || (decoded_ && !out_) || (use_mask_ && !mask_)) throw std::bad_alloc();
    view_format_ = format;
    if (decoded_) view_format_.sample_type = SampleType::kDecoded;
  }

  GridFill Fill() override { return {format_.sample_count(), false}; }

 protected:
  GridView ReadSpan(int first, int count) override {
    const std::size_t cells = std::size_t(count) * std::size_t(format_.width);
    std::string why;
    auto* mask = reinterpret_cast<unsigned char*>(mask_.get());
    if (!raster_.api().read(raster_.get(), input_.band, first, count, input_.read_as, raw_.get(),
                            mask, Append, &why)) {
      throw ConvertError("GDAL cannot read rows " + std::to_string(first + 1) + " to " +
                         std::to_string(first + count) + ": " + why);
    }
    GridFormat band = view_format_;
    band.height = count;
    if (!decoded_) {
      if (mask) {  // float32: the cells the mask leaves out are NaN
        float* values = reinterpret_cast<float*>(raw_.get());
        for (std::size_t k = 0; k < cells; ++k) {
          if (mask[k] == 0) values[k] = std::nanf("");
        }
      }
      return GridView(band, raw_.get(), cells * format_.sample_bytes(), steps_);
    }
    std::int32_t* out = reinterpret_cast<std::int32_t*>(out_.get());
    const auto place = [&](const auto* values) {
      const bool has_no_data = format_.no_data.has_value();
      const double no_data = format_.no_data.value_or(0);
      for (std::size_t k = 0; k < cells; ++k) {
        const double v = values[k];
        out[k] = (mask && mask[k] == 0) || (has_no_data && v == no_data) ? kNoSample
                                                                         : WholeInSteps(v, steps_);
      }
    };
    switch (input_.read_as) {
      case kGdalReadBytes:
        place(reinterpret_cast<const std::uint8_t*>(raw_.get()));
        break;
      case kGdalReadShorts:
        place(reinterpret_cast<const std::int16_t*>(raw_.get()));
        break;
      default:
        place(reinterpret_cast<const std::int32_t*>(raw_.get()));
        break;
    }
    return GridView(band, out_.get(), cells * 4, steps_);
  }

 private:
  Raster raster_;
  const RasterInput& input_;
  GridFormat format_;
  GridFormat view_format_;
  SampleSteps steps_;
  bool decoded_ = false;
  bool use_mask_ = false;
  LargeArray<std::byte> raw_;
  LargeArray<std::byte> out_;
  LargeArray<std::byte> mask_;
};

// A raster band as a grid source: each reader opens the file for itself.
class RasterSource : public GridSource {
 public:
  RasterSource(std::string path, std::shared_ptr<const RasterInput> input, const GridFormat& format,
               const SampleSteps& steps)
      : path_(std::move(path)),
        input_(std::move(input)),
        format_(format),
        steps_(steps),
        modified_(FileModifiedNs(path_)),
        size_(FileSize(path_)) {}

  const GridFormat& format() const override { return format_; }
  const SampleSteps& steps() const override { return steps_; }
  std::unique_ptr<GridRows> Rows(int halo) const override {
    return std::make_unique<RasterRows>(path_, *input_, format_, steps_, halo);
  }
  void CheckUnchanged() const override {
    if (FileModifiedNs(path_) != modified_ || FileSize(path_) != size_) {
      throw IoError(kFileChanged);
    }
  }

 private:
  std::string path_;
  std::shared_ptr<const RasterInput> input_;
  GridFormat format_;
  SampleSteps steps_;
  std::optional<std::int64_t> modified_;
  std::optional<std::uint64_t> size_;
};

}  // namespace

std::string RasterFilePath(const std::string& grid_path, const RasterInput& raster) {
  const std::size_t slash = grid_path.find_last_of('/');
  return slash == std::string::npos ? raster.file
                                    : JoinPath(grid_path.substr(0, slash), raster.file);
}

std::optional<GridDescription> DescribeRasterGrid(const std::string& grid_path) {
  const std::size_t slash = grid_path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : grid_path.substr(0, slash);
  const std::string name = grid_path.substr(slash == std::string::npos ? 0 : slash + 1);
  const auto own_grid = [](const std::string& file) {
    const std::string ext = file.size() >= 4 ? file.substr(file.size() - 4) : "";
    return ::strcasecmp(ext.c_str(), ".img") == 0 || ::strcasecmp(ext.c_str(), ".rst") == 0;
  };
  RasterRequest request;
  request.range = false;
  std::string file = name;
  if (!FileExists(grid_path)) {
    const std::size_t band = name.rfind(".t");
    if (band == std::string::npos || band + 2 == name.size() ||
        name.find_first_not_of("0123456789", band + 2) != std::string::npos ||
        name.size() - band - 2 > 9) {
      return std::nullopt;
    }
    file = name.substr(0, band);
    request.band = std::stoi(name.substr(band + 2));
    if (!FileExists(JoinPath(folder, file))) return std::nullopt;
  }
  if (own_grid(file)) return std::nullopt;
  std::vector<RasterGrid> grids = DescribeRaster(folder, file, request);
  if (grids.empty()) return std::nullopt;
  return std::move(grids.front().description);
}

std::shared_ptr<const GridSource> OpenRaster(const std::string& grid_path,
                                             const GridDescription& description,
                                             const SampleSteps& steps) {
  const std::string path = RasterFilePath(grid_path, *description.raster);
  auto source = std::make_shared<RasterSource>(path, description.raster, description.format, steps);
  // Opened once now, so that a file that cannot be opened fails here, before any painting.
  source->Rows(0);
  return source;
}

bool GdalModuleLoaded() { return Part().Loaded(); }

namespace {

// Days from 1970-01-01 to the proleptic Gregorian date y-m-d (Howard Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

}  // namespace

std::optional<std::string> CfTimeText(double value, const std::string& units) {
  if (!std::isfinite(value)) return std::nullopt;
  char unit[32] = {};
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  int consumed = 0;
  if (std::sscanf(units.c_str(), " %31s since %d-%u-%u%n", unit, &year, &month, &day, &consumed) <
      4) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  unsigned hour = 0;
  unsigned minute = 0;
  double second = 0;
  const char* rest = units.c_str() + consumed;
  while (*rest == ' ' || *rest == 'T') ++rest;
  if (*rest) std::sscanf(rest, "%u:%u:%lf", &hour, &minute, &second);
  std::string u = unit;
  if (u.ends_with('s')) u.pop_back();
  double seconds_per_unit = 0;
  if (u == "day" || u == "d")
    seconds_per_unit = 86400;
  else if (u == "hour" || u == "hr" || u == "h")
    seconds_per_unit = 3600;
  else if (u == "minute" || u == "min")
    seconds_per_unit = 60;
  else if (u == "second" || u == "sec")
    seconds_per_unit = 1;
  else
    return std::nullopt;
  const double total = static_cast<double>(DaysFromCivil(year, month, day)) * 86400 +
                       hour * 3600.0 + minute * 60.0 + second + value * seconds_per_unit;
  if (std::abs(total) > 1e15) return std::nullopt;
  const auto whole = static_cast<std::int64_t>(std::llround(total));
  std::int64_t days = whole / 86400;
  std::int64_t in_day = whole % 86400;
  if (in_day < 0) {
    in_day += 86400;
    --days;
  }
  std::int64_t y = 0;
  unsigned m = 0;
  unsigned d = 0;
  CivilFromDays(days, y, m, d);
  char text[64];
  if (in_day == 0) {
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  } else {
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(y),
                  m, d, static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60),
                  static_cast<int>(in_day % 60));
  }
  return std::string(text);
}

}  // namespace tavrel
