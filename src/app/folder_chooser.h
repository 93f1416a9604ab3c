#pragma once

#include <QString>

class QWidget;

namespace tavrel {

// Lets the user choose a folder of the file system, modal to `owner`, showing `title`.
// Returns its full path, or the empty text when the user cancelled.
QString SelectFolder(QWidget* owner, const QString& title);

}  // namespace tavrel
