#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/color.h"

namespace tavrel {

// The video formats a film may take.
enum class VideoCodec {
  kVp9,   // WebM, VP9
  kH264,  // MP4, H.264 with its index first (+faststart)
};

// A video written frame by frame through FFmpeg's libraries, in yuv420p at `fps` frames a
// second: frames of an odd width or height are padded right and below to even ones with `pad`.
// The file is created exclusively at `path`. Codec settings: see the README. One thread at a
// time.
class VideoWriter {
 public:
  // Throws IoError when the file cannot be made, ConvertError when the encoder is missing or
  // refuses the settings.
  // `comment`: stored as the file's "comment" tag.
  VideoWriter(const std::string& path, VideoCodec codec, int width, int height, int fps,
              ColorValue pad, const std::string& comment);
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Adds the next frame: `height` rows of width x `channels` bytes (red, green, blue and, with
  // 4 channels, an alpha that is left out). Throws ConvertError when the encoder fails.
  void AddFrame(const std::uint8_t* const* rows, int channels);
  // Ends the video and closes the file. Throws ConvertError or IoError.
  void Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The "comment" tag of the video at `path`; empty when it has none or cannot be read.
std::string VideoComment(const std::string& path);

}  // namespace tavrel
