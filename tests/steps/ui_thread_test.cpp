#include "steps/ui_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <stdexcept>
#include <thread>

namespace tavrel {
namespace {

// Serves hand-offs on this (the UI) thread until `done`.
void ServeUntil(const std::atomic<bool>& done) {
  while (!done.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(Synchronize, RunsOnTheUiThreadAndWaitsForIt) {
  QThread* ran_on = nullptr;
  int value = 0;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    Synchronize([&] {
      ran_on = QThread::currentThread();
      value = 42;
    });
    EXPECT_EQ(value, 42);  // the hand-off has run when Synchronize returns
    done = true;
  });
  ServeUntil(done);
  worker.join();
  EXPECT_EQ(ran_on, QCoreApplication::instance()->thread());
}

TEST(Synchronize, RaisesAgainInTheCallerWhatTheOperationRaised) {
  std::atomic<bool> done{false};
  std::string caught;
  std::thread worker([&] {
    try {
      Synchronize([] { throw std::runtime_error("disk on fire"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    done = true;
  });
  ServeUntil(done);
  worker.join();
  EXPECT_EQ(caught, "disk on fire");
}

TEST(Synchronize, OnTheUiThreadRunsAtOnce) {
  int value = 0;
  Synchronize([&] { value = 1; });
  EXPECT_EQ(value, 1);
}

TEST(Synchronize, CancelledHandOffsReleaseTheWaitingThread) {
  std::atomic<bool> started{false};
  bool cancelled = false;
  std::thread worker([&] {
    started = true;
    try {
      Synchronize([] {});
    } catch (const HandOffCancelled&) {
      cancelled = true;
    }
  });
  while (!started.load()) std::this_thread::yield();
  CancelHandOffs();  // the UI thread never serves the hand-off
  worker.join();
  EXPECT_TRUE(cancelled);
  ResumeHandOffsForTesting();
  // A hand-off posted before the cancel never runs, even once hand-offs are possible again.
  bool stale_ran = false;
  std::atomic<bool> posted{false};
  std::thread late([&] {
    posted = true;
    try {
      Synchronize([&] { stale_ran = true; });
    } catch (const HandOffCancelled&) {
    }
  });
  while (!posted.load()) std::this_thread::yield();
  QThread::msleep(20);  // let it post and wait
  CancelHandOffs();
  late.join();
  ResumeHandOffsForTesting();
  QCoreApplication::processEvents();
  EXPECT_FALSE(stale_ran);
}

}  // namespace
}  // namespace tavrel
