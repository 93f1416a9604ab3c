// FFmpeg's side of the film's videos, built as a module of its own (tavrel-video.so) that
// tavrel-batch loads only when a WebM or MP4 film is asked for: FFmpeg's libraries and the
// codecs they bring cost every other run a tenth of a second and twenty megabytes to load.
// The module holds no Tavrel library; failures cross to the caller as a VideoModuleError.
#include "film/video_module.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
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

struct FormatFree {
  void operator()(AVFormatContext* f) const {
    if (f->pb) avio_closep(&f->pb);
    avformat_free_context(f);
  }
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

std::string AvText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

[[noreturn]] void Fails(const char* what, int error) {
  ConvertFails(std::string("the video encoder failed to ") + what + ": " + AvText(error));
}

}  // namespace

struct VideoModuleWriter {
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
      if (result < 0) IoFails(result == AVERROR(ENOSPC) ? ENOSPC : EIO);
    }
  }
};

namespace {

void Open(VideoModuleWriter& s, const std::string& path, bool webm, int width, int height, int fps,
          const std::uint8_t pad[3], const std::string& comment) {
  s.width = width;
  s.height = height;
  // The name is taken exclusively first; the muxer then writes the file made here.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) IoFails(errno);
  ::close(fd);

  // The libraries' own log lines are not the program's messages: failures come as exceptions.
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* format = nullptr;
  int result =
      avformat_alloc_output_context2(&format, nullptr, webm ? "webm" : "mp4", path.c_str());
  if (result < 0 || !format) Fails("start the file", result);
  s.format.reset(format);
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
  c.colorspace = AVCOL_SPC_SMPTE170M;
  c.color_range = AVCOL_RANGE_MPEG;
  if (format->oformat->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // Constant quality, chosen by measurement (README): the encoder keeps few frames in hand, so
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
  result = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (result < 0) IoFails(EIO);
  av_dict_set(&format->metadata, "comment", comment.c_str(), 0);
  AVDictionary* options = nullptr;
  if (!webm) av_dict_set(&options, "movflags", "+faststart", 0);
  result = avformat_write_header(format, &options);
  av_dict_free(&options);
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
  if (result < 0) Fails("end the file", result);
  if (avio_closep(&s.format->pb) < 0) IoFails(EIO);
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

int tavrel_video_comment(const char* path, char* out, int size) {
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path, nullptr, nullptr) < 0) return 0;
  int length = 0;
  if (const AVDictionaryEntry* tag = av_dict_get(opened->metadata, "comment", nullptr, 0)) {
    length = std::snprintf(out, static_cast<std::size_t>(size), "%s", tag->value);
  }
  avformat_close_input(&opened);
  return length;
}

}  // extern "C"
