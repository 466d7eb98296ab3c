#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "Subcommand.h"

namespace kvl::cli {

// kvlctl with these subcommands on these arguments (after the program name):
// parses them, runs the chosen command or prints the help, and returns the
// exit status. Running out of memory, or failing to write the output, ends
// in exit status 1 with one message.
int RunKvlctl(const std::vector<std::string>& args, const std::vector<TSubcommand*>& commands,
              std::ostream& out, std::ostream& err);

}  // namespace kvl::cli
