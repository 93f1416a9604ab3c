#include "app/tapplication.h"

#include <QColorDialog>

#include "app/dialogs.h"
#include "platform/application.h"

namespace tavrel {

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv), title_(ApplicationTitle(argc > 0 ? argv[0] : "")) {
  // Nothing carries over from an earlier run: the colour dialog's custom colours start plain.
  for (int i = 0; i < QColorDialog::customCount(); ++i) {
    QColorDialog::setCustomColor(i, Qt::white);
  }
}

TApplication* TApplication::Instance() {
  return dynamic_cast<TApplication*>(QCoreApplication::instance());
}

void TApplication::HandleException(const std::exception& error) {
  CurrentDialogs().Error(activeWindow(), QString::fromLocal8Bit(title_.c_str()),
                         QString::fromLocal8Bit(ErrorBoxText(error.what()).c_str()));
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    HandleException(error);
  }
  return false;
}

}  // namespace tavrel
