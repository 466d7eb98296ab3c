/*
 * Connects the arguments shared by device commands to the parser and supplies the help, password
 * and error text that go with them. Define binds the options to a TDeviceArguments and keeps the
 * address option; Validate and HasAddress then read that option, so they need Define first and a
 * parser that still exists. After parsing, ExchangeOptions carries the two time limits over to the
 * exchange.
 */
#include "DeviceArguments.h"

#include <CLI/CLI.hpp>

#include "common/TextEscape.h"
#include "exchange/DevicePassword.h"

namespace kvl::cli {

TExchangeOptions TDeviceArguments::ExchangeOptions() const {
  TExchangeOptions options;
  options.stallTimeout = stallTimeout;
  options.totalTimeout = totalTimeout;
  return options;
}

// The parser writes straight into `args`, which must therefore stay in place until parsing is
// over.
void TDeviceArgumentsBinding::Define(CLI::App& app, TDeviceArguments& args) {
  AddFlagOption(app, "--json", args.json);
  AddSecondsOption(app, "--timeout", kMinTimeout, kMaxStallTimeout, "0.5 or 30", args.stallTimeout);
  AddSecondsOption(app, "--max-time", kMinTimeout, kMaxStallTimeout, "60", args.totalTimeout);
  FAddress = app.add_option("ADDRESS", args.address);
}

TUsageError TDeviceArgumentsBinding::Validate(const std::string& command) const {
  // Counts occurrences, not characters: the test is whether an address was given, not whether it
  // is a valid one.
  if (FAddress->count() == 0) return {command + " needs the device ADDRESS"};
  return {};
}

bool TDeviceArgumentsBinding::HasAddress() const {
  return FAddress->count() > 0;
}

std::string DeviceOptionsHelp(const std::string& jsonText) {
  return "  --json              " + jsonText +
         "\n"
         "  --timeout SECONDS   give up on a device that sends nothing for this long:\n"
         "                      a whole or decimal number from 0.001 to 3600, such as 30\n"
         "                      or 0.5 (default 30)\n"
         "  --max-time SECONDS  give up on a request that is not done within this time,\n"
         "                      however the device trickles its reply: 0.001 to 3600\n"
         "                      (default 60)\n";
}

std::optional<std::string> ResolvePassword(std::ostream& err) {
  TPasswordSetting setting = ReadPasswordSetting();
  if (!setting.Usable()) {
    err << "kvlctl: " << setting.error << "\n";
    return std::nullopt;
  }
  return std::move(setting.password);
}

void WriteDeviceError(std::ostream& err, std::string_view address, std::string_view message) {
  err << "kvlctl: ";
  if (!address.empty()) err << EscapeText(address) << ": ";
  err << EscapeText(message) << "\n";
}

}  // namespace kvl::cli
