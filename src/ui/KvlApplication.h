#pragma once

#include <QApplication>

// The application object. An error that escapes an event handler is shown to
// the user in a modal box and the event loop goes on.
class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};
