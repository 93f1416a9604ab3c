#pragma once

#include <QColor>
#include <QString>
#include <optional>

class QWidget;

namespace tavrel {

// The modal boxes and choosers the program opens. Tests put a recording stand-in in place of
// the real ones, so that no test waits on a modal box.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The program's own message: OK only, no icon, no caption of its own.
  virtual void Message(QWidget* owner, const QString& text) = 0;
  // An error's box: the stop icon, OK, and `caption`.
  virtual void Error(QWidget* owner, const QString& caption, const QString& text) = 0;
  // The colour chooser, opened on `initial`; empty when cancelled.
  virtual std::optional<QColor> ChooseColor(QWidget* owner, const QColor& initial) = 0;
  // The folder chooser; the empty text when cancelled.
  virtual QString ChooseFolder(QWidget* owner, const QString& title) = 0;
};

// The dialogs in use: the real ones unless a test set others.
Dialogs& CurrentDialogs();
// Null restores the real dialogs. The caller keeps ownership.
void SetDialogsForTesting(Dialogs* dialogs);

// The caption a message box shows when it has none of its own.
inline constexpr const char* kDefaultMessageCaption = "Error";

}  // namespace tavrel
