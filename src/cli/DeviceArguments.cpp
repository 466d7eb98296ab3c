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

void TDeviceArgumentsBinding::Define(CLI::App& app, TDeviceArguments& args) {
  app.add_flag("--json", args.json)->disable_flag_override();
  FTimeout.Define(app, "--timeout", "a number of seconds");
  FMaxTime.Define(app, "--max-time", "a number of seconds");
  FAddress = app.add_option("ADDRESS", args.address);
}

TUsageError TDeviceArgumentsBinding::Validate(const std::string& command,
                                              TDeviceArguments& args) const {
  if (FAddress->count() == 0) return {command + " needs the device ADDRESS"};
  return ValidateOptions(args);
}

bool TDeviceArgumentsBinding::HasAddress() const {
  return FAddress->count() > 0;
}

TUsageError TDeviceArgumentsBinding::ValidateOptions(TDeviceArguments& args) const {
  if (std::string error =
          TakeSeconds(FTimeout, kMinTimeout, kMaxStallTimeout, "0.5 or 30", args.stallTimeout);
      !error.empty()) {
    return {std::move(error)};
  }
  return {TakeSeconds(FMaxTime, kMinTimeout, kMaxStallTimeout, "60", args.totalTimeout)};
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
