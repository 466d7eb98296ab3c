#include "MessageBox.h"

#include <QMessageBox>

namespace kvl {

void ShowMessageBox(QWidget* parent, const QString& text) {
  QMessageBox box(parent);
  // Device values may look like markup; they are shown as they are.
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

}  // namespace kvl
