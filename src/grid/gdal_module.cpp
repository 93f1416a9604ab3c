// The GDAL module, tavrel-gdal.so: the only code that calls GDAL, so that only a run with a
// raster of GDAL's formats loads its libraries. The entry points are listed in gdal_module.h.
#include "grid/gdal_module.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <dlfcn.h>
#include <gdal.h>
#include <link.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

struct GdalRaster {
  GDALDatasetH dataset = nullptr;
  std::vector<std::string> variables;  // of its subdatasets, when it has them
  std::int64_t cache_need = 0;         // its share of GDAL's block cache (CacheNeed)
};

namespace {

// Drivers that take a name as a connection, a service or memory rather than a file: never
// opened, whatever a name or a file's first bytes say.
constexpr const char* kRefusedDrivers[] = {
    "MEM",     "WMS",        "WMTS",    "WCS",    "EEDAI", "EEDA",          "DAAS",
    "HTTP",    "OGCAPI",     "STACTA",  "STACIT", "NGW",   "PostGISRaster", "PLMOSAIC",
    "DERIVED", "Rasterlite", "MBTiles", "GPKG",   "ESRIC", "TileDB",        "JPIPKAK"};

std::once_flag g_started;
bool g_user_cache = false;  // GDAL_CACHEMAX set by the user: the cache is theirs
std::atomic<std::int64_t> g_cache_need{0};
constexpr std::int64_t kLeastCache = std::int64_t{1} << 20;
constexpr std::int64_t kMostCache = std::int64_t{16} << 20;
std::vector<std::string> g_allowed;  // set once at the start
std::vector<const char*> g_allowed_list;

void StartGdal() {
  CPLSetErrorHandler(CPLQuietErrorHandler);  // messages are told by the program, not GDAL
  // A VRT's pixel functions in Python would run code a file names.
  CPLSetConfigOption("GDAL_VRT_ENABLE_PYTHON", "NO");
  // The block cache holds what the rasters open need (AddCacheNeed), unless the user sets it.
  g_user_cache = CPLGetConfigOption("GDAL_CACHEMAX", nullptr) != nullptr;
  if (!g_user_cache) GDALSetCacheMax64(kLeastCache);
  GDALAllRegister();
  for (int i = 0; i < GDALGetDriverCount(); ++i) {
    const GDALDriverH driver = GDALGetDriver(i);
    const char* name = GDALGetDriverShortName(driver);
    if (!CSLFetchBoolean(GDALGetMetadata(driver, nullptr), GDAL_DCAP_RASTER, FALSE)) continue;
    bool refused = false;
    for (const char* bad : kRefusedDrivers) refused = refused || EQUAL(name, bad);
    if (!refused) g_allowed.emplace_back(name);
  }
  for (const std::string& name : g_allowed) g_allowed_list.push_back(name.c_str());
  g_allowed_list.push_back(nullptr);
}

// HDF5 (under the NetCDF and HDF5 drivers) prints its error stacks on standard error, on each
// thread that has not turned them off; GDAL tells its errors itself. Turned off on every thread
// that calls in, through the library GDAL loaded, if any.
using H5EsetAuto = int (*)(std::int64_t stack, void* func, void* data);

int FindHdf5(dl_phdr_info* info, std::size_t, void* found) {
  const char* name = info->dlpi_name;
  if (name && std::strstr(name, "libhdf5") && !std::strstr(name, "_hl")) {
    *static_cast<std::string*>(found) = name;
    return 1;
  }
  return 0;
}

H5EsetAuto Hdf5ErrorSwitch() {
  static const H5EsetAuto set = [] {
    std::string name;
    dl_iterate_phdr(FindHdf5, &name);
    if (name.empty()) return H5EsetAuto{};
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);  // held to the end
    return handle ? reinterpret_cast<H5EsetAuto>(::dlsym(handle, "H5Eset_auto2")) : nullptr;
  }();
  return set;
}

void QuietThread() {
  thread_local bool quiet = false;
  if (quiet) return;
  quiet = true;
  if (const H5EsetAuto set = Hdf5ErrorSwitch()) set(0 /* H5E_DEFAULT */, nullptr, nullptr);
}

void Say(GdalTextOut out, void* context, std::string_view text) {
  if (out) out(context, text.data(), text.size());
}

