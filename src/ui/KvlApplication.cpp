#include "KvlApplication.h"

#include <exception>

#include "MessageBox.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowMessageBox(activeWindow(), QString::fromUtf8(error.what()));
    return false;
  }
}
