#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "Subcommand.h"

namespace CLI {
class Option;
}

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

// Seconds as a whole or decimal number ("30", "0.5"; no sign, no exponent),
// to the millisecond, from `least` to `most`. Digits below a millisecond are
// dropped, but count against the upper limit: 3600.0009 is above 3600.
bool ParseSeconds(std::string_view text, std::chrono::milliseconds least,
                  std::chrono::milliseconds most, std::chrono::milliseconds& value);

// A stall time-out: from 0.001 to 3600 seconds.
bool ParseTimeoutSeconds(std::string_view text, std::chrono::milliseconds& timeout);

// An option taken as text, the last one given counting, so that a bad value
// gets this program's own message rather than the parser's. Given() asks the
// parser: only while it lives, in Validate.
class TTextOption {
 public:
  void Define(CLI::App& app, const std::string& name, const std::string& typeName);
  bool Given() const;
  const std::string& Name() const { return FName; }
  const std::string& Text() const { return FText; }

 private:
  std::string FName;
  std::string FText;
  CLI::Option* FOption = nullptr;
};

// Sets `value` from a seconds option when it was given. Returns the error,
// empty when the value was taken or none was given; `example` names values
// that a user might give, such as "60".
std::string TakeSeconds(const TTextOption& option, std::chrono::milliseconds least,
                        std::chrono::milliseconds most, std::string_view example,
                        std::chrono::milliseconds& value);

}  // namespace kvl::cli
