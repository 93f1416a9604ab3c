#include "steps/ui_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

namespace tavrel {

namespace {

struct HandOff {
  std::function<void()> fn;
  std::exception_ptr error;
  bool done = false;
  std::uint64_t generation = 0;
};

std::mutex g_mutex;
std::condition_variable g_changed;
bool g_cancelled = false;
// Raised by each cancellation: a hand-off posted before it never runs, even after a resume.
std::uint64_t g_generation = 0;

bool Abandoned(const HandOff& hand_off) {
  return g_cancelled || hand_off.generation != g_generation;
}

bool OnUiThread() {
  return QCoreApplication::instance() &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

void Synchronize(const std::function<void()>& fn) {
  if (OnUiThread()) {
    fn();
    return;
  }
  auto hand_off = std::make_shared<HandOff>();
  hand_off->fn = fn;
  {
    std::lock_guard lock(g_mutex);
    if (g_cancelled || !QCoreApplication::instance()) throw HandOffCancelled();
    hand_off->generation = g_generation;
    // The UI thread drops its reference before the caller wakes, so the caller is the last
    // owner: an error it rethrew is destroyed on its own thread, after it has read it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [hand_off]() mutable {
          {
            std::lock_guard lock(g_mutex);
            if (Abandoned(*hand_off)) {
              hand_off.reset();
              return;
            }
          }
          try {
            hand_off->fn();
          } catch (...) {
            hand_off->error = std::current_exception();
          }
          std::lock_guard lock(g_mutex);
          hand_off->done = true;
          g_changed.notify_all();
          hand_off.reset();
        },
        Qt::QueuedConnection);
  }
  std::unique_lock lock(g_mutex);
  g_changed.wait(lock, [&] { return hand_off->done || Abandoned(*hand_off); });
  if (!hand_off->done) throw HandOffCancelled();
  if (hand_off->error) std::rethrow_exception(hand_off->error);
}

void CancelHandOffs() {
  std::lock_guard lock(g_mutex);
  g_cancelled = true;
  ++g_generation;
  g_changed.notify_all();
}

void ResumeHandOffsForTesting() {
  std::lock_guard lock(g_mutex);
  g_cancelled = false;
}

void ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace tavrel
