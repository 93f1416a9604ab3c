#pragma once

#include <atomic>
#include <thread>

namespace tavrel {

// The number of processors this process may run on (its affinity mask, so a job scheduler's
// limit counts); at least 1.
int ProcessorCount();

// A thread that runs Execute() once. A subclass calls Start() at the end of its constructor
// and Join() in its destructor, so that the run never outlives the subclass's fields.
class Thread {
 public:
  Thread() = default;
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // True once Execute() has returned.
  bool Finished() const { return finished_.load(); }

 protected:
  virtual void Execute() = 0;
  void Start();
  // Waits for the run to end. REQUIRES: not called on the thread itself.
  void Join();

 private:
  std::thread thread_;
  std::atomic<bool> finished_{false};
};

}  // namespace tavrel
