#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kvl {

// What a window program's command line asks for. Read before any window or
// display is touched, so that --help and --version work without one.
struct TWindowCommandLine {
  // The arguments that are not options, in order.
  std::vector<std::string> operands;
  // Set when the program is to end at once, printing `out` and `errors`.
  std::optional<int> exitCode;
  std::string out;
  std::string errors;
};

// Reads the arguments after the program name: --help (or -h) prints `usage`,
// --version prints the version, any other option is refused.
TWindowCommandLine ParseWindowCommandLine(const std::string& program, const std::string& usage,
                                          const std::vector<std::string>& args);

// Ends the program at once with status 2, "PROGRAM: REASON" and the usage on
// the error output.
void RefuseCommandLine(TWindowCommandLine& line, const std::string& program,
                       const std::string& usage, const std::string& reason);

}  // namespace kvl
