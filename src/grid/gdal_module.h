#pragma once

#include <cstddef>

// The entry points of the GDAL module (tavrel-gdal.so), the only code that links GDAL, loaded at
// run time by grid/gdal_raster.cpp when a run has an input that is not one of the format's own
// grids. Plain C calls over plain data; nothing is thrown across. A raster is used by one thread
// at a time; different rasters, on different threads at once.
namespace tavrel {

inline constexpr int kGdalModuleVersion = 2;

// How a band's samples are read: bytes, signed 16-bit words, signed 32-bit words (unsigned
// 16-bit and signed 32-bit integers), float32 (real types, and unsigned 32-bit integers, whose
// values beyond 2^31 no word holds).
inline constexpr int kGdalReadBytes = 1;
inline constexpr int kGdalReadShorts = 2;
inline constexpr int kGdalReadWords = 3;
inline constexpr int kGdalReadFloats = 4;

// What a band says of itself.
struct GdalBandInfo {
  int width;
  int height;
  int bands;    // the raster's bands
  int read_as;  // kGdalRead...: the form that holds its type's values
  int real;     // a real type (float32, float64)
  int has_no_data;
  double no_data;
  int masked;  // a mask beyond the no-data value (the dataset's own, an alpha band)
  int has_transform;
  double transform[6];  // GDAL's geotransform
  int has_exact_range;  // statistics stored as exact
  double min;
  double max;
  int block_height;  // the rows of the blocks (tiles, strips) the file holds the band in
};

// The rows to read a band of at a time, about `rows` (at least 1), aligned with blocks of
// `block_height` rows: a multiple of it, or a divisor, so that no two bands share a part of a
// block row and GDAL's cache needs to hold one block row only to decode each block once.
inline int AlignedBandRows(int rows, int block_height) {
  if (block_height <= 1) return rows;
  if (block_height <= rows) return rows / block_height * block_height;
  int divisor = rows;
  while (block_height % divisor != 0) --divisor;
  return divisor;
}

// The texts a raster gives (kGdalText...).
inline constexpr int kGdalTextUnits = 1;         // the band's unit type
inline constexpr int kGdalTextCrs = 2;           // the CRS as WKT; empty for none
inline constexpr int kGdalTextAxisMapping = 3;   // its data axis to CRS axis mapping: "1,2"
inline constexpr int kGdalTextBandMetadata = 4;  // the band's metadata: "KEY=VALUE" lines
inline constexpr int kGdalTextMetadata = 5;      // the dataset's metadata: "KEY=VALUE" lines
inline constexpr int kGdalTextVariables =
    6;  // the names of its subdatasets' variables, a line each

struct GdalRaster;  // an opened raster; the module's

// Receives text the module gives back (UTF-8 as GDAL has it).
using GdalTextOut = void (*)(void* context, const char* text, std::size_t size);

struct GdalModuleApi {
  int version;
  // Opens the file `path` read-only as a raster (with `variable` not empty, the subdataset of
  // that variable, its connection string made here), through the drivers of files only. Null,
  // with why given to `why`, when it cannot.
  GdalRaster* (*open)(const char* path, const char* variable, GdalTextOut why, void* context);
  void (*close)(GdalRaster* raster);
  // Band `band` (from 1) described into `out`; 0 when the raster has no such band.
  int (*describe)(GdalRaster* raster, int band, GdalBandInfo* out);
  void (*text)(GdalRaster* raster, int band, int which, GdalTextOut out, void* context);
  // Rows first .. first + count - 1 of band `band` into `samples` as `read_as` (a row after
  // another, width samples each), and into `mask` (when not null) 0 for each cell the band's
  // mask leaves out, else 255. 0, with why, on failure.
  int (*read)(GdalRaster* raster, int band, int first, int count, int read_as, void* samples,
              unsigned char* mask, GdalTextOut why, void* context);
  // The least and greatest valid value of band `band`, read whole; 0 when it has none (why
  // empty) or on failure (with why).
  int (*compute_range)(GdalRaster* raster, int band, double* min, double* max, GdalTextOut why,
                       void* context);
};

}  // namespace tavrel

extern "C" {
// Starts the module (GDAL's drivers registered, its messages kept quiet) for a caller built with
// `version`: the entry points, or null with why written into `problem` (`size` bytes).
using TavrelGdalStart = const tavrel::GdalModuleApi* (*)(int version, char* problem, int size);
}
