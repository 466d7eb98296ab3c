#pragma once

#include <ostream>

#include "CommandLine.h"

namespace kvl::cli {

// `kvlctl read`: reads the device as the window's connect does and prints the
// parameter list to `out`, or the one message of the failed read to `err`.
// Returns the exit status.
int RunReadCommand(const TReadArguments& args, std::ostream& out, std::ostream& err);

}  // namespace kvl::cli
