#pragma once

#include <QApplication>
#include <exception>
#include <string>

namespace tavrel {

// The application object. Its title comes from the executable's file name. An error that
// escapes an event handler ends that handler and is shown in a box (the message, the title as
// caption, the stop icon, OK); the program goes on.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);

  const std::string& Title() const { return title_; }

  // The application-wide error handler: shows `error` in the error box.
  void HandleException(const std::exception& error);

  bool notify(QObject* receiver, QEvent* event) override;

  // The running application object, or null.
  static TApplication* Instance();

 private:
  std::string title_;
};

// Runs `handler`; an error it raises goes to the application-wide error handler.
template <typename Fn>
void Guarded(Fn&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    if (TApplication* app = TApplication::Instance()) app->HandleException(error);
  }
}

}  // namespace tavrel
