#pragma once

#include <string>
#include <vector>

#include "ui/WindowCommandLine.h"

namespace kvl {

// What the fleet window's command line asks for.
struct TFleetCommandLine : TWindowCommandLine {
  // The text for the "Адреса:" field, the arguments joined by blanks.
  std::string targets;
};

// Reads the arguments after the program name.
TFleetCommandLine ParseFleetCommandLine(const std::vector<std::string>& args);

std::string FleetCommandLineUsage();

}  // namespace kvl
