#include "ConfiguratorCommandLine.h"

namespace kvl {

namespace {

TConfiguratorCommandLine Refused(const std::string& reason) {
  TConfiguratorCommandLine result;
  result.exitCode = 2;
  result.errors = "kvl-configurator: " + reason + "\n" + CommandLineUsage();
  return result;
}

TConfiguratorCommandLine Printed(const std::string& text) {
  TConfiguratorCommandLine result;
  result.exitCode = 0;
  result.out = text;
  return result;
}

}  // namespace

std::string CommandLineUsage() {
  return "usage: kvl-configurator [ADDRESS]\n"
         "  ADDRESS     a unit to connect to at once, as if its IPv4 address had been\n"
         "              typed into the address box and Enter pressed\n"
         "  --version   show the version\n"
         "  --help      show this text\n";
}

TConfiguratorCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TConfiguratorCommandLine result;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      return Printed(CommandLineUsage());
    } else if (!optionsEnded && arg == "--version") {
      return Printed(std::string("kvl-configurator ") + KVL_VERSION + "\n");
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      return Refused("unknown option: " + arg);
    } else if (result.address) {
      return Refused("one address at most, not also \"" + arg + "\"");
    } else {
      result.address = arg;
    }
  }
  return result;
}

}  // namespace kvl
