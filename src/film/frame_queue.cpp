/*
 * Passes frames from many threads to one taker by index, through a map under one mutex. Put and
 * LeaveOut both go through Hand, which blocks until the index lies in the window that Take moves
 * on. Both sides wait on one condition variable, so each change wakes all waiters.
 */
#include "film/frame_queue.h"

#include <algorithm>
#include <utility>

namespace tavrel {

// A capacity of zero would leave even the next frame waiting until the queue closed.
FrameQueue::FrameQueue(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

void FrameQueue::Hand(std::size_t index, Held held) {
  std::unique_lock lock(mutex_);
  // With capacity 3 and next_ 5, frames 5 to 7 enter and 8 waits until Take has removed 5.
  changed_.wait(lock, [&] { return closed_ || index < next_ + capacity_; });
  if (closed_) return;
  held_.emplace(index, std::move(held));
  most_held_ = std::max(most_held_, held_.size());
  changed_.notify_all();
}

void FrameQueue::Put(std::size_t index, FrameImage frame, std::vector<std::uint8_t> image_data) {
  Hand(index, {std::move(frame), std::move(image_data), false});
}

void FrameQueue::LeaveOut(std::size_t index) { Hand(index, {{}, {}, true}); }

FrameQueue::Taken FrameQueue::Take() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return closed_ || held_.contains(next_); });
  const auto found = held_.find(next_);
  // Reached only once closed; frames held beyond a gap are not given.
  if (found == held_.end()) return {Kind::kEnded, {}, {}};
  Held& held = found->second;
  Taken taken{held.left_out ? Kind::kLeftOut : Kind::kFrame, std::move(held.frame),
              std::move(held.image_data)};
  held_.erase(found);
  ++next_;
  changed_.notify_all();
  return taken;
}

void FrameQueue::Close() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

void FrameQueue::Abandon() {
  // Declared outside the locked block, so the frames' memory is released after the mutex is.
  std::map<std::size_t, Held> dropped;
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(held_);
    changed_.notify_all();
  }
}

std::size_t FrameQueue::most_held() const {
  const std::lock_guard lock(mutex_);
  return most_held_;
}

}  // namespace tavrel
