#include "app/window_watch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <cstdint>
#include <cstring>

namespace tavrel {

namespace {

// The X protocol's DestroyNotify event, as the xcb platform hands it over: the event code in
// the first byte (the top bit marks a sent event), the destroyed window at byte 8.
constexpr std::uint8_t kDestroyNotify = 17;
constexpr std::size_t kDestroyedWindowOffset = 8;

}  // namespace

NativeWindowWatch::NativeWindowWatch(QWidget& window) : window_(&window) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

NativeWindowWatch::~NativeWindowWatch() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

bool NativeWindowWatch::nativeEventFilter(const QByteArray& event_type, void* message, qintptr*) {
  if (event_type != "xcb_generic_event_t" || !window_) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(message);
  if ((bytes[0] & 0x7F) != kDestroyNotify) return false;
  std::uint32_t destroyed;
  std::memcpy(&destroyed, bytes + kDestroyedWindowOffset, sizeof destroyed);
  if (!window_->testAttribute(Qt::WA_WState_Created) || destroyed != window_->winId()) {
    return false;
  }
  // Closed from the event loop, outside the platform's handling of this event.
  QMetaObject::invokeMethod(window_, &QWidget::close, Qt::QueuedConnection);
  return false;
}

}  // namespace tavrel
