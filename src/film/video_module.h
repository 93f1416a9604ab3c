#pragma once

#include <cstdint>

// The entry points of the video module (tavrel-video.so), which holds FFmpeg's side of WebM
// and MP4 films and is loaded at run time by VideoWriter. Plain C calls: a failure comes back
// as a VideoModuleError, never as an exception.
namespace tavrel {

inline constexpr int kVideoIoError = 1;       // `code` is an errno value
inline constexpr int kVideoConvertError = 2;  // `text` says what failed

struct VideoModuleError {
  int kind = 0;
  int code = 0;
  char text[256] = {};
};

struct VideoModuleWriter;  // one video being written; the module's own

}  // namespace tavrel

extern "C" {
// Creates `path` exclusively and starts a video (webm: VP9 in WebM, else H.264 in MP4) of
// width x height frames at `fps`, padded to even sizes with the colour `pad` (red, green,
// blue). Null, with `error` set, when it fails.
using TavrelVideoOpen = tavrel::VideoModuleWriter* (*)(const char* path, int webm, int width,
                                                       int height, int fps,
                                                       const std::uint8_t pad[3],
                                                       const char* comment,
                                                       tavrel::VideoModuleError* error);
// Adds the next frame (height rows of width x channels bytes). 0, with `error` set, on failure.
using TavrelVideoAdd = int (*)(tavrel::VideoModuleWriter* writer, const std::uint8_t* const* rows,
                               int channels, tavrel::VideoModuleError* error);
// Ends the video and closes its file. 0, with `error` set, on failure.
using TavrelVideoFinish = int (*)(tavrel::VideoModuleWriter* writer,
                                  tavrel::VideoModuleError* error);
// Lets go of a writer, finished or not.
using TavrelVideoClose = void (*)(tavrel::VideoModuleWriter* writer);
// The "comment" tag of the video at `path` into `out` (of `size` bytes); its length, 0 when it
// has none or cannot be read.
using TavrelVideoComment = int (*)(const char* path, char* out, int size);
}