// GDAL's last message on this thread, or `otherwise`.
std::string LastError(const char* otherwise) {
  const char* message = CPLGetLastErrorMsg();
  return message && *message ? message : otherwise;
}

GDALDatasetH OpenName(const char* name) {
  CPLErrorReset();
  return GDALOpenEx(name, GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                    g_allowed_list.data(), nullptr, nullptr);
}

// The variable a subdataset's name names: what follows its last ':' or '/'.
std::string VariableOf(const std::string& name) {
  const std::size_t cut = name.find_last_of(":/");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// The subdatasets' names and their variables.
std::vector<std::pair<std::string, std::string>> Subdatasets(GDALDatasetH dataset) {
  std::vector<std::pair<std::string, std::string>> found;
  char** list = GDALGetMetadata(dataset, "SUBDATASETS");
  for (int i = 0; list && list[i]; ++i) {
    const std::string item = list[i];
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos || eq < 5 || item.compare(eq - 5, 5, "_NAME") != 0) continue;
    const std::string name = item.substr(eq + 1);
    found.emplace_back(name, VariableOf(name));
  }
  return found;
}

std::string NameList(const std::vector<std::pair<std::string, std::string>>& subdatasets) {
  std::string names;
  for (const auto& [name, variable] : subdatasets) {
    names += (names.empty() ? "" : ", ") + variable;
  }
  return names;
}

// The bytes of one row of blocks of `dataset`'s first band (every band's, when the file holds
// them pixel by pixel; its mask's too, when it has one of its own): what the cache holds for a
// band read by rows aligned with its blocks (AlignedBandRows) to decode each block once.
std::int64_t CacheNeed(GDALDatasetH dataset) {
  if (GDALGetRasterCount(dataset) < 1) return 0;
  const GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  int block_width = 0;
  int block_height = 0;
  GDALGetBlockSize(band, &block_width, &block_height);
  const std::int64_t width = GDALGetRasterXSize(dataset);
  const std::int64_t across = (width + std::max(block_width, 1) - 1) / std::max(block_width, 1);
  const std::int64_t cells = across * block_width * std::int64_t{block_height};
  std::int64_t bytes = cells * GDALGetDataTypeSizeBytes(GDALGetRasterDataType(band));
  const char* interleave = GDALGetMetadataItem(dataset, "INTERLEAVE", "IMAGE_STRUCTURE");
  if (interleave && EQUAL(interleave, "PIXEL")) bytes *= GDALGetRasterCount(dataset);
  if ((GDALGetMaskFlags(band) & GMF_PER_DATASET) != 0) bytes += cells;
  return bytes;
}

// Adds `bytes` (less, when below 0) to what the open rasters need of the cache, and bounds the
// cache to that with a little slack, but never above kMostCache: rasters read on many jobs at
// once share that much, decoding a block again now and then rather than holding each one's.
void AddCacheNeed(std::int64_t bytes) {
  const std::int64_t need = g_cache_need.fetch_add(bytes) + bytes;
  if (!g_user_cache) {
    GDALSetCacheMax64(std::clamp(need + kLeastCache, kLeastCache, kMostCache));
  }
}

GdalRaster* Opened(GdalRaster&& raster) {
  raster.cache_need = CacheNeed(raster.dataset);
  AddCacheNeed(raster.cache_need);
  return new GdalRaster(std::move(raster));
}

GdalRaster* Open(const char* path, const char* variable, GdalTextOut why, void* context) {
  QuietThread();
  GdalRaster raster;
  raster.dataset = OpenName(path);
  if (!raster.dataset) {
    Say(why, context, LastError("GDAL cannot open it as a raster"));
    return nullptr;
  }
  const auto subdatasets = Subdatasets(raster.dataset);
  for (const auto& sub : subdatasets) raster.variables.push_back(sub.second);
  if (variable && *variable) {
    std::string chosen;
    for (const auto& [name, own] : subdatasets) {
      if (own == variable) chosen = name;
    }
    if (subdatasets.empty() && GDALGetRasterCount(raster.dataset) > 0) {
      return Opened(std::move(raster));  // a file of bands alone: its own
    }
    if (chosen.empty()) {
      Say(why, context,
          "it has no variable " + std::string(variable) + " (it has " +
              (subdatasets.empty() ? std::string("none") : NameList(subdatasets)) + ")");
      GDALClose(raster.dataset);
      return nullptr;
    }
    GDALClose(raster.dataset);
    raster.dataset = OpenName(chosen.c_str());
    if (!raster.dataset) {
      Say(why, context, LastError("GDAL cannot open its variable"));
      return nullptr;
    }
  } else if (GDALGetRasterCount(raster.dataset) == 0) {
    Say(why, context,
        subdatasets.empty() ? "it holds no raster band"
                            : "it holds several variables (" + NameList(subdatasets) +
                                  "): choose one with --variable NAME");
    GDALClose(raster.dataset);
    return nullptr;
  }
  return Opened(std::move(raster));
}

