#pragma once

#include <QApplication>

#include <exception>

namespace kvl {

// The default report of an error that no event handler handled: a modal box
// with its text; the event loop goes on.
void ReportUnhandledError(const std::exception& error);

// Names the program's menu entry (desktopEntry.desktop) to the desktop and
// gives its windows the project's icon: the installed theme's, else the one
// built into the program.
void SetProgramIdentity(const QString& desktopEntry);

// The application object, with Qt's Russian texts installed. Handlers of ours
// report their errors before they reach Qt (unwinding through Qt's event
// delivery leaks what it holds); this catches whatever still escapes an event
// handler.
class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace kvl
