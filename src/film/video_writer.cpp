#include "film/video_writer.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "film/video_module.h"
#include "platform/errors.h"
#include "platform/path.h"

namespace tavrel {

namespace {

// The video module's entry points, loaded once: from beside the program (a build) or from
// ../lib/tavrel below it (an installation), never from a path the environment chooses.
struct VideoModule {
  void* handle = nullptr;
  std::string problem;  // why it could not be loaded
  TavrelVideoOpen open = nullptr;
  TavrelVideoAdd add = nullptr;
  TavrelVideoFinish finish = nullptr;
  TavrelVideoClose close = nullptr;
  TavrelVideoRead read = nullptr;

  VideoModule() {
    const std::vector<std::string> candidates = ProgramPartPaths("tavrel-video.so");
    if (candidates.empty()) {
      problem = "the program's own folder is unknown";
      return;
    }
    for (const std::string& candidate : candidates) {
      std::error_code error;
      if (!std::filesystem::is_regular_file(candidate, error)) continue;
      handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        const char* why = ::dlerror();
        problem = why ? why : candidate;
        return;
      }
      open = reinterpret_cast<TavrelVideoOpen>(::dlsym(handle, "tavrel_video_open"));
      add = reinterpret_cast<TavrelVideoAdd>(::dlsym(handle, "tavrel_video_add"));
      finish = reinterpret_cast<TavrelVideoFinish>(::dlsym(handle, "tavrel_video_finish"));
      close = reinterpret_cast<TavrelVideoClose>(::dlsym(handle, "tavrel_video_close"));
      read = reinterpret_cast<TavrelVideoRead>(::dlsym(handle, "tavrel_video_read"));
      if (!open || !add || !finish || !close || !read) {
        problem = candidate + " is not Tavrel's video module";
        open = nullptr;
      }
      return;
    }
    problem = "tavrel-video.so is not installed beside the program";
  }
  // Left loaded to the end: FFmpeg's libraries keep state of their own until then.
  VideoModule(const VideoModule&) = delete;
  VideoModule& operator=(const VideoModule&) = delete;
};

const VideoModule& Module() {
  static const VideoModule module;
  return module;
}

const VideoModule& LoadedModule() {
  const VideoModule& module = Module();
  if (!module.open) {
    throw ConvertError("WebM and MP4 films need FFmpeg's libraries, which could not be loaded: " +
                       module.problem);
  }
  return module;
}

[[noreturn]] void Throw(const VideoModuleError& error) {
  if (error.kind == kVideoIoError) throw IoError::FromErrno(error.code ? error.code : EIO);
  throw ConvertError(error.text);
}

}  // namespace

struct VideoWriter::State {
  const VideoModule& module;
  VideoModuleWriter* writer;
  ~State() { module.close(writer); }
};

VideoWriter::VideoWriter(const std::string& path, VideoCodec codec, int width, int height, int fps,
                         ColorValue pad, const std::string& comment) {
  const VideoModule& module = LoadedModule();
  const std::uint8_t pad_bytes[3] = {GetRValue(pad), GetGValue(pad), GetBValue(pad)};
  VideoModuleError error;
  VideoModuleWriter* writer = module.open(path.c_str(), codec == VideoCodec::kVp9, width, height,
                                          fps, pad_bytes, comment.c_str(), &error);
  if (!writer) Throw(error);
  state_.reset(new State{module, writer});
}

VideoWriter::~VideoWriter() = default;

void VideoWriter::AddFrame(const std::uint8_t* const* rows, int channels) {
  VideoModuleError error;
  if (!state_->module.add(state_->writer, rows, channels, &error)) Throw(error);
}

void VideoWriter::Finish() {
  VideoModuleError error;
  if (!state_->module.finish(state_->writer, &error)) Throw(error);
}

std::optional<VideoContents> ReadVideo(int fd, VideoCodec codec, std::size_t comment_limit) {
  // Without the module no video can be read: the film is then made again, and says why.
  const VideoModule& module = Module();
  if (!module.open || comment_limit >= INT_MAX) return std::nullopt;
  VideoContents contents;
  std::string text(comment_limit + 1, '\0');
  const int length = module.read(fd, codec == VideoCodec::kVp9, text.data(),
                                 static_cast<int>(text.size()), &contents.packets);
  if (length < 0) return std::nullopt;
  text.resize(std::min(static_cast<std::size_t>(length), comment_limit));
  contents.comment = std::move(text);
  contents.comment_bytes = static_cast<std::size_t>(length);
  return contents;
}

}  // namespace tavrel
