#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// The libdeflate level at which an animated PNG's frames are deflated, their rows Sub-filtered
// (ApngWriter); a fast PNG's image data handed over (ImageDataRequest) is deflated as its own
// file's.
inline constexpr int kFastTruecolourLevel = 2;

// The second of two independent pieces a zlib stream was deflated in (StartTwoPieceStream, joined
// as parallel gzip joins its pieces): where it starts in the stream, and the Adler-32 and count of
// the filtered bytes it holds, so that another first piece can be joined to it.
struct StreamTail {
  std::size_t at = 0;
  std::uint32_t adler = 1;
  std::size_t bytes = 0;
};

// Asks the fast encoder to hand over a whole truecolour image's data (KeepImageData), for a caller
// that would otherwise filter and deflate the same rows again: the zlib stream its IDAT chunks
// hold, deflated whole, or with `cut` between 0 and the height in two pieces cut above row `cut`,
// so that rows above the cut may differ in what takes it. `take` gets the stream, the cut it was
// made with (0: whole) and its second piece, on the encoder's thread once the image is written.
struct ImageDataRequest {
  int cut = 0;
  std::function<void(std::vector<std::uint8_t> stream, int cut, const StreamTail& tail)> take;
};

// The rules of our encoder that a benchmark or test may turn off, each alone, to measure its
// share of time and bytes (bench/encoder_ablation_bench.cpp): every one is on in a run.
struct EncoderRules {
  bool palette = true;               // a picture of at most 256 colours is written with a palette
  std::uint32_t filter_ways = 0xF;   // the ways the band trial may take (png/band_filter.h)
  bool quick_deflate = true;         // kFast: ISA-L where it is built and the sample bands let it
  bool richer_level = true;          // a richer level where the sample bands ask for it
  bool none_at_richer_level = true;  // there, rows as they are where they deflate smaller
  bool small_default_judged = true;  // kSmall: the default's way tried only where it may win
};
// The rules in force: every writer constructed later takes them. Not for the program.
EncoderRules& EncoderRulesForTesting();

// A PNG encoded without libpng, in stages: the rows as they come (bytes or the platform's
// pixels), held whole for images up to kWholeImageBytes of filtered rows; the colour model
// (ColourModel: a palette for at most 256 colours, counted here, else truecolour); the filters
// (FilterImage, png/band_filter.h: one band trial over a fixed set of ways, each mode with its
// own trial level and density); and the deflate (png/deflater.h: libdeflate, or ISA-L where it
// is built for a large fast picture whose sample bands allow it). Larger images are
// streamed in bounded memory, always truecolour: in kFast Sub-filtered and deflated by zlib in
// pieces on the jobs of the constructing thread's JobShare when it has one (ParallelDeflate:
// the same bytes with or without), in kSmall as the default's image data (DefaultStream).
// A kSmall file is never larger than the default mode's: where the default's way may deflate
// smaller (judged on sample bands), it is made as well and the smaller file written.
// The file is opened as `create` says; once a step fails the writer refuses the rest and
// Finish reports the failure. Buffers are kept per thread and used again by the next image.
// One thread at a time.
class DeflatePngWriter {
 public:
  static constexpr std::uint64_t kWholeImageBytes = std::uint64_t{192} << 20;

  // REQUIRES: mode is kFast or kSmall. An image of more than `whole_image_bytes` filtered
  // bytes is streamed.
  DeflatePngWriter(const std::string& file_name, PngCreate create, int width, int height,
                   const char* software_text, bool alpha, PngCompression mode,
                   std::uint64_t whole_image_bytes = kWholeImageBytes);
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

  // Asks Finish to also hand the image's data to `request` when the image is written whole as
  // truecolour in kFast. With a cut between 0 and the height the image is deflated in two pieces
  // cut above that row, whose filter then never refers to the row above, the same pixels in a few
  // more bytes. Otherwise (a palette, a streamed image, kSmall, a failure) nothing is handed over
  // and the image is not cut. Call before the first row.
  void KeepImageData(ImageDataRequest request);
  // Also writes a pHYs chunk of `pixels_per_metre` pixels a metre each way (0: none, the
  // default). Call before the first row.
  void SetPixelsPerMetre(std::uint32_t pixels_per_metre);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Rows to a PNG in the chosen mode: libpng's default encode (PngRowWriter) or ours
// (DeflatePngWriter), behind one interface. `streamed`: the image is too large to hold whole,
// so ours deflates the rows as they come whatever the image's size.
class PngEncoder {
 public:
  // `pixels_per_metre`: a pHYs chunk of that many pixels a metre each way; 0: none.
  PngEncoder(const std::string& file_name, PngCreate create, int width, int height,
             const char* software_text, bool alpha, PngCompression mode, bool streamed = false,
             std::uint32_t pixels_per_metre = 0);
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  void WriteRows(const std::uint8_t* const* rows, int count);
  // WriteRows for rows of `width` pixels (the image's width), alpha written only with `alpha`
  // (the image's): the same file.
  void WritePixelRows(const Pixel* const* rows, int count, int width, bool alpha);
  PngWriteResult Finish();
  // As DeflatePngWriter::KeepImageData; libpng's encode hands nothing over.
  void KeepImageData(ImageDataRequest request);

 private:
  std::unique_ptr<PngRowWriter> libpng_;
  std::unique_ptr<DeflatePngWriter> deflate_;
  std::vector<std::uint8_t> bytes_;  // libpng's rows of one call, made from pixels
  std::vector<const std::uint8_t*> rows_;
};

}  // namespace tavrel
