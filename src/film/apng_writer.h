#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "png/deflate_png.h"

namespace tavrel {

// An animated PNG written frame by frame: the PNG's header, an acTL chunk (the frame count,
// played in a loop), tEXt entries, then each frame's fcTL chunk (its delay, 1/fps seconds; each
// frame replaces the whole picture) and its image data (IDAT for the first frame, so that a
// viewer without animation shows it, fdAT for the others), and the end. Every frame is filtered
// and deflated whole as the fast PNG encoder does, so a frame decoded gives exactly its rows.
// The file is created exclusively (a name that exists, a link included, is refused). Only one
// frame's bytes are held at a time, or, for a frame added a band of rows at a time, a piece of
// its data. One thread at a time.
class ApngWriter {
 public:
  // Throws IoError when the file cannot be created. REQUIRES: width, height, frames and fps
  // above zero. `comment`: a "Comment" tEXt entry, left out when empty.
  ApngWriter(const std::string& file_name, int width, int height, bool alpha, int frames, int fps,
             const char* software_text, const std::string& comment = {});
  ~ApngWriter();
  ApngWriter(const ApngWriter&) = delete;
  ApngWriter& operator=(const ApngWriter&) = delete;

  // Adds the next frame: `height` rows, top row first, each width x 3 bytes red, green, blue
  // (with alpha: width x 4 bytes red, green, blue, alpha). Throws IoError when the write fails.
  void AddFrame(const std::uint8_t* const* rows);
  // Adds the next frame from its image data made already: `size` bytes of the zlib stream of
  // its rows filtered and deflated as AddFrame does (DeflatePngWriter::KeepImageData hands them
  // over for a fast PNG of the same rows), written as they are. Throws IoError as AddFrame.
  void AddDeflatedFrame(const std::uint8_t* data, std::size_t size);
  // Adds the next frame a band of rows at a time, for a frame too large to hold: BeginFrame,
  // AddFrameRows until `height` rows came (top row first, each as AddFrame takes it), EndFrame.
  // The rows are Sub-filtered as AddFrame filters them and deflated by zlib as they come, so
  // only a piece of the frame's data is held: the frame decodes to the same rows, in other
  // bytes. Throws IoError as AddFrame, also when the rows do not make one frame.
  void BeginFrame();
  void AddFrameRows(const std::uint8_t* const* rows, int count);
  void EndFrame();
  // Ends the file once every frame was added and closes it. Throws IoError when a frame is
  // missing or the file could not be written.
  void Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A frame's image data as the encoder of its fast PNG handed it over (ImageDataRequest): the zlib
// stream of the PNG's IDAT chunks; with `cut` above 0, deflated in two independent pieces, the rows
// above row `cut` and the rest (`tail`), so that a frame whose pixels differ from the PNG's above
// the cut (its label) takes the second piece as it is and deflates the first again.
struct FrameData {
  std::vector<std::uint8_t> stream;  // empty: none
  int cut = 0;
  StreamTail tail;
};

// The image data of an animated PNG's frame, for ApngWriter::AddDeflatedFrame: `height` rows of
// `width` pixels as AddFrame takes them, Sub-filtered and deflated as AddFrame does. When `kept`
// holds the data of a PNG of the same size whose rows equal `rows` from kept->cut down (cut above
// 0), only the rows above the cut are deflated: the rest of the data is the PNG's. Throws
// std::bad_alloc, or IoError when the deflate fails. Any thread.
std::vector<std::uint8_t> FrameImageData(const std::uint8_t* const* rows, int width, int height,
                                         bool alpha, const FrameData* kept = nullptr);

}  // namespace tavrel
