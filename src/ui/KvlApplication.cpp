#include "KvlApplication.h"

#include "MessageBox.h"

namespace kvl {

void ReportUnhandledError(const std::exception& error) {
  ShowMessageBox(QApplication::activeWindow(), QString::fromUtf8(error.what()));
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ReportUnhandledError(error);
    return false;
  }
}

}  // namespace kvl
