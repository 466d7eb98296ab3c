#include "ReadCommand.h"

#include "DevicePassword.h"
#include "DeviceReader.h"
#include "ExitCodes.h"
#include "HttpExchange.h"
#include "Ipv4Address.h"
#include "ParamOutput.h"

namespace kvl::cli {

namespace {

constexpr const char* kBadAddressMessage = "Не указан IP адрес или IP-адрес неправильный!";

}  // namespace

int RunReadCommand(const TReadArguments& args, std::ostream& out, std::ostream& err) {
  if (!IsHostIpAddress(args.address)) {
    err << kBadAddressMessage << "\n";
    return kExitUsage;
  }
  const TPasswordSetting password = ReadPasswordSetting();
  if (!password.Usable()) {
    err << "kvlctl: " << password.error << "\n";
    return kExitUsage;
  }
  TExchangeOptions options;
  options.stallTimeout = args.stallTimeout;
  ParamList params;
  const bool read = ReadDeviceSettings(
      args.address, password.password, params,
      [&err](const std::string& message) { err << message << "\n"; }, options);
  if (!read) return kExitDeviceFailure;
  out << (args.json ? FormatParamJson(params) : FormatParamLines(params)) << std::flush;
  if (!out) {
    err << "kvlctl: cannot write the settings to standard output\n";
    return kExitDeviceFailure;
  }
  return kExitOk;
}

}  // namespace kvl::cli
