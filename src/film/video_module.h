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
// Creates `path` exclusively (a plain file; the name is never read as a URL) and starts a video
// (webm: VP9 in WebM, else H.264 in MP4) of width x height frames at `fps`, padded to even sizes
// with the colour `pad` (red, green, blue). Null, with `error` set, when it fails.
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
// Reads the video (webm: WebM, else MP4) in the plain file open on `fd` (not closed; its offset
// not moved) to its end: its "comment" tag into `comment` (of `size` bytes) and how many packets
// it holds into `packets`. Returns the tag's length (0: none), or -1 when the file cannot be
// read to its end or a packet is cut short.
using TavrelVideoRead = int (*)(int fd, int webm, char* comment, int size, std::int64_t* packets);
}
