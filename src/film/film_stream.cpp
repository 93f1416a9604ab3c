#include "film/film_stream.h"

#include <chrono>
#include <utility>

#include "film/film_encoders.h"

namespace tavrel {

FilmStream::FilmStream(std::vector<FilmTarget> films, std::vector<FilmFrame> frames,
                       const std::vector<bool>& queued, const FilmOptions& options, ColorValue pad,
                       std::size_t capacity)
    : films_(std::move(films)),
      frames_(std::move(frames)),
      queued_(queued),
      options_(options),
      pad_(pad),
      queue_(capacity) {
  for (std::size_t f = 0; f < queued_.size(); ++f) {
    if (queued_[f]) handed_.push_back(f);
  }
  for (const FilmTarget& film : films_) apng_ = apng_ || film.format == FilmFormat::kApng;
}

void FilmStream::Hand(std::size_t index, FrameImage frame, FrameData kept) {
  const int labelled = LabelFrame(frame, frames_[handed_[index]], options_);
  std::vector<std::uint8_t> image_data;
  if (!apng_) {
    // The videos take the pixels alone.
  } else if (labelled == 0 && !kept.stream.empty()) {
    image_data = std::move(kept.stream);
  } else {
    // Deflated here, on the job, rather than on the films' thread.
    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(frame.height()));
    for (int y = 0; y < frame.height(); ++y) rows[static_cast<std::size_t>(y)] = frame.row(y);
    image_data = FrameImageData(rows.data(), frame.width(), frame.height(), frame.alpha(),
                                labelled <= kept.cut ? &kept : nullptr);
  }
  queue_.Put(index, std::move(frame), std::move(image_data));
}

int FilmStream::LabelRows(std::size_t index, int width, int height) const {
  return tavrel::LabelRows(width, height, frames_[handed_[index]], options_);
}

void FilmStream::LeaveOut(std::size_t index) { queue_.LeaveOut(index); }

void FilmStream::Close() { queue_.Close(); }

std::vector<FilmOutcome> FilmStream::Write(const std::function<bool()>& stop) {
  // However it ends, frames still handed over are dropped and their jobs go on.
  struct DropTheRest {
    FrameQueue& queue;
    ~DropTheRest() { queue.Abandon(); }
  } drop_the_rest{queue_};
  using Clock = std::chrono::steady_clock;
  Clock::duration worked{};
  Clock::time_point since = Clock::now();
  FilmEncoders encoders(films_, frames_, options_, pad_);
  try {
    for (std::size_t f = 0; f < frames_.size() && encoders.writing(); ++f) {
      if (stop && stop()) break;
      if (queued_[f]) {
        worked += Clock::now() - since;
        const FrameQueue::Taken taken = queue_.Take();
        since = Clock::now();
        if (taken.kind != FrameQueue::Kind::kFrame) break;
        encoders.Add(taken.frame, frames_[f].name, taken.image_data);
      } else {
        PngFrame frame = ReadPngFrame(frames_[f], options_);
        encoders.Add(frame, options_);
      }
      if (f + 1 == frames_.size()) encoders.Finish();
    }
  } catch (const std::exception& error) {
    encoders.Fail(FailureText(error));
  }
  worked += Clock::now() - since;
  return encoders.Outcomes(std::chrono::duration<double>(worked).count());
}

GridFrame::~GridFrame() {
  // The film's thread waits for every frame in turn: each is handed over or left out.
  if (!handed_) stream_.LeaveOut(index_);
}

ExtraSinkMaker GridFrame::Sink() {
  return [this](int width, int height, bool alpha) {
    // An APNG takes the frame's fast PNG's image data as its own when the PNG has it, cut below
    // the label when the frame has one.
    const bool apng = stream_.apng();
    return std::make_unique<FrameSink>(frame_, width, height, alpha, apng ? &data_ : nullptr,
                                       apng ? stream_.LabelRows(index_, width, height) : 0);
  };
}

void GridFrame::Hand() {
  if (handed_ || frame_.empty()) return;
  try {
    stream_.Hand(index_, std::move(frame_), std::move(data_));
    handed_ = true;
  } catch (const std::exception&) {
    // Left out of the film made now; the film made from the PNGs after the run has it.
  }
}

}  // namespace tavrel
