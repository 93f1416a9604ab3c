#include "film/film_encoders.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <utility>

#include "draw/painter.h"
#include "film/apng_writer.h"
#include "film/frame_sink.h"
#include "film/video_writer.h"
#include "outputs/png_sink.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/output_set.h"

namespace tavrel {

std::string FailureText(const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error)) return OutOfMemoryError().what();
  return error.what();
}

namespace {

// Where a label goes on a frame of `width` x `height`: its font (the application's, a 24th of
// the frame's shorter side, at least 10 pixels), the text's box a padding in from the corner, and
// the box filled under it, from the corner to a padding beyond the text.
struct LabelLayout {
  Font font;
  Box text;
  Box fill;
};
LabelLayout LayOutLabel(const std::string& label, int width, int height) {
  const int pixels = std::max(10, std::min(height, width) / 24);
  LabelLayout layout{Font(FontFace::kLabel, pixels), {}, {}};
  const int pad = pixels / 3 + 1;
  const Box bounds = layout.font.BoundingBox(label);
  layout.text = {pad, pad, bounds.width, bounds.height};
  layout.fill = {0, 0, bounds.width + 2 * pad, bounds.height + 2 * pad};
  return layout;
}

// The rows of a frame `height` rows high that a label's fill covers from the top.
int RowsCovered(const Box& fill, int height) {
  return std::clamp(fill.top + fill.height, 0, height);
}

// Draws `label`, laid out for a frame of `width` x `height`, onto `image`: the frame, or its
// upper left part as large as the label's fill at least. The fill is opaque and reaches the
// frame's corner, so what is drawn does not depend on the frame's pixels. Returns the rows it
// covers.
int DrawLabel(FrameImage& image, const std::string& label, int width, int height) {
  const LabelLayout layout = LayOutLabel(label, width, height);
  Painter painter(image.surface(), /*antialias=*/false);
  painter.Fill(layout.fill, Opaque(kWhite));
  // Clipped to its box, which the fill covers.
  painter.TextInBox(layout.font, layout.text, label, Opaque(kBlack));
  return std::max(1, RowsCovered(layout.fill, height));
}

// The label's fill as LabelFrame draws it on a frame of `width` x `height`, with an alpha
// channel or not, cut to the frame: its rows are the first pixels of the frame's top rows. Empty
// without a label.
FrameImage LabelBox(int width, int height, bool alpha, const FilmFrame& source,
                    const FilmOptions& options) {
  const std::string label = FrameLabel(options.label, source.name, source.header_path);
  if (label.empty() || width <= 0 || height <= 0) return {};
  const Box fill = LayOutLabel(label, width, height).fill;
  FrameImage box(std::clamp(fill.left + fill.width, 1, width),
                 std::max(1, RowsCovered(fill, height)), alpha);
  if (box.empty()) throw std::bad_alloc();
  for (int y = 0; y < box.height(); ++y) std::memset(box.row(y), 0xFF, box.stride());
  DrawLabel(box, label, width, height);
  return box;
}

// What a film says of a picture that does not read.
IoError UnreadablePicture(const FilmFrame& source, const std::exception& why) {
  const auto* io = dynamic_cast<const IoError*>(&why);
  return IoError(io ? io->code() : 0, Format("cannot read the picture '%s' for the film: %s",
                                             {source.png_path, FailureText(why)}));
}

// `count` rows of `width` pixels of `from` channels as rows of `to` (3 or 4): alpha added,
// opaque, or left out.
void ConvertRows(const std::uint8_t* const* in, std::uint8_t* const* out, int count, int width,
                 int from, int to) {
  for (int y = 0; y < count; ++y) {
    const std::uint8_t* p = in[y];
    std::uint8_t* q = out[y];
    for (int x = 0; x < width; ++x, p += from, q += to) {
      q[0] = p[0];
      q[1] = p[1];
      q[2] = p[2];
      if (to == 4) q[3] = from == 4 ? p[3] : 255;
    }
  }
}

// The rows of a frame read from its PNG at a time.
constexpr int kBandRows = 16;

}  // namespace

int LabelFrame(FrameImage& frame, const FilmFrame& source, const FilmOptions& options) {
  const std::string text = FrameLabel(options.label, source.name, source.header_path);
  if (text.empty()) return 0;
  return DrawLabel(frame, text, frame.width(), frame.height());
}

