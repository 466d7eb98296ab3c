#include "KvlApplication.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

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

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The windows speak Russian whatever the user's locale: Qt's own texts
  // (standard buttons, file dialogs, the edit boxes' menus) come from its
  // Russian catalogue. Without the catalogue installed they stay English.
  auto* translator = new QTranslator(this);
  if (translator->load(QStringLiteral("qtbase_ru"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    installTranslator(translator);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ReportUnhandledError(error);
    return false;
  }
}

}  // namespace kvl
