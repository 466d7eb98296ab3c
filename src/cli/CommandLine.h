#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace kvl::cli {

enum class TCommand { Help, Read };

inline constexpr std::chrono::milliseconds kDefaultStallTimeout{30'000};
inline constexpr std::chrono::milliseconds kMaxStallTimeout{3'600'000};

struct TReadArguments {
  bool json = false;
  std::chrono::milliseconds stallTimeout = kDefaultStallTimeout;
  std::string address;
};

struct TCommandLine {
  TCommand command = TCommand::Help;
  TReadArguments read;
};

// Parses the arguments after the program name into `line`. Returns the error
// text, empty when the arguments are valid. "--help" anywhere asks for help.
std::string ParseCommandLine(const std::vector<std::string>& args, TCommandLine& line);

// Seconds as a whole or decimal number ("30", "0.5"; no sign, no exponent),
// to the millisecond, from 0.001 to 3600.
bool ParseTimeoutSeconds(std::string_view text, std::chrono::milliseconds& timeout);

}  // namespace kvl::cli
