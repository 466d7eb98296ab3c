/*
 * Parses the arguments of the read command by hand. ParseCommandLine picks the command and hands
 * the whole list to ParseReadArguments, which fills the address and the options and leaves the
 * time text to ParseTimeoutSeconds. Errors travel back as text, and an empty string means success.
 */
#include "CommandLine.h"

#include <algorithm>
#include <optional>

#include "TextChars.h"

namespace kvl::cli {

namespace {

bool IsHelpOption(const std::string& arg) {
  return arg == "--help" || arg == "-h";
}

std::string ParseReadArguments(const std::vector<std::string>& args, TReadArguments& read) {
  bool haveAddress = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string option = args[i];
    if (option.empty() || option[0] != '-') {
      if (haveAddress) return "extra argument: " + option;
      read.address = option;
      haveAddress = true;
      continue;
    }
    // "--timeout=5" is split into the name "--timeout" and the value "5"; the optional tells a
    // missing value from an empty one, as in "--timeout=".
    std::optional<std::string> inlineValue;
    const std::size_t equals = option.find('=');
    if (equals != std::string::npos) {
      inlineValue = option.substr(equals + 1);
      option.resize(equals);
    }
    if (option == "--json") {
      if (inlineValue) return "option --json takes no value";
      read.json = true;
    } else if (option == "--timeout") {
      std::string value;
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return "option --timeout needs a number of seconds";
      }
      if (!ParseTimeoutSeconds(value, read.stallTimeout)) {
        return "--timeout must be a number of seconds from 0.001 to 3600, such as 0.5 or 30, "
               "not \"" +
               value + "\"";
      }
    } else {
      return "unknown option for read: " + args[i];
    }
  }
  if (!haveAddress) return "read needs the device ADDRESS";
  return {};
}

}  // namespace

// Works on digits alone, so no sign or exponent gets through, and leaves `timeout` untouched on
// failure. "30", ".5" and "5." are accepted; a lone "." is not, and a second dot lands in the
// fraction and fails the digit test.
bool ParseTimeoutSeconds(std::string_view text, std::chrono::milliseconds& timeout) {
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return false;
  if (!std::all_of(whole.begin(), whole.end(), kvl::IsAsciiDigit) ||
      !std::all_of(fraction.begin(), fraction.end(), kvl::IsAsciiDigit)) {
    return false;
  }
  // For "000" no other digit is found, and the min turns npos into the size, giving an empty view
  // and 0 seconds.
  std::string_view significant = whole.substr(std::min(whole.find_first_not_of('0'), whole.size()));
  // More than four digits is far above the limit, and could overflow.
  if (significant.size() > 4) return false;
  long long milliseconds = 0;
  for (char c : significant) milliseconds = milliseconds * 10 + (c - '0');
  milliseconds *= 1000;
  // Below a millisecond the digits are dropped.
  long long scale = 100;
  // The scale runs 100, 10, 1 and then 0, which ends the loop: "1.25" gives 1000 + 200 + 50 =
  // 1250, and "0.0009" gives 0, refused below.
  for (std::size_t i = 0; i < fraction.size() && scale > 0; ++i, scale /= 10) {
    milliseconds += (fraction[i] - '0') * scale;
  }
  if (milliseconds < 1 || milliseconds > kMaxStallTimeout.count()) return false;
  timeout = std::chrono::milliseconds(milliseconds);
  return true;
}

std::string ParseCommandLine(const std::vector<std::string>& args, TCommandLine& line) {
  line = TCommandLine{};
  if (std::any_of(args.begin(), args.end(), IsHelpOption)) {
    line.command = TCommand::Help;
    return {};
  }
  if (args.empty()) return "no command given";
  const std::string& command = args[0];
  if (command == "read") {
    line.command = TCommand::Read;
    return ParseReadArguments(args, line.read);
  }
  if (!command.empty() && command[0] == '-') return "unknown option: " + command;
  return "unknown command: " + command;
}

}  // namespace kvl::cli
