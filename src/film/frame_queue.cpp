#include "film/frame_queue.h"

#include <algorithm>
#include <utility>

namespace tavrel {

FrameQueue::FrameQueue(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

void FrameQueue::Hand(std::size_t index, QImage frame, bool left_out) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return closed_ || index < next_ + capacity_; });
  if (closed_) return;
  held_.emplace(index, std::make_pair(std::move(frame), left_out));
  most_held_ = std::max(most_held_, held_.size());
  changed_.notify_all();
}

void FrameQueue::Put(std::size_t index, QImage frame) { Hand(index, std::move(frame), false); }

void FrameQueue::LeaveOut(std::size_t index) { Hand(index, QImage(), true); }

FrameQueue::Taken FrameQueue::Take() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return closed_ || held_.contains(next_); });
  const auto found = held_.find(next_);
  if (found == held_.end()) return {Kind::kEnded, {}};
  Taken taken{found->second.second ? Kind::kLeftOut : Kind::kFrame, std::move(found->second.first)};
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
  std::map<std::size_t, std::pair<QImage, bool>> dropped;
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