void Close(GdalRaster* raster) {
  if (!raster) return;
  QuietThread();
  GDALClose(raster->dataset);
  AddCacheNeed(-raster->cache_need);
  delete raster;
}

GDALRasterBandH Band(GdalRaster* raster, int band) {
  if (band < 1 || band > GDALGetRasterCount(raster->dataset)) return nullptr;
  return GDALGetRasterBand(raster->dataset, band);
}

int ReadAs(GDALDataType type) {
  switch (type) {
    case GDT_Byte:
      return kGdalReadBytes;
    case GDT_Int16:
      return kGdalReadShorts;
    case GDT_UInt16:
    case GDT_Int32:
      return kGdalReadWords;
    default:
      // The real types (and any GDAL adds), and unsigned 32-bit integers, whose values beyond
      // 2^31 no signed word holds: painted by their values, as gdaldem reads them.
      return kGdalReadFloats;
  }
}

// A band's values are its samples times `scale` plus `offset` (CF's packed variables): true when
// they are not the samples themselves.
bool Scaled(GDALRasterBandH band, double& scale, double& offset) {
  scale = GDALGetRasterScale(band, nullptr);
  offset = GDALGetRasterOffset(band, nullptr);
  return scale != 1 || offset != 0;
}

int Describe(GdalRaster* raster, int band_number, GdalBandInfo* out) {
  QuietThread();
  const GDALRasterBandH band = Band(raster, band_number);
  if (!band) return 0;
  GdalBandInfo info{};
  info.width = GDALGetRasterXSize(raster->dataset);
  info.height = GDALGetRasterYSize(raster->dataset);
  info.bands = GDALGetRasterCount(raster->dataset);
  const GDALDataType type = GDALGetRasterDataType(band);
  info.read_as = ReadAs(type);
  // A signed byte (GDAL's PIXELTYPE=SIGNEDBYTE) reads its values as shorts.
  const char* pixel_type = GDALGetMetadataItem(band, "PIXELTYPE", "IMAGE_STRUCTURE");
  if (type == GDT_Byte && pixel_type && EQUAL(pixel_type, "SIGNEDBYTE")) {
    info.read_as = kGdalReadShorts;
  }
  info.real = info.read_as == kGdalReadFloats;
  int has = 0;
  info.no_data = GDALGetRasterNoDataValue(band, &has);
  info.has_no_data = has;
  const int flags = GDALGetMaskFlags(band);
  info.masked = (flags & (GMF_ALL_VALID | GMF_NODATA)) == 0;
  if (type == GDT_UInt32 && has) {
    // A float32 may round a value onto the no-data value: GDAL's mask, exact in the band's own
    // type, tells the cells without data.
    info.masked = 1;
    info.has_no_data = 0;
  }
  info.has_transform = GDALGetGeoTransform(raster->dataset, info.transform) == CE_None;
  int block_width = 0;
  GDALGetBlockSize(band, &block_width, &info.block_height);
  const char* min = GDALGetMetadataItem(band, "STATISTICS_MINIMUM", nullptr);
  const char* max = GDALGetMetadataItem(band, "STATISTICS_MAXIMUM", nullptr);
  const char* approximate = GDALGetMetadataItem(band, "STATISTICS_APPROXIMATE", nullptr);
  if (min && max && !(approximate && CPLTestBool(approximate))) {
    info.has_exact_range = 1;
    info.min = CPLAtof(min);
    info.max = CPLAtof(max);
  }
  double scale = 1;
  double offset = 0;
  if (Scaled(band, scale, offset)) {
    // Its values are reals, read as float32 and unpacked here; GDAL's mask tells its cells
    // without data, whose flag is a packed sample's.
    info.read_as = kGdalReadFloats;
    info.real = 1;
    info.masked = 1;
    info.has_no_data = 0;
    const double a = info.min * scale + offset;
    const double b = info.max * scale + offset;
    info.min = std::min(a, b);
    info.max = std::max(a, b);
  }
  *out = info;
  return 1;
}