int LabelRows(int width, int height, const FilmFrame& source, const FilmOptions& options) {
  const std::string text = FrameLabel(options.label, source.name, source.header_path);
  if (text.empty() || width <= 0 || height <= 0) return 0;
  return RowsCovered(LayOutLabel(text, width, height).fill, height);
}

PngFrame ReadPngFrame(const FilmFrame& source, const FilmOptions& options) {
  PngFrame frame;
  frame.source = source;
  try {
    frame.reader = std::make_unique<PngReader>(source.png_path);
    PngReader& reader = *frame.reader;
    if (std::size_t(reader.width()) * std::size_t(reader.height()) > MostHeldFramePixels()) {
      return frame;
    }
    FrameImage image(reader.width(), reader.height(), reader.alpha());
    if (image.empty()) throw std::bad_alloc();
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y) rows[std::size_t(y)] = image.row(y);
    reader.ReadRows(rows.data(), image.height());
    reader.Finish();
    frame.reader.reset();
    frame.held = std::move(image);
  } catch (const IoError& error) {
    throw UnreadablePicture(source, error);
  }
  LabelFrame(frame.held, source, options);
  return frame;
}

struct FilmEncoders::Film {
  FilmTarget target;
  OutputSet set;  // its staged file, removed unless put in place
  std::unique_ptr<ApngWriter> apng;
  std::unique_ptr<VideoWriter> video;
  bool failed = false;
  bool finished = false;
  std::string problem;

  bool writing() const { return !failed && !finished; }
  void Fail(const std::string& why) {
    if (!writing()) return;
    failed = true;
    problem = why;
    apng.reset();
    video.reset();
  }
};

FilmEncoders::FilmEncoders(const std::vector<FilmTarget>& films, int frames,
                           const std::string& record, int fps, ColorValue pad)
    : frames_(frames), record_(record), fps_(fps), pad_(pad) {
  for (const FilmTarget& target : films) {
    films_.push_back(std::make_unique<Film>());
    films_.back()->target = target;
  }
}

FilmEncoders::~FilmEncoders() = default;

bool FilmEncoders::Open(int width, int height, bool alpha, const std::string& name) {
  if (!opened_) {
    opened_ = true;
    first_name_ = name;
    width_ = width;
    height_ = height;
    alpha_ = alpha;
    rows_.resize(static_cast<std::size_t>(height_));
    const bool held = std::size_t(width_) * std::size_t(height_) <= MostHeldFramePixels();
    for (const auto& film : films_) {
      try {
        const std::string staged = film->set.Stage(film->target.path);
        if (film->target.format == FilmFormat::kApng) {
          film->apng = std::make_unique<ApngWriter>(staged, width_, height_, alpha_, frames_, fps_,
                                                    kSoftwareText, record_);
        } else if (!held) {
          film->Fail(
              Format("the pictures are too large for a video: %d x %d, over %d pixels a "
                     "frame (an APNG holds them: --animate apng)",
                     {width_, height_, int(MostHeldFramePixels())}));
        } else {
          film->video = std::make_unique<VideoWriter>(
              staged,
              film->target.format == FilmFormat::kWebm ? VideoCodec::kVp9 : VideoCodec::kH264,
              width_, height_, fps_, pad_, record_);
        }
      } catch (const std::exception& error) {
        film->Fail(FailureText(error));
      }
    }
  }
  if (width != width_ || height != height_) {
    Fail(Format("the pictures differ in size: %s is %d x %d, %s is %d x %d",
                {first_name_, width_, height_, name, width, height}));
    return false;
  }
  return true;
}

void FilmEncoders::Add(const FrameImage& frame, const std::string& name,
                       const std::vector<std::uint8_t>& image_data) {
  if (!Open(frame.width(), frame.height(), frame.alpha(), name)) return;
  const int channels = alpha_ ? 4 : 3;
  // A frame without the films' alpha channel gets it, opaque, or loses it.
  const bool convert = frame.alpha() != alpha_;
  const std::size_t row_bytes = std::size_t(width_) * std::size_t(channels);
  if (convert) converted_.resize(row_bytes * rows_.size());
  for (std::size_t y = 0; y < rows_.size(); ++y) {
    const std::uint8_t* row = frame.row(static_cast<int>(y));
    if (convert) {
      std::uint8_t* to = converted_.data() + y * row_bytes;
      ConvertRows(&row, &to, 1, width_, frame.channels(), channels);
      row = to;
    }
    rows_[y] = row;
  }
  // The frame's own image data stands for its pixels as they are, not for a converted copy.
  const bool deflated = !image_data.empty() && !convert;
  for (const auto& film : films_) {
    if (!film->writing()) continue;
    try {
      if (film->apng && deflated) {
        film->apng->AddDeflatedFrame(image_data.data(), image_data.size());
      } else if (film->apng) {
        film->apng->AddFrame(rows_.data());
      }
      if (film->video) film->video->AddFrame(rows_.data(), channels);
    } catch (const std::exception& error) {
      film->Fail(FailureText(error));
    }
  }
}

