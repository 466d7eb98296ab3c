#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "Subcommand.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace kvl::cli {

inline constexpr std::chrono::milliseconds kMinTimeout{1};
inline constexpr std::chrono::milliseconds kDefaultStallTimeout{30'000};
inline constexpr std::chrono::milliseconds kMaxStallTimeout{3'600'000};
inline constexpr std::chrono::milliseconds kDefaultTotalTimeout{60'000};

struct TKvlctlCommandLine {
  enum class TAction { Help, Version, Run };
  TAction action = TAction::Help;
  TSubcommand* command = nullptr;  // for Run
};

// Parses the arguments after the program name for the given subcommands and
// validates the chosen one. Returns the error, empty when the arguments are
// valid. "--help" anywhere asks for help, "--version" before a command for the
// version.
TUsageError ParseCommandLine(const std::vector<std::string>& args,
                             const std::vector<TSubcommand*>& commands, TKvlctlCommandLine& line);

// Adds a flag bound to `value`: it takes no value ("--json=yes" is an error).
CLI::Option* AddFlagOption(CLI::App& app, const std::string& name, bool& value);

// Adds an option of seconds bound to `value`, the last one given counting: a
// whole or decimal number ("30", "0.5"; no sign, no exponent) from `least` to
// `most`, taken to the nearest millisecond. A bad value gets this program's
// message, which names the range and `example`, values that a user might give.
CLI::Option* AddSecondsOption(CLI::App& app, const std::string& name,
                              std::chrono::milliseconds least, std::chrono::milliseconds most,
                              const std::string& example, std::chrono::milliseconds& value);

// Adds an option of a whole number bound to `value`, the last one given
// counting: decimal digits alone, from `least` to `most`.
CLI::Option* AddCountOption(CLI::App& app, const std::string& name, std::size_t least,
                            std::size_t most, std::size_t& value);

}  // namespace kvl::cli
