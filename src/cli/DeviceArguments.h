#pragma once

#include <chrono>
#include <string>

#include "CommandLine.h"
#include "HttpExchange.h"
#include "Subcommand.h"

namespace CLI {
class Option;
}

namespace kvl::cli {

// What every command that talks to a device takes: the address, --json and
// --timeout.
struct TDeviceArguments {
  bool json = false;
  std::chrono::milliseconds stallTimeout = kDefaultStallTimeout;
  std::string address;

  TExchangeOptions ExchangeOptions() const;
};

// Binds the device arguments to a subcommand and converts them after parsing.
class TDeviceArgumentsBinding {
 public:
  void Define(CLI::App& app, TDeviceArguments& args);
  TUsageError Validate(const std::string& command, TDeviceArguments& args) const;

 private:
  std::string FTimeoutText;
  CLI::Option* FTimeout = nullptr;
  CLI::Option* FAddress = nullptr;
};

// The help lines of --json and --timeout.
std::string DeviceOptionsHelp(const std::string& jsonText);

// The message for an address that is no host address.
inline constexpr const char* kBadAddressMessage = "Не указан IP адрес или IP-адрес неправильный!";

}  // namespace kvl::cli
