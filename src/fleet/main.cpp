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
  if (commandLine.exitCode) {
    std::fputs(commandLine.out.c_str(), stdout);
    std::fputs(commandLine.errors.c_str(), stderr);
    return *commandLine.exitCode;
  }

  TApplication application(argc, argv);
  SetProgramIdentity(QStringLiteral("kvl-fleet"));
  const kvl::THttpLibrary httpLibrary;
  TFleetWindow window;
  window.SetTargets(QString::fromLocal8Bit(commandLine.targets));
  window.show();
  return application.exec();
}
