/*
 * Turns a folder chosen by the user or dropped on a window into one form of path: absolute,
 * cleaned and with native separators. An empty choice is returned before that step, because QDir
 * reads an empty path as the current directory.
 */
#include "app/folder_chooser.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "app/dialogs.h"

namespace tavrel {

namespace {

// A full path without a trailing separator, except for the root.
QString FolderPathText(const QString& folder) {
  return QDir::toNativeSeparators(QDir::cleanPath(QDir(folder).absolutePath()));
}

}  // namespace

QString SelectFolder(QWidget* owner, const QString& title) {
  const QString chosen = CurrentDialogs().ChooseFolder(owner, title);
  if (chosen.isEmpty()) return QString();
  return FolderPathText(chosen);
}

QString DroppedFolder(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().size() != 1) return QString();
  const QUrl& url = data->urls().front();
  if (!url.isLocalFile()) return QString();
  // A dropped file stands for its folder: /data/a.img gives /data.
  const QFileInfo entry(url.toLocalFile());
  if (entry.isDir()) return FolderPathText(entry.absoluteFilePath());
  if (entry.isFile()) return FolderPathText(entry.absolutePath());
  return QString();
}

}  // namespace tavrel
