#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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
// The file is created exclusively at `path`, a plain file (never read as a URL). Codec settings:
// see video_module.cpp. One thread at a time.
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

// What a video holds, read to its end.
struct VideoContents {
  std::string comment;            // its "comment" tag (empty: none), cut to the bytes asked for
  std::size_t comment_bytes = 0;  // the tag's whole length
  std::int64_t packets = 0;       // its packets: one a frame
};

// Reads the video of `codec` in the plain file open on `fd` (not closed, its offset not moved)
// to its end, once, through the video module, keeping at most `comment_limit` bytes of its tag.
// Empty when the module cannot be loaded, or the file cannot be read to its end or holds a
// packet cut short.
std::optional<VideoContents> ReadVideo(int fd, VideoCodec codec, std::size_t comment_limit);

}  // namespace tavrel