void Lines(char** list, GdalTextOut out, void* context) {
  for (int i = 0; list && list[i]; ++i) {
    Say(out, context, list[i]);
    Say(out, context, "\n");
  }
}

void Text(GdalRaster* raster, int band_number, int which, GdalTextOut out, void* context) {
  QuietThread();
  const GDALRasterBandH band = Band(raster, band_number);
  switch (which) {
    case kGdalTextUnits:
      if (band) Say(out, context, GDALGetRasterUnitType(band));
      break;
    case kGdalTextCrs:
    case kGdalTextAxisMapping: {
      const OGRSpatialReferenceH srs = GDALGetSpatialRef(raster->dataset);
      if (!srs) break;
      if (which == kGdalTextAxisMapping) {
        int count = 0;
        const int* mapping = OSRGetDataAxisToSRSAxisMapping(srs, &count);
        std::string text;
        for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(mapping[i]);
        Say(out, context, text);
        break;
      }
      char* wkt = nullptr;
      // WKT1 where it says it all, as GDAL's own side files write it; else WKT2.
      if (OSRExportToWkt(srs, &wkt) != OGRERR_NONE || !wkt || !*wkt) {
        CPLFree(wkt);
        wkt = nullptr;
        const char* options[] = {"FORMAT=WKT2_2018", nullptr};
        if (OSRExportToWktEx(srs, &wkt, options) != OGRERR_NONE) wkt = nullptr;
      }
      if (wkt) Say(out, context, wkt);
      CPLFree(wkt);
      break;
    }
    case kGdalTextBandMetadata:
      if (band) Lines(GDALGetMetadata(band, nullptr), out, context);
      break;
    case kGdalTextMetadata:
      Lines(GDALGetMetadata(raster->dataset, nullptr), out, context);
      break;
    case kGdalTextVariables:
      for (const std::string& variable : raster->variables) {
        Say(out, context, variable);
        Say(out, context, "\n");
      }
      break;
    default:
      break;
  }
}

GDALDataType TypeOf(int read_as) {
  switch (read_as) {
    case kGdalReadBytes:
      return GDT_Byte;
    case kGdalReadShorts:
      return GDT_Int16;
    case kGdalReadWords:
      return GDT_Int32;
    default:
      return GDT_Float32;
  }
}

// Rows first .. first + count - 1 of `band` into `samples` as `type`, and its mask's into `mask`
// when not null. False, with why, on failure.
bool ReadRows(GDALRasterBandH band, int width, int first, int count, GDALDataType type,
              void* samples, unsigned char* mask, GdalTextOut why, void* context) {
  CPLErrorReset();
  if (GDALRasterIO(band, GF_Read, 0, first, width, count, samples, width, count, type, 0, 0) !=
      CE_None) {
    Say(why, context, LastError("GDAL cannot read its rows"));
    return false;
  }
  if (mask && GDALRasterIO(GDALGetMaskBand(band), GF_Read, 0, first, width, count, mask, width,
                           count, GDT_Byte, 0, 0) != CE_None) {
    Say(why, context, LastError("GDAL cannot read its mask"));
    return false;
  }
  return true;
}

int Read(GdalRaster* raster, int band_number, int first, int count, int read_as, void* samples,
         unsigned char* mask, GdalTextOut why, void* context) {
  QuietThread();
  const GDALRasterBandH band = Band(raster, band_number);
  if (!band) {
    Say(why, context, "no such band");
    return 0;
  }
  const int width = GDALGetRasterXSize(raster->dataset);
  if (!ReadRows(band, width, first, count, TypeOf(read_as), samples, mask, why, context)) {
    return 0;
  }
  double scale = 1;
  double offset = 0;
  if (read_as == kGdalReadFloats && Scaled(band, scale, offset)) {
    float* values = static_cast<float*>(samples);
    const std::size_t cells = static_cast<std::size_t>(count) * static_cast<std::size_t>(width);
    for (std::size_t k = 0; k < cells; ++k) {
      values[k] = static_cast<float>(values[k] * scale + offset);
    }
  }
  return 1;
}

