#include "platform/job_share.h"

#include <system_error>
#include <utility>

namespace tavrel {

namespace {

thread_local JobShare* current_share = nullptr;

}  // namespace

JobShare::JobShare(int jobs, int running) : jobs_(jobs), unstarted_(jobs - running) {}

JobShare::~JobShare() {
  Close();
  helpers_.clear();  // joins them: each leaves Help once the share is closed
}

void JobShare::Help() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (RunOne(lock)) continue;
    if (closed_) return;
    changed_.wait(lock);
  }
}

void JobShare::Close() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

void JobShare::Post(SharedTask& task) {
  std::unique_lock lock(mutex_);
  queue_.push_back(&task);
  changed_.notify_all();
  // The pool's spare jobs start with its first task: a run without one never starts them. A
  // helper that cannot start is done without: the poster runs what no helper takes.
  try {
    for (; unstarted_ > 0; --unstarted_) helpers_.emplace_back([this] { Help(); });
  } catch (const std::system_error&) {
    unstarted_ = 0;
  }
}

bool JobShare::RunOne(std::unique_lock<std::mutex>& lock) {
  if (queue_.empty()) return false;
  SharedTask* task = queue_.front();
  queue_.pop_front();
  lock.unlock();
  task->Run();
  lock.lock();
  task->done_ = true;
  changed_.notify_all();
  return true;
}

JobShare* CurrentJobShare() { return current_share; }

JobShareScope::JobShareScope(JobShare* share) : previous_(current_share) { current_share = share; }

JobShareScope::~JobShareScope() { current_share = previous_; }

SharedTask::~SharedTask() {
  try {
    Wait();
  } catch (...) {
    // Dropped: the poster is already leaving by an error of its own.
  }
}

void SharedTask::Post(JobShare* share, std::function<void()> work) {
  share_ = share;
  work_ = std::move(work);
  error_ = nullptr;
  pending_ = true;
  if (!share) {
    Run();
    return;
  }
  done_ = false;
  share->Post(*this);
}

void SharedTask::Wait() {
  if (!pending_) return;
  if (share_) {
    std::unique_lock lock(share_->mutex_);
    while (!done_) {
      if (!share_->RunOne(lock)) share_->changed_.wait(lock);
    }
  }
  pending_ = false;
  work_ = nullptr;
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

bool SharedTask::Done() {
  if (!pending_ || !share_) return true;
  const std::lock_guard lock(share_->mutex_);
  return done_;
}

void SharedTask::Run() noexcept {
  try {
    work_();
  } catch (...) {
    error_ = std::current_exception();
  }
}

}  // namespace tavrel
