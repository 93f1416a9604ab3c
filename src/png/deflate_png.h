#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/named_values.h"
#include "png/png_writer.h"

namespace tavrel {

// How a PNG is encoded. Every mode writes the same pixels and the same chunks (the header, the
// "Software" text entry, the image data, the end); ours add a palette (and its alpha values)
// to a picture of at most 256 colours.
enum class PngCompression {
  kDefault,  // through libpng with its default settings: the window's files, byte for byte
  kFast,     // the quickest encode at about the default's size
  kSmall,    // smaller files than the default's, in more time
};
inline constexpr NamedValue<PngCompression> kCompressionNames[] = {
    {"default", PngCompression::kDefault},
    {"fast", PngCompression::kFast},
    {"small", PngCompression::kSmall}};

// The libdeflate level at which kFast deflates a whole truecolour image, its rows Sub-filtered
// (each after its filter type's byte): an animated PNG's frames are deflated the same way
// (ApngWriter), so such an image's data is also a frame's.
inline constexpr int kFastTruecolourLevel = 2;

// How kFast filters a whole truecolour picture's rows: with Sub, for pictures whose pixels
// resemble those to their left most (maps painted through a ramp); or with Up from the row above
// (Sub on the first row, and on the first row below a cut of KeptImageData, whose rows above may
// differ in a frame), deflated at kFastUpLevel, for pictures smooth in both directions (shaded
// relief), which then deflate smaller and about twice as fast; or chosen by a trial (kTrial):
// Sub, until the first band of rows with content of a picture of over 256 colours tells that
// Up at kFastUpLevel deflates about as small as Sub, and Up below it (real terrain).
enum class TruecolourFilter { kSub, kUp, kTrial };
inline constexpr int kFastUpLevel = 1;

// A fast truecolour image's data kept for an animated PNG's frame of the same pixels
// (DeflatePngWriter::KeepImageData): the zlib stream its IDAT chunks hold. With `cut` above 0 the
// stream was deflated in two independent pieces, the rows above row `cut` and the rest (joined as
// parallel gzip joins its pieces), so that a frame whose pixels differ from the image's above the
// cut only takes the second piece as it is and deflates the first again (FrameImageData).
struct KeptImageData {
  std::vector<std::uint8_t> stream;  // empty: nothing kept
  int cut = 0;
  std::size_t tail_at = 0;       // where the second piece starts in `stream`
  std::uint32_t tail_adler = 1;  // the Adler-32 of the second piece's filtered rows
  std::size_t tail_bytes = 0;    // and their count
};

// A PNG encoded without libpng: the file's chunks written here, the image data filtered and
// deflated by libdeflate (the whole image at once, for images up to kWholeImageBytes of
// filtered rows) or by zlib as the rows come (larger images, so that memory stays bounded): in
// kFast in pieces deflated on the jobs of the constructing thread's JobShare when it has one
// (ParallelDeflate: the same bytes with or without), in kSmall as one stream.
// A whole image is held until Finish, which counts its colours (while the rows come) and
// writes one of at most 256 colours as 8-bit palette indices (colour type 3, with PLTE and,
// when a colour is not opaque, tRNS), others as truecolour; a palette image's rows are
// filtered by their content (png/png_rows.h); a truecolour image's in kFast with Sub or Up as
// TruecolourFilter says, in kSmall by their content as a palette image's. A streamed image is
// always truecolour, Sub-filtered in kFast. A kSmall file is never larger than the default
// mode's: where the default's way (libpng's own image data, DefaultStream) may deflate smaller,
// it is tried as well and the smaller file written; a streamed image takes that way.
// The file is opened as `create` says; once a step fails the writer refuses the rest and
// Finish reports the failure. Buffers are kept per thread and used again by the next image.
// One thread at a time.
class DeflatePngWriter {
 public:
  static constexpr std::uint64_t kWholeImageBytes = std::uint64_t{192} << 20;

  // REQUIRES: mode is kFast or kSmall. An image of more than `whole_image_bytes` filtered
  // bytes is streamed. `least_colors`: the image is known to hold at least so many colours
  // (as the file tells them apart), so that one of more than 256 is not counted. `filter`: how
  // kFast filters a whole truecolour image.
  DeflatePngWriter(const std::string& file_name, PngCreate create, int width, int height,
                   const char* software_text, bool alpha, PngCompression mode,
                   std::uint64_t whole_image_bytes = kWholeImageBytes, std::size_t least_colors = 0,
                   TruecolourFilter filter = TruecolourFilter::kSub);
  ~DeflatePngWriter();
  DeflatePngWriter(const DeflatePngWriter&) = delete;
  DeflatePngWriter& operator=(const DeflatePngWriter&) = delete;

  // Writes the next `count` rows, top row first, each width x 3 bytes red, green, blue (with
  // alpha: width x 4 bytes red, green, blue, alpha).
  void WriteRows(const std::uint8_t* const* rows, int count);
  // WriteRows for rows of `width` pixels each (the platform's Pixel), alpha written only with
  // alpha: the same file as WriteRows with the pixels' bytes. A streamed image's rows are
  // copied as they are; the jobs that deflate them make them PNG rows.
  void WritePixelRows(const Pixel* const* rows, int count);
  // Ends the image and closes the file: the whole write's result.
  PngWriteResult Finish();

  // Asks Finish to also keep the image's data (the zlib stream its IDAT chunks hold) in `out`,
  // which the caller owns, when the image is written whole as truecolour in kFast: with
  // TruecolourFilter::kSub, the data ApngWriter::AddFrame makes of the same rows. With `cut`
  // between 0 and the height the image is deflated in two pieces cut above that row
  // (KeptImageData), the same pixels in a few more bytes. Otherwise (a palette, a streamed image,
  // kSmall, a failure) `out` is left empty and the image is not cut. Call before the first row.
  void KeepImageData(KeptImageData* out, int cut = 0);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Rows to a PNG in the chosen mode: libpng's default encode (PngRowWriter) or ours
// (DeflatePngWriter), behind one interface. `streamed`: the image is too large to hold whole,
// so ours deflates the rows as they come whatever the image's size. `least_colors` and
// `filter` as DeflatePngWriter takes them.
class PngEncoder {
 public:
  PngEncoder(const std::string& file_name, PngCreate create, int width, int height,
             const char* software_text, bool alpha, PngCompression mode, bool streamed = false,
             std::size_t least_colors = 0, TruecolourFilter filter = TruecolourFilter::kSub);
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  void WriteRows(const std::uint8_t* const* rows, int count);
  // WriteRows for rows of `width` pixels (the image's width), alpha written only with `alpha`
  // (the image's): the same file.
  void WritePixelRows(const Pixel* const* rows, int count, int width, bool alpha);
  PngWriteResult Finish();
  // As DeflatePngWriter::KeepImageData; libpng's encode leaves `out` empty.
  void KeepImageData(KeptImageData* out, int cut = 0);

 private:
  std::unique_ptr<PngRowWriter> libpng_;
  std::unique_ptr<DeflatePngWriter> deflate_;
  std::vector<std::uint8_t> bytes_;  // libpng's rows of one call, made from pixels
  std::vector<const std::uint8_t*> rows_;
};

}  // namespace tavrel
