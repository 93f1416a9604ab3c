// FFmpeg's side of the film's videos, built as a module of its own (tavrel-video.so) that
// tavrel-batch loads only when a WebM or MP4 film is asked for: FFmpeg's libraries and the
// codecs they bring cost every other run a tenth of a second and twenty megabytes to load.
// The module holds no Tavrel library; failures cross to the caller as a VideoModuleError.
// A film is a file and only a file: FFmpeg reads and writes it through AVIOContexts of ours over
// a descriptor opened here or by the caller, never through a name, which FFmpeg would read as a
// URL ("pipe:x", "tcp:host:port"). FFmpeg's own log is off: the caller words what failed.
#include "film/video_module.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace tavrel {

namespace {

// A failure inside the module, turned into a VideoModuleError at its entry points.
struct Failure {
  int kind;
  int code;
  std::string text;
};

[[noreturn]] void IoFails(int code) { throw Failure{kVideoIoError, code, {}}; }
[[noreturn]] void ConvertFails(std::string text) {
  throw Failure{kVideoConvertError, 0, std::move(text)};
}

// The output's context; its AVIOContext is the writer's own (Output), freed after it.
struct FormatFree {
  void operator()(AVFormatContext* f) const { avformat_free_context(f); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct InputClose {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

std::string AvText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

[[noreturn]] void Fails(const char* what, int error) {
  ConvertFails(std::string("the video encoder failed to ") + what + ": " + AvText(error));
}

// The libraries' log lines are not the program's messages: off from the moment the module is
// loaded, for writing and reading alike.
void NoLog(void*, int, const char*, std::va_list) {}
[[maybe_unused]] const bool kLogOff = [] {
  av_log_set_level(AV_LOG_QUIET);
  av_log_set_callback(NoLog);
  return true;
}();

constexpr int kIoBufferBytes = 1 << 16;

// A position in a descriptor's file, read by offset (pread), so that a reader never moves the
// descriptor's own offset, which the writer of the same file uses.
struct ReadCursor {
  int fd;
  std::int64_t at = 0;
};

int ReadPacket(void* opaque, std::uint8_t* buffer, int size) {
  auto& cursor = *static_cast<ReadCursor*>(opaque);
  for (;;) {
    const ssize_t got = ::pread(cursor.fd, buffer, static_cast<std::size_t>(size), cursor.at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return AVERROR(errno);
    if (got == 0) return AVERROR_EOF;
    cursor.at += got;
    return static_cast<int>(got);
  }
}

// The size of the file on `fd`, or a negative AVERROR.
std::int64_t FileBytes(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return AVERROR(errno);
  return info.st_size;
}

std::int64_t SeekCursor(void* opaque, std::int64_t offset, int whence) {
  auto& cursor = *static_cast<ReadCursor*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return FileBytes(cursor.fd);
  std::int64_t base = 0;
  if (whence == SEEK_CUR) {
    base = cursor.at;
  } else if (whence == SEEK_END) {
    base = FileBytes(cursor.fd);
    if (base < 0) return base;
  } else if (whence != SEEK_SET) {
    return AVERROR(EINVAL);
  }
  if (offset < -base) return AVERROR(EINVAL);
  cursor.at = base + offset;
  return cursor.at;
}

// An AVIOContext that reads the file on `fd` (not owned) from its start; null when memory is
// short. Freed by FreeReader.
AVIOContext* NewReader(int fd) {
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
  auto* cursor = new (std::nothrow) ReadCursor{fd};
  AVIOContext* io = buffer && cursor ? avio_alloc_context(buffer, kIoBufferBytes, 0, cursor,
                                                          ReadPacket, nullptr, SeekCursor)
                                     : nullptr;
  if (!io) {
    av_free(buffer);
    delete cursor;
  }
  return io;
}

void FreeReader(AVIOContext* io) {
  if (!io) return;
  delete static_cast<ReadCursor*>(io->opaque);
  av_freep(&io->buffer);
  avio_context_free(&io);
}
struct ReaderFree {
  void operator()(AVIOContext* io) const { FreeReader(io); }
};

// A format's io_open that opens nothing: no muxer or demuxer of ours opens a second file.
int OpenNothing(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// The film's file, created here, and the AVIOContext FFmpeg writes it through: writes at the
// descriptor's offset, seeks that move it (MP4's index and +faststart, WebM's sizes and cues
// are written back over what was written first), and a reader of the same descriptor for
// +faststart's second pass. Closes the descriptor when it goes.
struct Output {
  int fd = -1;
  AVIOContext* io = nullptr;
  int error = 0;  // the errno of the first write or seek that failed

  ~Output() {
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (fd >= 0) ::close(fd);
  }

  static int Write(void* opaque, std::uint8_t* buffer, int size) {
    auto& out = *static_cast<Output*>(opaque);
    while (size > 0) {
      const ssize_t put = ::write(out.fd, buffer, static_cast<std::size_t>(size));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return out.Failed(put < 0 ? errno : ENOSPC);
      buffer += put;
      size -= static_cast<int>(put);
    }
    return 0;
  }

  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto& out = *static_cast<Output*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return FileBytes(out.fd);
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return AVERROR(EINVAL);
    const off_t at = ::lseek(out.fd, offset, whence);
    return at < 0 ? out.Failed(errno) : at;
  }

  // +faststart reads back what it wrote: through our own descriptor, whatever the name.
  static int OpenReader(AVFormatContext* format, AVIOContext** pb, const char*, int flags,
                        AVDictionary**) {
    if (flags != AVIO_FLAG_READ) return AVERROR(EPERM);
    *pb = NewReader(static_cast<Output*>(format->opaque)->fd);
    return *pb ? 0 : AVERROR(ENOMEM);
  }
  static int CloseReader(AVFormatContext*, AVIOContext* pb) {
    FreeReader(pb);
    return 0;
  }

  int Failed(int code) {
    if (error == 0) error = code ? code : EIO;
    return AVERROR(error);
  }
  // Fails as an IoError with the first write's errno when there was one, else with `otherwise`.
  [[noreturn]] void IoFailsAfter(int otherwise) const { IoFails(error ? error : otherwise); }
};

}  // namespace

struct VideoModuleWriter {
  Output output;  // first: it outlives the format writing through it
  std::unique_ptr<AVFormatContext, FormatFree> format;
  std::unique_ptr<AVCodecContext, CodecFree> codec;
  std::unique_ptr<AVFrame, FrameFree> frame;
  std::unique_ptr<AVPacket, PacketFree> packet;
  std::unique_ptr<SwsContext, ScaleFree> scale;
  AVStream* stream = nullptr;  // owned by `format`
  int width = 0;
  int height = 0;
  std::uint8_t pad[3] = {};
  // A frame's RGB at the even size, padded; made for the first frame that needs it (one with
  // alpha, or of an odd size), so a frame that is its own even RGB picture is not copied.
  std::vector<std::uint8_t> padded;
  std::int64_t next = 0;

  // Sends `input` (null: the end) and writes every packet the encoder gives back.
  void Encode(AVFrame* input) {
    int result = avcodec_send_frame(codec.get(), input);
    if (result < 0) Fails("take a frame", result);
    for (;;) {
      result = avcodec_receive_packet(codec.get(), packet.get());
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
      if (result < 0) Fails("encode a frame", result);
      av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      result = av_interleaved_write_frame(format.get(), packet.get());
      if (result < 0) output.IoFailsAfter(EIO);
    }
  }
};

namespace {

void Open(VideoModuleWriter& s, const std::string& path, bool webm, int width, int height, int fps,
          const std::uint8_t pad[3], const std::string& comment) {
  s.width = width;
  s.height = height;
  // The name is taken exclusively; the muxer writes the file made here, through its descriptor
  // (read and write: +faststart reads back what it wrote).
  s.output.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (s.output.fd < 0) IoFails(errno);

  AVFormatContext* format = nullptr;
  // No file name: the format writes through our context alone.
  int result = avformat_alloc_output_context2(&format, nullptr, webm ? "webm" : "mp4", nullptr);
  if (result < 0 || !format) Fails("start the file", result);
  s.format.reset(format);
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
  if (!buffer) IoFails(ENOMEM);
  s.output.io = avio_alloc_context(buffer, kIoBufferBytes, 1, &s.output, nullptr, Output::Write,
                                   Output::Seek);
  if (!s.output.io) {
    av_free(buffer);
    IoFails(ENOMEM);
  }
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  format->opaque = &s.output;
  format->io_open = Output::OpenReader;
  format->io_close2 = Output::CloseReader;
  const AVCodec* encoder = avcodec_find_encoder(webm ? AV_CODEC_ID_VP9 : AV_CODEC_ID_H264);
  if (!encoder)
    ConvertFails(webm ? "no VP9 encoder is installed" : "no H.264 encoder is installed");
  s.codec.reset(avcodec_alloc_context3(encoder));
  s.frame.reset(av_frame_alloc());
  s.packet.reset(av_packet_alloc());
  if (!s.codec || !s.frame || !s.packet) IoFails(ENOMEM);
  AVCodecContext& c = *s.codec;
  c.width = (width + 1) / 2 * 2;
  c.height = (height + 1) / 2 * 2;
  c.pix_fmt = AV_PIX_FMT_YUV420P;
  c.time_base = AVRational{1, fps};
  c.framerate = AVRational{fps, 1};
  c.gop_size = 4 * fps;
  // Tagged BT.709 throughout, as players take pictures of this size, and converted so.
  c.color_primaries = AVCOL_PRI_BT709;
  c.color_trc = AVCOL_TRC_BT709;
  c.colorspace = AVCOL_SPC_BT709;
  c.color_range = AVCOL_RANGE_MPEG;
  if (format->oformat->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // Constant quality, measured (docs/films.md): the encoder keeps few frames in hand, so
  // its memory does not grow with the frame size times a long lookahead. VP9 at crf 16 in the
  // realtime deadline at speed 8, no lookahead, rows and tile columns in parallel; H.264 at crf
  // 14 with the veryfast preset tuned for no latency (no lookahead, no B frames, slices in
  // parallel) and whole-pixel motion search (subme 0: x264 then keeps no half-pixel planes of
  // its frames, some 10 MB at the standard size, for files about a tenth larger at the same
  // quality). Two threads each.
  c.thread_count = 2;
  if (webm) {
    c.bit_rate = 0;
    av_opt_set(c.priv_data, "crf", "16", 0);
    av_opt_set(c.priv_data, "deadline", "realtime", 0);
    av_opt_set(c.priv_data, "cpu-used", "8", 0);
    av_opt_set(c.priv_data, "lag-in-frames", "0", 0);
    av_opt_set(c.priv_data, "row-mt", "1", 0);
    av_opt_set(c.priv_data, "tile-columns", "2", 0);
  } else {
    av_opt_set(c.priv_data, "crf", "14", 0);
    av_opt_set(c.priv_data, "preset", "veryfast", 0);
    av_opt_set(c.priv_data, "tune", "zerolatency", 0);
    av_opt_set(c.priv_data, "x264-params", "subme=0", 0);
  }
  result = avcodec_open2(&c, encoder, nullptr);
  if (result < 0) Fails("open", result);
  s.stream = avformat_new_stream(format, nullptr);
  if (!s.stream) IoFails(ENOMEM);
  s.stream->time_base = c.time_base;
  s.stream->avg_frame_rate = c.framerate;
  result = avcodec_parameters_from_context(s.stream->codecpar, &c);
  if (result < 0) Fails("describe the stream", result);
  format->pb = s.output.io;
  av_dict_set(&format->metadata, "comment", comment.c_str(), 0);
  AVDictionary* options = nullptr;
  if (!webm) av_dict_set(&options, "movflags", "+faststart", 0);
  result = avformat_write_header(format, &options);
  av_dict_free(&options);
  if (result < 0 && s.output.error) IoFails(s.output.error);
  if (result < 0) Fails("write the header", result);

  s.frame->format = c.pix_fmt;
  s.frame->width = c.width;
  s.frame->height = c.height;
  result = av_frame_get_buffer(s.frame.get(), 0);
  if (result < 0) IoFails(ENOMEM);
  s.scale.reset(sws_getContext(c.width, c.height, AV_PIX_FMT_RGB24, c.width, c.height,
                               AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr,
                               nullptr));
  if (!s.scale) ConvertFails("the video encoder cannot convert the colours");
  // Full-range RGB to limited-range YUV by BT.709's matrix, the one the stream is tagged with.
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  if (sws_setColorspaceDetails(s.scale.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16) < 0) {
    ConvertFails("the video encoder cannot convert the colours");
  }
  std::memcpy(s.pad, pad, 3);
}

// The distance between the rows of a picture held as one block of red, green and blue rows at
// the video's even size, or 0 when the rows must be copied and padded first.
std::ptrdiff_t EvenRowsStride(const VideoModuleWriter& s, const std::uint8_t* const* rows,
                              int channels) {
  if (channels != 3 || s.width != s.codec->width || s.height != s.codec->height) return 0;
  const std::ptrdiff_t stride = s.height > 1 ? rows[1] - rows[0] : s.width * 3;
  if (stride < s.width * 3 || stride > INT_MAX) return 0;
  for (int y = 1; y < s.height; ++y) {
    if (rows[y] != rows[0] + y * stride) return 0;
  }
  return stride;
}

void AddFrame(VideoModuleWriter& s, const std::uint8_t* const* rows, int channels) {
  const std::uint8_t* source[1] = {rows[0]};
  int stride[1] = {static_cast<int>(EvenRowsStride(s, rows, channels))};
  if (stride[0] == 0) {
    // Alpha left out, or the picture padded to the even size: through the padded copy.
    const std::size_t line = std::size_t(s.codec->width) * 3;
    if (s.padded.empty()) {
      s.padded.resize(line * std::size_t(s.codec->height));
      for (std::size_t i = 0; i < s.padded.size(); i += 3) std::memcpy(&s.padded[i], s.pad, 3);
    }
    for (int y = 0; y < s.height; ++y) {
      std::uint8_t* out = s.padded.data() + std::size_t(y) * line;
      for (int x = 0; x < s.width; ++x) std::memcpy(out + x * 3, rows[y] + x * channels, 3);
    }
    source[0] = s.padded.data();
    stride[0] = static_cast<int>(line);
  }
  const int result = av_frame_make_writable(s.frame.get());
  if (result < 0) Fails("take a frame", result);
  sws_scale(s.scale.get(), source, stride, 0, s.codec->height, s.frame->data, s.frame->linesize);
  s.frame->pts = s.next++;
  s.Encode(s.frame.get());
}

void Finish(VideoModuleWriter& s) {
  s.Encode(nullptr);
  const int result = av_write_trailer(s.format.get());
  if (result < 0 && s.output.error) IoFails(s.output.error);
  if (result < 0) Fails("end the file", result);
  avio_flush(s.output.io);
  if (s.output.io->error < 0) s.output.IoFailsAfter(EIO);
  if (::close(std::exchange(s.output.fd, -1)) != 0) IoFails(errno);
}

// The comment tag and the packets of the video on `fd`, read to its end through our own
// context; false when it cannot be read to its end or a packet is cut short.
bool ReadVideo(int fd, bool webm, std::string& comment, std::int64_t& packets) {
  const AVInputFormat* demuxer = av_find_input_format(webm ? "webm" : "mp4");
  const std::unique_ptr<AVIOContext, ReaderFree> io(NewReader(fd));
  AVFormatContext* opened = avformat_alloc_context();
  if (!demuxer || !io || !opened) {
    avformat_free_context(opened);
    return false;
  }
  opened->pb = io.get();
  opened->flags |= AVFMT_FLAG_CUSTOM_IO;
  opened->io_open = OpenNothing;
  // The demuxer is the film's own: nothing is probed, so the bytes cannot choose another.
  if (avformat_open_input(&opened, nullptr, demuxer, nullptr) < 0) return false;  // freed
  const std::unique_ptr<AVFormatContext, InputClose> input(opened);
  if (const AVDictionaryEntry* tag = av_dict_get(input->metadata, "comment", nullptr, 0)) {
    comment = tag->value;
  }
  const std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  if (!packet) return false;
  int result = 0;
  while ((result = av_read_frame(input.get(), packet.get())) >= 0) {
    const bool cut = packet->flags & AV_PKT_FLAG_CORRUPT;
    av_packet_unref(packet.get());
    if (cut) return false;
    ++packets;
  }
  return result == AVERROR_EOF && io->error == 0;
}

// Runs `step`, turning a failure into `error`. False when it failed.
template <typename Step>
bool Guarded(VideoModuleError* error, Step step) {
  try {
    step();
    return true;
  } catch (const Failure& failure) {
    error->kind = failure.kind;
    error->code = failure.code;
    std::snprintf(error->text, sizeof error->text, "%s", failure.text.c_str());
  } catch (const std::bad_alloc&) {
    error->kind = kVideoIoError;
    error->code = ENOMEM;
  }
  return false;
}

}  // namespace

}  // namespace tavrel

extern "C" {

using tavrel::VideoModuleError;
using tavrel::VideoModuleWriter;

VideoModuleWriter* tavrel_video_open(const char* path, int webm, int width, int height, int fps,
                                     const std::uint8_t pad[3], const char* comment,
                                     VideoModuleError* error) {
  auto writer = std::make_unique<VideoModuleWriter>();
  if (!tavrel::Guarded(error, [&] {
        tavrel::Open(*writer, path, webm != 0, width, height, fps, pad, comment);
      })) {
    return nullptr;
  }
  return writer.release();
}

int tavrel_video_add(VideoModuleWriter* writer, const std::uint8_t* const* rows, int channels,
                     VideoModuleError* error) {
  return tavrel::Guarded(error, [&] { tavrel::AddFrame(*writer, rows, channels); });
}

int tavrel_video_finish(VideoModuleWriter* writer, VideoModuleError* error) {
  return tavrel::Guarded(error, [&] { tavrel::Finish(*writer); });
}

void tavrel_video_close(VideoModuleWriter* writer) { delete writer; }

int tavrel_video_read(int fd, int webm, char* comment, int size, std::int64_t* packets) {
  try {
    std::string text;
    std::int64_t count = 0;
    if (!tavrel::ReadVideo(fd, webm != 0, text, count)) return -1;
    *packets = count;
    return std::snprintf(comment, static_cast<std::size_t>(size), "%s", text.c_str());
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // extern "C"
