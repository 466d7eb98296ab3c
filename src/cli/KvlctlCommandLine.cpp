/*
 * Builds the CLI11 parser for one run, maps its result to an action or an error text, and offers
 * helpers that add checked options. ParseCommandLine lets each subcommand define its options,
 * parses, sorts out leftover arguments, and then calls Validate of the chosen command. The parser
 * is a local object, so an option pointer that a command keeps is dead once ParseCommandLine
 * returns; Validate is the last place to use one.
 */
#include "KvlctlCommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>

namespace kvl::cli {

namespace {

// A flag given without a value has the result "true".
const CLI::Validator kNoValue(
    [](const std::string& text) {
      return text == "true" ? std::string() : "takes no value, not \"" + text + "\"";
    },
    "");

// A lone "-" does not count as an option.
bool IsOptionLike(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-';
}

}  // namespace

TUsageError ParseCommandLine(const std::vector<std::string>& args,
                             const std::vector<TSubcommand*>& commands, TKvlctlCommandLine& line) {
  line = TKvlctlCommandLine{};
  CLI::App app("kvlctl");
  app.set_help_flag("-h,--help");
  app.set_version_flag("--version", "kvlctl " KVL_VERSION)->check(kNoValue);
  // Arguments CLI11 does not know are reported below in the tool's own words.
  app.allow_extras();
  std::vector<std::pair<CLI::App*, TSubcommand*>> subcommands;
  for (TSubcommand* command : commands) {
    CLI::App* sub = app.add_subcommand(command->Name());
    // Leftovers stay with the subcommand, so its name can go into the message below.
    sub->allow_extras();
    command->DefineOptions(*sub);
    subcommands.emplace_back(sub, command);
  }

  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    // The help and version exceptions derive from ParseError in CLI11, so they have to be caught
    // before it, or a request for help would be reported as an error.
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    line.action = TKvlctlCommandLine::TAction::Help;
    return {};
  } catch (const CLI::CallForAllHelp&) {
    line.action = TKvlctlCommandLine::TAction::Help;
    return {};
  } catch (const CLI::CallForVersion&) {
    line.action = TKvlctlCommandLine::TAction::Version;
    return {};
  } catch (const CLI::ParseError& e) {
    return {e.what()};
  }

  const std::vector<std::string> extra = app.remaining();
  const auto chosen = std::find_if(subcommands.begin(), subcommands.end(),
                                   [](const auto& entry) { return entry.first->parsed(); });
  // With no command chosen, a leftover word is taken for a mistyped command further down: "foo"
  // gives "unknown command: foo", while "--foo" is reported here as an unknown option.
  if (!extra.empty() && (chosen != subcommands.end() || IsOptionLike(extra.front()))) {
    return {(IsOptionLike(extra.front()) ? "unknown option: " : "extra argument: ") +
            extra.front()};
  }
  if (chosen == subcommands.end()) {
    if (extra.empty()) return {"no command given"};
    return {"unknown command: " + extra.front()};
  }
  const auto& [sub, command] = *chosen;
  const std::vector<std::string> subExtra = sub->remaining();
  if (!subExtra.empty()) {
    const std::string& first = subExtra.front();
    if (IsOptionLike(first)) return {"unknown option for " + command->Name() + ": " + first};
    return {"extra argument: " + first};
  }
  // Runs while the options still exist; line.command is set only if it finds nothing wrong.
  TUsageError error = command->Validate();
  if (!error.message.empty()) return error;
  line.action = TKvlctlCommandLine::TAction::Run;
  line.command = command;
  return {};
}

namespace {

// 1,000 ms as "1", 1 ms as "0.001".
std::string SecondsText(std::chrono::milliseconds time) {
  std::string text = std::to_string(time.count() / 1000);
  if (const auto part = time.count() % 1000; part != 0) {
    // Adding 1000 keeps leading zeros: for 1050 ms the rest 50 becomes "1050", then "050", then
    // "05" without the trailing zero, giving "1.05".
    std::string digits = std::to_string(1000 + part).substr(1);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  return text;
}

bool HasDigit(const std::string& text) {
  return text.find_first_of("0123456789") != std::string::npos;
}

}  // namespace

CLI::Option* AddFlagOption(CLI::App& app, const std::string& name, bool& value) {
  return app.add_flag(name, value)->check(kNoValue);
}

// The callback runs only when the option is given, so `value` keeps its default otherwise; it must
// outlive the parse. Digits past the millisecond are rounded: 0.0016 gives 2 ms.
CLI::Option* AddSecondsOption(CLI::App& app, const std::string& name,
                              std::chrono::milliseconds least, std::chrono::milliseconds most,
                              const std::string& example, std::chrono::milliseconds& value) {
  const std::string message = "must be a number of seconds from " + SecondsText(least) + " to " +
                              SecondsText(most) + ", such as " + example + ", not \"";
  const CLI::Range range(static_cast<double>(least.count()) / 1000,
                         static_cast<double>(most.count()) / 1000);
  // The number conversion alone would also take a sign, an exponent, "inf"
  // and hexadecimal.
  const CLI::Validator seconds(
      [message, range](std::string& text) {
        // HasDigit is needed besides the character test, which "" and "." would pass.
        const bool decimal = HasDigit(text) &&
                             text.find_first_not_of("0123456789.") == std::string::npos &&
                             std::count(text.begin(), text.end(), '.') <= 1;
        if (decimal && range(text).empty()) return std::string();
        return message + text + "\"";
      },
      "");
  return app
      .add_option_function<double>(
          name,
          [&value](double given) { value = std::chrono::milliseconds(std::llround(given * 1000)); })
      ->type_name("SECONDS")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->check(seconds);
}

CLI::Option* AddCountOption(CLI::App& app, const std::string& name, std::size_t least,
                            std::size_t most, std::size_t& value) {
  const std::string message = "must be a whole number from " + std::to_string(least) + " to " +
                              std::to_string(most) + ", not \"";
  const CLI::Range range(least, most);
  // Applied with transform, not check, so that the stripped text is what gets converted: "007"
  // becomes "7". Keeping at least one character leaves "0" of "000"; `given` holds the original
  // for the message.
  const CLI::Validator count(
      [message, range](std::string& text) {
        if (!HasDigit(text) || text.find_first_not_of("0123456789") != std::string::npos) {
          return message + text + "\"";
        }
        const std::string given = text;
        // Leading zeros would make the conversion read the number as octal.
        text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
        return range(text).empty() ? std::string() : message + given + "\"";
      },
      "");
  return app.add_option(name, value)
      ->type_name("N")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->transform(count);
}

}  // namespace kvl::cli
