/*
 * Starts the configurator's main window, or ends early with the exit code the command line gives.
 * An address on the command line is entered into the window once the event loop is running.
 */
#include <QString>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "exchange/HttpExchange.h"
#include "ui/ConfiguratorCommandLine.h"
#include "ui/KvlApplication.h"
#include "ui/MainUnit.h"

int main(int argc, char* argv[]) {
  using namespace kvl;
  const TConfiguratorCommandLine commandLine =
      ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (commandLine.exitCode) {
    std::fputs(commandLine.out.c_str(), stdout);
    std::fputs(commandLine.errors.c_str(), stderr);
    return *commandLine.exitCode;
  }

  TApplication application(argc, argv);
  SetProgramIdentity(QStringLiteral("kvl-configurator"));
  // Made before the form and so destroyed after it.
  const kvl::THttpLibrary httpLibrary;
  TMainForm mainForm;
  mainForm.show();
  if (commandLine.address) {
    // Once the event loop runs, so that the window is up while the unit answers.
    const QString address = QString::fromLocal8Bit(*commandLine.address);
    // The address is copied because the local variable is gone when the timer fires. The form can
    // be captured by reference, as it outlives exec().
    QTimer::singleShot(0, &mainForm, [&mainForm, address] { mainForm.EnterAddress(address); });
  }
  return application.exec();
}
