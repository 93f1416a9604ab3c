#include "film/film_encoders.h"

#include <QFont>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

#include "film/video_writer.h"
#include "outputs/png_sink.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/output_set.h"
#include "png/apng_writer.h"

namespace tavrel {

std::string FailureText(const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error)) return OutOfMemoryError().what();
  return error.what();
}

namespace {

// Where a label goes on a frame of `width` x `height` whose font metrics `device` gives (the
// frame, or a picture of its resolution): its font, the text's box and the box filled under it.
struct LabelLayout {
  QFont font;
  QRect text;
  QRect fill;
};
LabelLayout LayOutLabel(const QString& label, const QFont& base, int width, int height,
                        const QPaintDevice& device) {
  LabelLayout layout{base, {}, {}};
  layout.font.setPixelSize(std::max(10, std::min(height, width) / 24));
  const int pad = layout.font.pixelSize() / 3 + 1;
  layout.text = QFontMetrics(layout.font, &device).boundingRect(label);
  layout.text.moveTopLeft(QPoint(pad, pad));
  layout.fill = layout.text.adjusted(-pad, -pad, pad, pad);
  return layout;
}

// The rows of a frame `height` rows high that a label's fill covers from the top.
int RowsCovered(const QRect& fill, int height) { return std::clamp(fill.bottom() + 1, 0, height); }

}  // namespace

int LabelFrame(QImage& frame, const FilmFrame& source, const FilmOptions& options) {
  const std::string text = FrameLabel(options.label, source.name, source.header_path);
  if (text.empty()) return 0;
  QPainter painter(&frame);
  const QString label = QString::fromStdString(text);
  const LabelLayout layout =
      LayOutLabel(label, painter.font(), frame.width(), frame.height(), frame);
  painter.setFont(layout.font);
  painter.fillRect(layout.fill, QColor(255, 255, 255, 255));
  painter.setPen(Qt::black);
  // Clipped to its box, which the fill covers.
  painter.drawText(layout.text, Qt::AlignLeft | Qt::AlignTop, label);
  return std::max(1, RowsCovered(layout.fill, frame.height()));
}

int LabelRows(int width, int height, const FilmFrame& source, const FilmOptions& options) {
  const std::string text = FrameLabel(options.label, source.name, source.header_path);
  if (text.empty() || width <= 0 || height <= 0) return 0;
  // A frame's metrics are those of any picture of its resolution, as one pixel of it.
  QImage probe(1, 1, QImage::Format_RGB888);
  const QPainter painter(&probe);
  const LabelLayout layout =
      LayOutLabel(QString::fromStdString(text), painter.font(), width, height, probe);
  return RowsCovered(layout.fill, height);
}

QImage FrameFromPng(const FilmFrame& source, const FilmOptions& options) {
  QImage frame(QString::fromStdString(source.png_path), "PNG");
  if (frame.isNull()) {
    throw IoError(0, Format("cannot read the picture '%s' for the film", {source.png_path}));
  }
  frame.convertTo(frame.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  LabelFrame(frame, source, options);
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

void FilmEncoders::Add(const QImage& frame, const std::string& name,
                       const std::vector<std::uint8_t>& image_data) {
  if (!opened_) {
    opened_ = true;
    first_name_ = name;
    size_ = frame.size();
    format_ = frame.format();
    rows_.resize(static_cast<std::size_t>(size_.height()));
    const bool alpha = format_ == QImage::Format_RGBA8888;
    for (const auto& film : films_) {
      try {
        const std::string staged = film->set.Stage(film->target.path);
        if (film->target.format == FilmFormat::kApng) {
          film->apng = std::make_unique<ApngWriter>(staged, size_.width(), size_.height(), alpha,
                                                    frames_, fps_, kSoftwareText, record_);
        } else {
          film->video = std::make_unique<VideoWriter>(
              staged,
              film->target.format == FilmFormat::kWebm ? VideoCodec::kVp9 : VideoCodec::kH264,
              size_.width(), size_.height(), fps_, pad_, record_);
        }
      } catch (const std::exception& error) {
        film->Fail(FailureText(error));
      }
    }
  }
  if (frame.size() != size_) {
    Fail(Format("the pictures differ in size: %s is %d x %d, %s is %d x %d",
                {first_name_, size_.width(), size_.height(), name, frame.width(), frame.height()}));
    return;
  }
  const QImage* pixels = &frame;
  QImage converted;
  if (frame.format() != format_) {
    converted = frame.convertToFormat(format_);
    pixels = &converted;
  }
  for (std::size_t y = 0; y < rows_.size(); ++y) {
    rows_[y] = pixels->constScanLine(static_cast<int>(y));
  }
  const int channels = format_ == QImage::Format_RGBA8888 ? 4 : 3;
  // The frame's own image data stands for its pixels as they are, not for a converted copy.
  const bool deflated = !image_data.empty() && pixels == &frame;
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
