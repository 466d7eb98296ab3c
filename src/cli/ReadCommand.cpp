/*
 * Reads one device and prints its parameters as lines or as one JSON object. FBinding ties the
 * parser's options to FArgs, so DefineOptions and Validate come before Run. Run takes address,
 * password, read and output in that order, and out gets nothing unless the read succeeded.
 */
#include "ReadCommand.h"

#include "ExitCodes.h"
#include "ParamOutput.h"
#include "address/Ipv4Address.h"
#include "reading/DeviceReader.h"

namespace kvl::cli {

std::string TReadCommand::Synopsis() const {
  return "read [--json] [--timeout SECONDS] [--max-time SECONDS] ADDRESS";
}

std::string TReadCommand::Help() const {
  return "  read ADDRESS        read the settings of the device at ADDRESS (a dotted IPv4\n"
         "                      host address, on port 65480, else 80) and print them, one\n"
         "                      NAME=VALUE line each, KVLTYPE first\n" +
         DeviceOptionsHelp("print one JSON object instead, keys in the same order");
}

void TReadCommand::DefineOptions(CLI::App& app) {
  FBinding.Define(app, FArgs);
}

TUsageError TReadCommand::Validate() {
  return FBinding.Validate(Name());
}

int TReadCommand::Run(std::ostream& out, std::ostream& err) {
  // Tested first, so that a mistyped address ends the run before a password is resolved or a
  // connection tried.
  if (!IsHostIpAddress(FArgs.address)) {
    WriteDeviceError(err, FArgs.address, kBadAddressMessage);
    return kExitUsage;
  }
  const std::optional<std::string> password = ResolvePassword(err);
  if (!password) return kExitUsage;
  ParamList params;
  // The callback prints the message of a failed read with the address, so the false result below
  // needs only the exit status.
  const bool read = ReadDeviceSettings(
      FArgs.address, *password, params,
      [&](const std::string& message) { WriteDeviceError(err, FArgs.address, message); },
      FArgs.ExchangeOptions());
  if (!read) return kExitDeviceFailure;
  if (FArgs.json) {
    WriteParamJson(out, params);
  } else {
    WriteParamLines(out, params);
  }
  return kExitOk;
}

}  // namespace kvl::cli
