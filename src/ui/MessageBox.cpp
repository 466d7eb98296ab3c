/*
 * Both boxes run their own event loop in exec() and show the text as plain text, so markup in it
 * is not interpreted.
 */
#include "MessageBox.h"

#include <QMessageBox>
#include <QPushButton>

namespace kvl {

void ShowMessageBox(QWidget* parent, const QString& text) {
  QMessageBox box(parent);
  // Device values may look like markup; they are shown as they are.
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

bool AskYesNo(QWidget* parent, const QString& text) {
  QMessageBox box(parent);
  box.setIcon(QMessageBox::Warning);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  QPushButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
  box.setDefaultButton(no);
  // Escape or closing the window counts as "Нет", so only a click on "Да" returns true.
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

}  // namespace kvl
