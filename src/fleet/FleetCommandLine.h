#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kvl {

// What the fleet window's command line asks for. Read before any window or
// display is touched, so that --help and --version work without one.
struct TFleetCommandLine {
  // The text for the "Адреса:" field, the arguments joined by blanks.
  std::string targets;
  // Set when the program is to end at once, printing `out` and `errors`.
  std::optional<int> exitCode;
  std::string out;
  std::string errors;
};

// Reads the arguments after the program name.
TFleetCommandLine ParseFleetCommandLine(const std::vector<std::string>& args);

std::string FleetCommandLineUsage();

}  // namespace kvl
