#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "KvlctlCommandLine.h"
#include "Subcommand.h"
#include "exchange/HttpExchange.h"

namespace CLI {
class Option;
}

namespace kvl::cli {

// What every command that talks to a device takes: the address, --json,
// --timeout and --max-time.
struct TDeviceArguments {
  bool json = false;
  std::chrono::milliseconds stallTimeout = kDefaultStallTimeout;
  std::chrono::milliseconds totalTimeout = kDefaultTotalTimeout;
  std::string address;

  TExchangeOptions ExchangeOptions() const;
};

// Binds the device arguments to a subcommand; the parser checks the options.
class TDeviceArgumentsBinding {
 public:
  void Define(CLI::App& app, TDeviceArguments& args);
  // Whether the address was given, after parsing.
  TUsageError Validate(const std::string& command) const;
  bool HasAddress() const;

 private:
  CLI::Option* FAddress = nullptr;
};

// The help lines of --json, --timeout and --max-time.
std::string DeviceOptionsHelp(const std::string& jsonText);

// The device password, resolved once for the whole command. An unusable
// setting is reported on `err` and gives nothing: the command must then stop
// before any traffic (exit 2), since Apply writes the password to units.
std::optional<std::string> ResolvePassword(std::ostream& err);

// The message for an address that is no host address.
inline constexpr const char* kBadAddressMessage = "Не указан IP адрес или IP-адрес неправильный!";

// One error line about the device at `address`: "kvlctl: ADDRESS: MESSAGE",
// both escaped, so that every error names the unit it concerns ("kvlctl:
// MESSAGE" when no address was given).
void WriteDeviceError(std::ostream& err, std::string_view address, std::string_view message);

}  // namespace kvl::cli
