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
#include "render/color_bar.h"

namespace tavrel {

std::string FailureText(const std::exception& error) {
  // The what() of a bad_alloc is up to the library, so the program's own message stands in for it.
  if (dynamic_cast<const std::bad_alloc*>(&error)) return OutOfMemoryError().what();
  return error.what();
}

namespace {

// Where a label goes on a frame of `width` x `height`: in the colour bar's face at the size the
// bar's texts take beside a picture of the frame's height, the text's box a padding in from the
// corner, over a strip from the corner to a padding beyond the text.
struct LabelLayout {
  Font font;
  Box text;
  Box strip;
};
LabelLayout LayOutLabel(const std::string& label, int width, int height) {
  const int pixels = ColorBarFontPixels(height);
  LabelLayout layout{ColorBarFont(pixels), {}, {}};
  const int pad = std::max(3, pixels / 3);
  const Box bounds = layout.font.BoundingBox(label);
  const int text_width = std::min(bounds.width, std::max(0, width - 2 * pad));
  layout.text = {pad, pad, text_width, bounds.height};
  layout.strip = {0, 0, text_width + 2 * pad, bounds.height + 2 * pad};
  return layout;
}

// The strip under a label: white, translucent enough that the map reads through it.
constexpr std::uint32_t kLabelStrip = 0x99FFFFFFu;

// The rows of a frame `height` rows high that a label's strip covers from the top.
int RowsCovered(const Box& strip, int height) {
  return std::clamp(strip.top + strip.height, 0, height);
}

// Draws `label`, laid out for a frame of `width` x `height`, onto `image`: the frame, or its top
// rows as many as the strip covers at least. Returns the rows it covers.
int DrawLabel(FrameImage& image, const std::string& label, int width, int height) {
  const LabelLayout layout = LayOutLabel(label, width, height);
  Painter painter(image.surface(), /*antialias=*/true);
  painter.Fill(layout.strip, kLabelStrip);
  // Clipped to its box, which the strip covers.
  painter.TextInBox(layout.font, layout.text, label, Opaque(kBlack));
  return std::max(1, RowsCovered(layout.strip, height));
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
  const std::string text = FrameLabel(options.label, source.name, source.header_path, source.keys);
  if (text.empty()) return 0;
  return DrawLabel(frame, text, frame.width(), frame.height());
}

int LabelRows(int width, int height, const FilmFrame& source, const FilmOptions& options) {
  const std::string text = FrameLabel(options.label, source.name, source.header_path, source.keys);
  if (text.empty() || width <= 0 || height <= 0) return 0;
  return RowsCovered(LayOutLabel(text, width, height).strip, height);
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
  std::string record;  // what the film holds of what it was made from
  OutputSet set;       // its staged file, removed unless put in place
  std::unique_ptr<ApngWriter> apng;
  std::unique_ptr<VideoWriter> video;
  bool failed = false;
  bool finished = false;
  std::string problem;

  bool writing() const { return !failed && !finished; }
  void Fail(const std::string& why) {
    // The first problem is the one kept, and a finished film can no longer fail.
    if (!writing()) return;
    failed = true;
    problem = why;
    apng.reset();
    video.reset();
  }
};

FilmEncoders::FilmEncoders(const std::vector<FilmTarget>& films,
                           const std::vector<FilmFrame>& frames, const FilmOptions& options,
                           ColorValue pad)
    : frames_(static_cast<int>(frames.size())), fps_(options.fps), pad_(pad) {
  for (const FilmTarget& target : films) {
    films_.push_back(std::make_unique<Film>());
    films_.back()->target = target;
    films_.back()->record = FilmRecord(frames, options);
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
        const FilmForm& form = FormOf(film->target.format);
        if (!form.codec) {
          film->apng = std::make_unique<ApngWriter>(staged, width_, height_, alpha_, frames_, fps_,
                                                    kSoftwareText, film->record);
        } else if (!held) {
          film->Fail(
              Format("the pictures are too large for a video: %d x %d, over %d pixels a "
                     "frame (an APNG holds them: --animate apng)",
                     {width_, height_, int(MostHeldFramePixels())}));
        } else {
          film->video = std::make_unique<VideoWriter>(staged, *form.codec, width_, height_, fps_,
                                                      pad_, film->record);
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
  const std::string label =
      FrameLabel(options.label, frame.source.name, frame.source.header_path, frame.source.keys);
  const int label_rows = label.empty() ? 0 : LabelRows(width, height, frame.source, options);
  const std::size_t row_bytes = std::size_t(width) * std::size_t(to);
  std::vector<std::uint8_t> read(std::size_t(kBandRows) * reader.row_bytes());
  std::vector<std::uint8_t> converted(from == to ? 0 : std::size_t(kBandRows) * row_bytes);
  std::vector<std::uint8_t*> in(kBandRows);
  std::vector<std::uint8_t*> out(kBandRows);
  for (std::size_t r = 0; r < in.size(); ++r) {
    in[r] = read.data() + r * reader.row_bytes();
    out[r] = from == to ? in[r] : converted.data() + r * row_bytes;
  }
  const auto read_rows = [&](int count) {
    try {
      reader.ReadRows(in.data(), count);
    } catch (const std::exception& error) {
      throw UnreadablePicture(frame.source, error);
    }
    if (from != to) ConvertRows(in.data(), out.data(), count, width, from, to);
  };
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
  // The rows under the label are gathered first, since it is drawn over their pixels.
  if (label_rows > 0) {
    FrameImage top(width, label_rows, alpha_);
    if (top.empty()) throw std::bad_alloc();
    for (int y = 0; y < label_rows; y += kBandRows) {
      const int count = std::min(kBandRows, label_rows - y);
      read_rows(count);
      for (int r = 0; r < count; ++r) std::memcpy(top.row(y + r), out[std::size_t(r)], row_bytes);
    }
    DrawLabel(top, label, width, height);
    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(label_rows));
    for (int y = 0; y < label_rows; ++y) rows[std::size_t(y)] = top.row(y);
    each_apng([&](ApngWriter& apng) { apng.AddFrameRows(rows.data(), label_rows); });
  }
  for (int y = label_rows; y < height && writing_apng(); y += kBandRows) {
    const int count = std::min(kBandRows, height - y);
    read_rows(count);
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
      // The encoders are gone before Commit, so none is alive while the staged file is put in
      // place.
      film->apng.reset();
      film->video.reset();
      film->set.Commit();
      // Set only after Commit, since Fail ignores a finished film and an error from Commit would
      // be lost.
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
  // Also false when there are no films.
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
