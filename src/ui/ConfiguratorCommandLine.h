#pragma once

#include <optional>
#include <string>
#include <vector>

#include "WindowCommandLine.h"

namespace kvl {

// What the configurator's command line asks for.
struct TConfiguratorCommandLine : TWindowCommandLine {
  // The unit to connect to when the window opens.
  std::optional<std::string> address;
};

// Reads the arguments after the program name.
TConfiguratorCommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string CommandLineUsage();

}  // namespace kvl
