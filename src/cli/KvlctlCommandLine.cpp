#include "KvlctlCommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "common/TextChars.h"

namespace kvl::cli {

namespace {

bool IsOptionLike(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-';
}

// The option that a CLI11 complaint about a missing or unwanted value names:
// its text starts with the option's name.
const CLI::Option* OptionOfMismatch(const CLI::App& app, const std::string& what) {
  for (const CLI::App* sub : app.get_subcommands({})) {
    for (const CLI::Option* option : sub->get_options()) {
      for (const std::string& name : option->get_lnames()) {
        if (what.rfind("--" + name + ":", 0) == 0 || what.rfind(name + " ", 0) == 0) return option;
      }
    }
  }
  return nullptr;
}

TUsageError MismatchError(const CLI::App& app, const CLI::ArgumentMismatch& error) {
  const CLI::Option* option = OptionOfMismatch(app, error.what());
  if (option == nullptr) return {error.what()};
  const std::string name = "--" + option->get_lnames().front();
  if (option->get_expected_min() == 0) return {"option " + name + " takes no value"};
  return {"option " + name + " needs " + option->get_type_name()};
}

}  // namespace

TUsageError ParseCommandLine(const std::vector<std::string>& args,
                             const std::vector<TSubcommand*>& commands, TKvlctlCommandLine& line) {
  line = TKvlctlCommandLine{};
  CLI::App app("kvlctl");
  app.set_help_flag("-h,--help");
  app.set_version_flag("--version", "kvlctl " KVL_VERSION);
  // Arguments CLI11 does not know are reported below in the tool's own words.
  app.allow_extras();
  std::vector<std::pair<CLI::App*, TSubcommand*>> subcommands;
  for (TSubcommand* command : commands) {
    CLI::App* sub = app.add_subcommand(command->Name());
    sub->allow_extras();
    command->DefineOptions(*sub);
    subcommands.emplace_back(sub, command);
  }

  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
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
  } catch (const CLI::ArgumentMismatch& e) {
    return MismatchError(app, e);
  } catch (const CLI::ParseError& e) {
    return {e.what()};
  }

  const std::vector<std::string> extra = app.remaining();
  const auto chosen = std::find_if(subcommands.begin(), subcommands.end(),
                                   [](const auto& entry) { return entry.first->parsed(); });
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
  TUsageError error = command->Validate();
  if (!error.message.empty()) return error;
  line.action = TKvlctlCommandLine::TAction::Run;
  line.command = command;
  return {};
}

bool ParseSeconds(std::string_view text, std::chrono::milliseconds least,
                  std::chrono::milliseconds most, std::chrono::milliseconds& value) {
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return false;
  if (!std::all_of(whole.begin(), whole.end(), kvl::IsAsciiDigit) ||
      !std::all_of(fraction.begin(), fraction.end(), kvl::IsAsciiDigit)) {
    return false;
  }
  std::string_view significant = whole.substr(std::min(whole.find_first_not_of('0'), whole.size()));
  // More than seven digits is far above any limit here, and could overflow.
  if (significant.size() > 7) return false;
  long long milliseconds = 0;
  for (char c : significant) milliseconds = milliseconds * 10 + (c - '0');
  milliseconds *= 1000;
  long long scale = 100;
  bool belowMillisecond = false;
  for (std::size_t i = 0; i < fraction.size(); ++i) {
    if (scale > 0) {
      milliseconds += (fraction[i] - '0') * scale;
      scale /= 10;
    } else if (fraction[i] != '0') {
      belowMillisecond = true;
    }
  }
  if (milliseconds < least.count() || milliseconds > most.count()) return false;
  if (milliseconds == most.count() && belowMillisecond) return false;
  value = std::chrono::milliseconds(milliseconds);
  return true;
}

bool ParseTimeoutSeconds(std::string_view text, std::chrono::milliseconds& timeout) {
  return ParseSeconds(text, kMinTimeout, kMaxStallTimeout, timeout);
}

void TTextOption::Define(CLI::App& app, const std::string& name, const std::string& typeName) {
  FName = name;
  FOption = app.add_option(name, FText)
                ->type_name(typeName)
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

bool TTextOption::Given() const {
  return FOption->count() > 0;
}

namespace {

// 1,000 ms as "1", 1 ms as "0.001".
std::string SecondsText(std::chrono::milliseconds time) {
  std::string text = std::to_string(time.count() / 1000);
  if (const auto part = time.count() % 1000; part != 0) {
    std::string digits = std::to_string(1000 + part).substr(1);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  return text;
}

}  // namespace

std::string TakeSeconds(const TTextOption& option, std::chrono::milliseconds least,
                        std::chrono::milliseconds most, std::string_view example,
                        std::chrono::milliseconds& value) {
  if (!option.Given() || ParseSeconds(option.Text(), least, most, value)) return {};
  return option.Name() + " must be a number of seconds from " + SecondsText(least) + " to " +
         SecondsText(most) + ", such as " + std::string(example) + ", not \"" + option.Text() +
         "\"";
}

}  // namespace kvl::cli
