#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrel {

class SharedTask;

// The jobs of one pool lending their time to one another: a job with no work of its own left
// helps run the tasks the others post (the bands of a grid too large to paint whole, the
// pieces of its deflate). Posting never depends on a helper: whoever waits for a task runs
// queued tasks itself meanwhile, so the work ends whether any job helps or not. Tasks must not
// wait for other tasks. Any thread; the share outlives every task posted to it.
class JobShare {
 public:
  // A pool of `jobs` jobs, of which `running` are threads of their own; the others are
  // started as helpers when the first task is posted. REQUIRES: 1 <= running <= jobs.
  JobShare(int jobs, int running);
  // Closes the share and ends the helpers it started.
  ~JobShare();
  JobShare(const JobShare&) = delete;
  JobShare& operator=(const JobShare&) = delete;

  // The pool's jobs, helpers included: how many tasks can run at once.
  int jobs() const { return jobs_; }

  // Runs posted tasks until Close(): what a job does once it has no work of its own.
  void Help();
  // Ends every Help(), once no task is queued. Called when every job's own work is done.
  void Close();

 private:
  friend class SharedTask;
  void Post(SharedTask& task);
  // Runs the oldest queued task, when there is one, with the lock released meanwhile; false
  // when none is queued.
  bool RunOne(std::unique_lock<std::mutex>& lock);

  const int jobs_;
  int unstarted_;  // helpers not started yet
  std::mutex mutex_;
  std::condition_variable changed_;    // a task posted or done, or the share closed
  std::deque<SharedTask*> queue_;      // guarded by mutex_
  bool closed_ = false;                // likewise
  std::vector<std::jthread> helpers_;  // started by Post
};

// The share of the pool whose job runs on this thread; nullptr where no pool of several jobs
// runs it (a single job, the window's worker). Set by JobShareScope.
JobShare* CurrentJobShare();

// Makes `share` this thread's current share for the scope's life (nullptr: none).
class JobShareScope {
 public:
  explicit JobShareScope(JobShare* share);
  ~JobShareScope();
  JobShareScope(const JobShareScope&) = delete;
  JobShareScope& operator=(const JobShareScope&) = delete;

 private:
  JobShare* previous_;
};

// One task posted to a share, owned by its poster, which waits for it: the task's work runs on
// a helping job or on the thread that waits. Without a share the work runs at once in Post.
// Post, Wait and the destructor on the poster's thread.
class SharedTask {
 public:
  SharedTask() = default;
  // Waits for a task posted and not yet waited for, dropping what it threw.
  ~SharedTask();
  SharedTask(const SharedTask&) = delete;
  SharedTask& operator=(const SharedTask&) = delete;

  // Posts `work` to `share`, or runs it now when `share` is null. REQUIRES: no task of this
  // object is pending (never posted, or waited for since).
  void Post(JobShare* share, std::function<void()> work);
  // Waits until the work has run, running queued tasks meanwhile, and rethrows what it threw.
  // Returns at once when nothing is pending.
  void Wait();
  // Whether Wait would return at once.
  bool Done();

 private:
  friend class JobShare;
  void Run() noexcept;

  JobShare* share_ = nullptr;
  std::function<void()> work_;
  std::exception_ptr error_;
  bool pending_ = false;  // posted and not waited for; the poster's only
  bool done_ = true;      // guarded by the share's mutex while pending
};

}  // namespace tavrel
