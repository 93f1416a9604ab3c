#include "platform/ui_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace tavrel {

namespace {

struct HandOff {
  std::function<void()> fn;
  std::exception_ptr error;
  bool done = false;
};

std::mutex g_mutex;
std::condition_variable g_changed;
bool g_cancelled = false;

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
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [hand_off] {
          {
            std::lock_guard lock(g_mutex);
            if (g_cancelled) return;
          }
          try {
            hand_off->fn();
          } catch (...) {
            hand_off->error = std::current_exception();
          }
          std::lock_guard lock(g_mutex);
          hand_off->done = true;
          g_changed.notify_all();
        },
        Qt::QueuedConnection);
  }
  std::unique_lock lock(g_mutex);
  g_changed.wait(lock, [&] { return hand_off->done || g_cancelled; });
  if (!hand_off->done) throw HandOffCancelled();
  if (hand_off->error) std::rethrow_exception(hand_off->error);
}

void CancelHandOffs() {
  std::lock_guard lock(g_mutex);
  g_cancelled = true;
  g_changed.notify_all();
}

void ResumeHandOffsForTesting() {
  std::lock_guard lock(g_mutex);
  g_cancelled = false;
}

void ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace tavrel
