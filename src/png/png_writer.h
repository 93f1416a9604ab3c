#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "draw/bitmap.h"

namespace tavrel {

// Saves `bitmap` (width x height pixels) as a truecolour PNG file at `file_name`, replacing an
// existing file, with one tEXt chunk "Software" holding `software_text`. Returns true only when
// the whole file was written and closed. Nothing is thrown for a failure of the library or
// the file system; the result is false and everything obtained is released.
// REQUIRES: the PNG library is bound (LoadPngLibrary). One call at a time per bitmap.
bool SaveBitmapAsPng(const std::string& file_name, BitmapHandle bitmap, int width, int height,
                     const char* software_text);

// What became of a PNG write: `written` as SaveBitmapAsPng's result; when not, `error` is the
// system's error code of the failed open, write or close (0 when the failure was not the file
// system's). The library's own error and warning texts are never printed.
struct PngWriteResult {
  bool written = false;
  int error = 0;
};

enum class PngCreate {
  kReplace,  // an existing file is written over
  kNew,      // the name must not exist, not even as a link (error EEXIST): a staged output's
};

// SaveBitmapAsPng, creating the file as `create` says and telling why a write failed.
PngWriteResult WriteBitmapPng(const std::string& file_name, PngCreate create, BitmapHandle bitmap,
                              int width, int height, const char* software_text);

// A PNG written as its rows come: the header and the "Software" text entry (and, when
// `pixels_per_metre` is not 0, a pHYs chunk of that many pixels a metre each way), the rows
// (all at once, or a band at a time for images too large to hold whole: the same bytes), the
// end. The file is opened as `create` says. Once a step fails the writer refuses the rest and
// Finish reports the failure (so does a pixel size asked of a library without png_set_pHYs).
// One thread at a time. REQUIRES: the PNG library is bound.
class PngRowWriter {
 public:
  PngRowWriter(const std::string& file_name, PngCreate create, int width, int height,
               const char* software_text, bool alpha = false, std::uint32_t pixels_per_metre = 0);
  ~PngRowWriter();
  PngRowWriter(const PngRowWriter&) = delete;
  PngRowWriter& operator=(const PngRowWriter&) = delete;

  // Writes the next `count` rows, top row first, each width x 3 bytes red, green, blue (with
  // alpha: width x 4 bytes red, green, blue, alpha).
  void WriteRows(const std::uint8_t* const* rows, int count);
  // Writes every row at once.
  void WriteImage(std::uint8_t** rows);
  // Ends the image and closes the file: the whole write's result.
  PngWriteResult Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavrel
