#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

namespace tavrel {

// Closes `window` as a close request would when its native window is destroyed from outside
// (another X client destroys it without asking), so that the program does not run on without
// a window. Installed on the application for the window's lifetime; UI thread only.
class NativeWindowWatch : public QAbstractNativeEventFilter {
 public:
  explicit NativeWindowWatch(QWidget& window);
  ~NativeWindowWatch() override;
  NativeWindowWatch(const NativeWindowWatch&) = delete;
  NativeWindowWatch& operator=(const NativeWindowWatch&) = delete;

  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

 private:
  QPointer<QWidget> window_;
};

}  // namespace tavrel
