#include "app/folder_chooser.h"

#include <QDir>

#include "app/dialogs.h"

namespace tavrel {

QString SelectFolder(QWidget* owner, const QString& title) {
  const QString chosen = CurrentDialogs().ChooseFolder(owner, title);
  if (chosen.isEmpty()) return QString();
  // A full path without a trailing separator, except for the root.
  return QDir::toNativeSeparators(QDir::cleanPath(QDir(chosen).absolutePath()));
}

}  // namespace tavrel
