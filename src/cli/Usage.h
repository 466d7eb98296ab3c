#pragma once

#include <string>
#include <vector>

#include "Subcommand.h"

namespace kvl::cli {

// The synopsis of every command, shown after a usage error.
std::string UsageLine(const std::vector<TSubcommand*>& commands);
// The full text of --help.
std::string HelpText(const std::vector<TSubcommand*>& commands);

}  // namespace kvl::cli
