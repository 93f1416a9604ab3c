#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "film/frame_sink.h"

namespace tavrel {

// A film's frames handed over by the jobs that paint them, in any order, and taken by the one
// thread that encodes the film, in order (frame 0, 1, 2, ...). Bounded by its construction: a
// frame `capacity` or more ahead of the next one to be taken waits in Put until the frames
// before it are taken, so the queue never holds more than `capacity` frames, however long the
// film. Jobs that take their frames in order (as RunJobs hands out items) never wait for each
// other for long: the job that holds the next frame can always hand it over.
// Any thread may Put and LeaveOut; one thread takes.
class FrameQueue {
 public:
  // REQUIRES: capacity above zero.
  explicit FrameQueue(std::size_t capacity);

  // Hands over frame `index` (each index once), with its image data when it has some
  // (FilmEncoders::Add). Waits while it is `capacity` or more ahead of the next frame to be
  // taken; returns at once, dropping the frame, once the queue is closed.
  void Put(std::size_t index, FrameImage frame, std::vector<std::uint8_t> image_data = {});
  // Frame `index` will not come (its grid failed): the queue moves past it in order.
  void LeaveOut(std::size_t index);

  // What Take found.
  enum class Kind {
    kFrame,    // the next frame, in `frame`
    kLeftOut,  // the next frame was left out
    kEnded,    // the queue was closed and the next frame is not here
  };
  struct Taken {
    Kind kind;
    FrameImage frame;
    std::vector<std::uint8_t> image_data;
  };
  // The next frame in order; waits until it, or its absence, is handed over or the queue is
  // closed.
  Taken Take();

  // No more frames come: Take gives the frames held, then kEnded; Put and LeaveOut drop theirs.
  void Close();
  // The taker gives up: as Close, and the frames held are let go at once.
  void Abandon();

  // The most frames the queue held at once so far.
  std::size_t most_held() const;

 private:
  struct Held {
    FrameImage frame;
    std::vector<std::uint8_t> image_data;
    bool left_out = false;  // then its frame is empty
  };
  void Hand(std::size_t index, Held held);

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_: the frames handed over and not yet taken, by index.
  std::map<std::size_t, Held> held_;
  std::size_t next_ = 0;
  bool closed_ = false;
  std::size_t most_held_ = 0;
};

}  // namespace tavrel
