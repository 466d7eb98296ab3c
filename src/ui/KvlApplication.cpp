#include "KvlApplication.h"

#include <QIcon>

#include "MessageBox.h"

namespace kvl {

void ReportUnhandledError(const std::exception& error) {
  ShowMessageBox(QApplication::activeWindow(), QString::fromUtf8(error.what()));
}

void SetProgramIdentity(const QString& desktopEntry) {
  QGuiApplication::setDesktopFileName(desktopEntry);
  QApplication::setWindowIcon(QIcon::fromTheme(
      QStringLiteral("kvl-configurator"), QIcon(QStringLiteral(":/icons/kvl-configurator.svg"))));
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
