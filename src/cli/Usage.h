#pragma once

#include <string>

namespace kvl::cli {

// The short synopsis shown after a usage error.
std::string UsageLine();
// The full text of --help.
std::string HelpText();

}  // namespace kvl::cli
