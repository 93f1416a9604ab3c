#include "platform/job_share.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

namespace tavrel {
namespace {

TEST(JobShare, EveryTaskRunsOnceAndItsErrorReachesTheOneWhoWaits) {
  // Without a share the work runs in Post; with one, on a helper or on the waiting thread.
  for (const int jobs : {0, 1, 3}) {
    SCOPED_TRACE(jobs);
    std::unique_ptr<JobShare> share;
    if (jobs > 0) share = std::make_unique<JobShare>(jobs, 1);
    std::array<std::atomic<int>, 40> runs{};
    std::array<SharedTask, 40> tasks;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      tasks[i].Post(share.get(), [&runs, i] {
        ++runs[i];
        if (i % 7 == 3) throw std::runtime_error("task " + std::to_string(i));
      });
    }
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      if (i % 7 == 3) {
        EXPECT_THROW(tasks[i].Wait(), std::runtime_error);
      } else {
        EXPECT_NO_THROW(tasks[i].Wait());
      }
      EXPECT_TRUE(tasks[i].Done());
      EXPECT_EQ(runs[i].load(), 1);
      tasks[i].Wait();  // nothing pending: returns, without the error again
    }
    // A task posted again runs again.
    tasks[0].Post(share.get(), [&runs] { ++runs[0]; });
    tasks[0].Wait();
    EXPECT_EQ(runs[0].load(), 2);
  }
}

TEST(JobShare, ATaskLeftUnwaitedIsWaitedForByItsEnd) {
  JobShare share(2, 1);
  std::atomic<bool> ran{false};
  {
    SharedTask task;
    task.Post(&share, [&ran] {
      ran = true;
      throw std::runtime_error("dropped");
    });
  }
  EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace tavrel
