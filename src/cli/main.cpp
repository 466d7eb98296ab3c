// kvlctl: the configurator's command-line tool.

#include <iostream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "ExitCodes.h"
#include "HttpExchange.h"
#include "ReadCommand.h"
#include "Usage.h"

int main(int argc, char** argv) {
  using namespace kvl::cli;
  const kvl::THttpLibrary httpLibrary;

  TCommandLine line;
  const std::string error = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), line);
  if (!error.empty()) {
    std::cerr << "kvlctl: " << error << "\n" << UsageLine();
    return kExitUsage;
  }
  switch (line.command) {
    case TCommand::Help:
      std::cout << HelpText();
      return kExitOk;
    case TCommand::Read:
      return RunReadCommand(line.read, std::cout, std::cerr);
  }
  return kExitUsage;
}
