#include "app/dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace tavrel {

namespace {

class QtDialogs : public Dialogs {
 public:
  void Message(QWidget* owner, const QString& text) override {
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kDefaultMessageCaption), text,
                    QMessageBox::Ok, owner);
    // Blocks input to all of the program's windows, whether or not there is an owner.
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
  }

  void Error(QWidget* owner, const QString& caption, const QString& text) override {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
  }

  std::optional<QColor> ChooseColor(QWidget* owner, const QColor& initial) override {
    QColorDialog dialog(initial, owner);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    // A cancelled dialog has no selected colour, so the answer is empty rather than an invalid
    // QColor.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.selectedColor();
  }

  QString ChooseFolder(QWidget* owner, const QString& title) override {
    return QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
  }
};

Dialogs* g_test_dialogs = nullptr;

}  // namespace

Dialogs& CurrentDialogs() {
  static QtDialogs real;
  // Checked on each call, so callers should ask again rather than keep the reference, or they miss
  // a later change.
  return g_test_dialogs ? *g_test_dialogs : real;
}

void SetDialogsForTesting(Dialogs* dialogs) { g_test_dialogs = dialogs; }

}  // namespace tavrel
