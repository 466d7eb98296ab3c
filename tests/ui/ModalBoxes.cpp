/*
 * Keeps a blocking dialog from stalling a test: a dialog's own event loop still delivers timer
 * events, so a poll every 10 ms can read and close the box while the action waits inside it. The
 * closer has to exist before the action starts and live until the queued events have run, since a
 * box may open only then. Each box is recorded once, at the first poll that sees it.
 */
#include "ModalBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "ui/TextBox.h"

namespace {

constexpr int kPollMs = 10;
// A box that ignores its OK button is closed the hard way after this long.
constexpr int kStubbornBoxMs = 2000;

class TBoxCloser {
 public:
  explicit TBoxCloser(const std::function<void(const QString&)>& whileShown)
      : FWhileShown(whileShown) {
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
    FTimer.start(kPollMs);
  }

  QStringList Texts() const { return FTexts; }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
      return;
    }
    if (modal != FCurrent) {
      FCurrent = modal;
      FShownFor.start();
      const QString text = TextOf(modal);
      FTexts.append(text);
      if (FWhileShown) {
        FWhileShown(text);
      }
      // Unless `whileShown` answered the box itself.
      if (FCurrent && FCurrent->isVisible()) PressOk(modal);
      return;
    }
    // Reached on later polls of a box already answered. OK is not pressed again; after 2000 ms,
    // about 200 polls, the box is rejected or closed, and this repeats until it goes.
    if (FShownFor.elapsed() > kStubbornBoxMs) {
      if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
      } else {
        modal->close();
      }
    }
  }

  static QString TextOf(QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      return box->text();
    }
    if (auto* box = qobject_cast<kvl::TTextBox*>(modal)) {
      return box->Text();
    }
    return modal->windowTitle();
  }

  static void PressOk(QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) {
      auto* buttons = modal->findChild<QDialogButtonBox*>();
      QAbstractButton* ok = buttons != nullptr ? buttons->button(QDialogButtonBox::Ok) : nullptr;
      if (ok != nullptr) {
        ok->click();
      } else {
        modal->close();
      }
      return;
    }
    // Without an OK button, a Yes/No box for instance, the first entry of buttons() is clicked.
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    if (ok == nullptr && !box->buttons().isEmpty()) {
      ok = box->buttons().first();
    }
    if (ok != nullptr) {
      ok->click();
    } else {
      box->reject();
    }
  }

  std::function<void(const QString&)> FWhileShown;
  QTimer FTimer;
  // Turns null when the box is destroyed, so Poll can tell after the callback whether it still
  // exists, and a new box at the same address counts as new.
  QPointer<QWidget> FCurrent;
  QElapsedTimer FShownFor;
  QStringList FTexts;
};

}  // namespace

QStringList CollectModalBoxes(const std::function<void()>& action,
                              const std::function<void(const QString&)>& whileShown) {
  TBoxCloser closer(whileShown);
  action();
  // Let anything posted by the action run, still under the closer's watch.
  QApplication::processEvents();
  QApplication::sendPostedEvents();
  QApplication::processEvents();
  return closer.Texts();
}
