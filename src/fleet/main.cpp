/*
 * Starts the fleet window and carries its targets and folder from one run to the next. The command
 * line is handled first and may end the program with its own exit code. Otherwise the window runs
 * until the event loop ends, and its state is then saved.
 */
#include <QSettings>
#include <QString>
#include <cstdio>
#include <string>
#include <vector>

#include "FleetCommandLine.h"
#include "FleetWindow.h"
#include "exchange/HttpExchange.h"
#include "ui/KvlApplication.h"

int main(int argc, char* argv[]) {
  using namespace kvl;
  const TFleetCommandLine commandLine =
      ParseFleetCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  // Handled before the application object is made, so this way out opens no window.
  if (commandLine.exitCode) {
    std::fputs(commandLine.out.c_str(), stdout);
    std::fputs(commandLine.errors.c_str(), stderr);
    return *commandLine.exitCode;
  }

  TApplication application(argc, argv);
  SetProgramIdentity(QStringLiteral("kvl-fleet"));
  // Declared before the window, so it is destroyed after it and covers the window's whole life.
  const kvl::THttpLibrary httpLibrary;
  // The targets and the folder of the last run, unless targets are given.
  QSettings state(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kvl-configurator"),
                  QStringLiteral("kvl-fleet"));
  TFleetWindow window;
  // Targets from the command line win over the saved ones.
  window.SetTargets(commandLine.operands.empty()
                        ? state.value(QStringLiteral("LastTargets")).toString()
                        : QString::fromLocal8Bit(commandLine.targets));
  window.SetLastFolder(state.value(QStringLiteral("LastFolder")).toString());
  window.show();
  const int status = application.exec();
  // The window object still exists after exec() returns, so its final state can be read. Targets
  // that came from the command line are saved as well.
  state.setValue(QStringLiteral("LastTargets"), window.Targets());
  state.setValue(QStringLiteral("LastFolder"), window.LastFolder());
  return status;
}