// Read here rather than by GDAL's ComputeRasterMinMax, which for a VRT keeps statistics in its
// sources' side files: nothing is ever written beside an input.
int ComputeRange(GdalRaster* raster, int band_number, double* min, double* max, GdalTextOut why,
                 void* context) {
  QuietThread();
  const GDALRasterBandH band = Band(raster, band_number);
  if (!band) {
    Say(why, context, "no such band");
    return 0;
  }
  const int width = GDALGetRasterXSize(raster->dataset);
  const int height = GDALGetRasterYSize(raster->dataset);
  int has_no_data = 0;
  const double no_data = GDALGetRasterNoDataValue(band, &has_no_data);
  double scale = 1;
  double offset = 0;
  const bool scaled = Scaled(band, scale, offset);
  const bool wide = GDALGetRasterDataType(band) == GDT_UInt32;  // read as float32
  const bool masked = scaled || (GDALGetMaskFlags(band) & (GMF_ALL_VALID | GMF_NODATA)) == 0;
  // The no-data value as the band's type holds it (a float32 band's nearest float).
  const bool real = ReadAs(GDALGetRasterDataType(band)) == kGdalReadFloats;
  const double flag = real && GDALGetRasterDataType(band) == GDT_Float32
                          ? static_cast<double>(static_cast<float>(no_data))
                          : no_data;
  int block_width = 0;
  int block_height = 0;
  GDALGetBlockSize(band, &block_width, &block_height);
  const int rows =
      AlignedBandRows(std::max(1, std::min(height, (1 << 20) / std::max(width, 1))), block_height);
  std::vector<double> values(static_cast<std::size_t>(rows) * static_cast<std::size_t>(width));
  std::vector<unsigned char> mask(masked ? values.size() : 0);
  bool any = false;
  double low = 0;
  double high = 0;
  for (int first = 0; first < height; first += rows) {
    const int count = std::min(rows, height - first);
    if (!ReadRows(band, width, first, count, GDT_Float64, values.data(),
                  masked ? mask.data() : nullptr, why, context)) {
      return 0;
    }
    const std::size_t cells = static_cast<std::size_t>(count) * static_cast<std::size_t>(width);
    for (std::size_t k = 0; k < cells; ++k) {
      const double raw = values[k];
      if (std::isnan(raw) || std::isinf(raw) || (has_no_data && raw == flag) ||
          (masked && mask[k] == 0)) {
        continue;
      }
      // As the band's readers give it: unpacked, in float32.
      const double v = scaled ? static_cast<float>(raw * scale + offset)
                       : wide ? static_cast<float>(raw)
                              : raw;
      if (!any) {
        low = high = v;
        any = true;
      } else {
        low = std::min(low, v);
        high = std::max(high, v);
      }
    }
  }
  if (!any) return 0;
  *min = low;
  *max = high;
  return 1;
}

// The entry points as the program calls them: nothing is thrown across (no memory is a
// failure with why).
GdalRaster* GuardedOpen(const char* path, const char* variable, GdalTextOut why, void* context) {
  try {
    return Open(path, variable, why, context);
  } catch (const std::exception& error) {
    Say(why, context, error.what());
    return nullptr;
  }
}

void GuardedText(GdalRaster* raster, int band, int which, GdalTextOut out, void* context) {
  try {
    Text(raster, band, which, out, context);
  } catch (const std::exception&) {
  }
}

int GuardedComputeRange(GdalRaster* raster, int band, double* min, double* max, GdalTextOut why,
                        void* context) {
  try {
    return ComputeRange(raster, band, min, max, why, context);
  } catch (const std::exception& error) {
    Say(why, context, error.what());
    return 0;
  }
}

constexpr GdalModuleApi kApi = {kGdalModuleVersion, GuardedOpen, Close, Describe, GuardedText, Read,
                                GuardedComputeRange};

}  // namespace

}  // namespace tavrel

extern "C" {

__attribute__((visibility("default"))) const tavrel::GdalModuleApi* tavrel_gdal_start(int version,
                                                                                      char* problem,
                                                                                      int size) {
  using namespace tavrel;
  if (version != kGdalModuleVersion) {
    std::snprintf(problem, static_cast<std::size_t>(size),
                  "the GDAL module is of version %d, the program of %d", kGdalModuleVersion,
                  version);
    return nullptr;
  }
  std::call_once(g_started, StartGdal);
  return &kApi;
}

}  // extern "C"
