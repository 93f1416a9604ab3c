#pragma once

#include <QString>

class QMimeData;
class QWidget;

namespace tavrel {

// Lets the user choose a folder of the file system, modal to `owner`, showing `title`.
// Returns its full path, or the empty text when the user cancelled.
QString SelectFolder(QWidget* owner, const QString& title);

// The folder a drop names, as SelectFolder gives a chosen one: one local folder, or the folder
// of one local file. Empty for anything else (several entries, text, a remote address, an entry
// that does not exist).
QString DroppedFolder(const QMimeData* data);

}  // namespace tavrel
