#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kvl {

// What the configurator's command line asks for. Read before any window or
// display is touched, so that --help and --version work without one.
struct TConfiguratorCommandLine {
  // The unit to connect to when the window opens.
  std::optional<std::string> address;
  // Set when the program is to end at once, printing `out` and `errors`.
  std::optional<int> exitCode;
  std::string out;
  std::string errors;
};

// Reads the arguments after the program name.
TConfiguratorCommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string CommandLineUsage();

}  // namespace kvl
