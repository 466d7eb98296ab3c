/*
 * Turns the arguments into a TConfiguratorCommandLine: the shared window parser fills the base
 * part, then a single operand becomes the address.
 */
#include "ConfiguratorCommandLine.h"

namespace kvl {

namespace {

constexpr const char* kProgram = "kvl-configurator";

}  // namespace

std::string CommandLineUsage() {
  return "usage: kvl-configurator [ADDRESS]\n"
         "  ADDRESS     a unit to connect to at once, as if its IPv4 address had been\n"
         "              typed into the address box and Enter pressed\n"
         "  --version   show the version\n"
         "  --help      show this text\n";
}

TConfiguratorCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TConfiguratorCommandLine line;
  // The cast assigns the base part alone; address stays unset.
  static_cast<TWindowCommandLine&>(line) =
      ParseWindowCommandLine(kProgram, CommandLineUsage(), args);
  if (line.exitCode) return line;
  if (line.operands.size() > 1) {
    // Quotes the first surplus operand: for A B C that is B, and address stays unset.
    RefuseCommandLine(line, kProgram, CommandLineUsage(),
                      "one address at most, not also \"" + line.operands[1] + "\"");
  } else if (!line.operands.empty()) {
    // Taken as typed: its form is not checked here.
    line.address = line.operands.front();
  }
  return line;
}

}  // namespace kvl