void FilmEncoders::Add(PngFrame& frame, const FilmOptions& options) {
  if (!frame.reader) {
    Add(frame.held, frame.source.name);
    return;
  }
  PngReader& reader = *frame.reader;
  const int width = reader.width();
  const int height = reader.height();
  if (!Open(width, height, reader.alpha(), frame.source.name)) {
    return;
  }
  // Only an animated PNG takes frames this large.
  const auto writing_apng = [this] {
    return std::any_of(films_.begin(), films_.end(), [](const std::unique_ptr<Film>& film) {
      return film->writing() && film->apng;
    });
  };
  if (!writing_apng()) return;
  const int from = reader.channels();
  const int to = alpha_ ? 4 : 3;
  const FrameImage label = LabelBox(width, height, alpha_, frame.source, options);
  const std::size_t row_bytes = std::size_t(width) * std::size_t(to);
  std::vector<std::uint8_t> read(std::size_t(kBandRows) * reader.row_bytes());
  std::vector<std::uint8_t> converted(from == to ? 0 : std::size_t(kBandRows) * row_bytes);
  std::vector<std::uint8_t*> in(kBandRows);
  std::vector<std::uint8_t*> out(kBandRows);
  for (std::size_t r = 0; r < in.size(); ++r) {
    in[r] = read.data() + r * reader.row_bytes();
    out[r] = from == to ? in[r] : converted.data() + r * row_bytes;
  }
  const auto each_apng = [this](const std::function<void(ApngWriter&)>& step) {
    for (const auto& film : films_) {
      if (!film->writing() || !film->apng) continue;
      try {
        step(*film->apng);
      } catch (const std::exception& error) {
        film->Fail(FailureText(error));
      }
    }
  };
  each_apng([](ApngWriter& apng) { apng.BeginFrame(); });
  for (int y = 0; y < height && writing_apng(); y += kBandRows) {
    const int count = std::min(kBandRows, height - y);
    try {
      reader.ReadRows(in.data(), count);
    } catch (const std::exception& error) {
      throw UnreadablePicture(frame.source, error);
    }
    if (from != to) ConvertRows(in.data(), out.data(), count, width, from, to);
    for (int r = 0; r < count && y + r < label.height(); ++r) {
      std::memcpy(out[std::size_t(r)], label.row(y + r),
                  std::size_t(label.width()) * std::size_t(to));
    }
    each_apng([&](ApngWriter& apng) { apng.AddFrameRows(out.data(), count); });
  }
  if (!writing_apng()) return;
  try {
    reader.Finish();
  } catch (const std::exception& error) {
    throw UnreadablePicture(frame.source, error);
  }
  each_apng([](ApngWriter& apng) { apng.EndFrame(); });
}

void FilmEncoders::Finish() {
  for (const auto& film : films_) {
    if (!film->writing()) continue;
    try {
      if (film->apng) film->apng->Finish();
      if (film->video) film->video->Finish();
      film->apng.reset();
      film->video.reset();
      film->set.Commit();
      film->finished = true;
    } catch (const std::exception& error) {
      film->Fail(FailureText(error));
    }
  }
}

void FilmEncoders::Fail(const std::string& problem) {
  for (const auto& film : films_) film->Fail(problem);
}

bool FilmEncoders::writing() const {
  return std::any_of(films_.begin(), films_.end(),
                     [](const std::unique_ptr<Film>& film) { return film->writing(); });
}

std::vector<FilmOutcome> FilmEncoders::Outcomes(double seconds) const {
  std::vector<FilmOutcome> outcomes;
  for (const auto& film : films_) {
    FilmOutcome& outcome = outcomes.emplace_back();
    outcome.status = film->finished ? FilmOutcome::Status::kWritten
                     : film->failed ? FilmOutcome::Status::kFailed
                                    : FilmOutcome::Status::kRemake;
    outcome.problem = film->problem;
    outcome.seconds = seconds;
  }
  return outcomes;
}

}  // namespace tavrel
