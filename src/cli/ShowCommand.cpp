#include "ShowCommand.h"

#include "ExitCodes.h"
#include "ParamOutput.h"
#include "address/Ipv4Address.h"
#include "common/TextEscape.h"
#include "settings/RecordReading.h"

namespace kvl::cli {

std::string TShowCommand::Synopsis() const {
  return "show [--json] [--timeout SECONDS] [--max-time SECONDS] ADDRESS";
}

std::string TShowCommand::Help() const {
  return "  show ADDRESS        read the device as read does and print its settings record,\n"
         "                      one NAME=VALUE line per field in this order: kind, network,\n"
         "                      ip, mask, gateway, spoken_ip, volume, stream_type,\n"
         "                      stream_address, connection, bandwidth (the fields of the\n"
         "                      device's kind only; kind alone when it is unknown)\n" +
         DeviceOptionsHelp("print one JSON object instead, as apply --from reads it");
}

void TShowCommand::DefineOptions(CLI::App& app) {
  FBinding.Define(app, FArgs);
}

TUsageError TShowCommand::Validate() {
  return FBinding.Validate(Name());
}

int TShowCommand::Run(std::ostream& out, std::ostream& err) {
  if (!IsHostIpAddress(FArgs.address)) {
    err << kBadAddressMessage << "\n";
    return kExitUsage;
  }
  const std::optional<std::string> password = ResolvePassword(err);
  if (!password) return kExitUsage;
  TUnitSettings unit;
  std::string message;
  if (ReadSettingsRecord(FArgs.address, *password, unit, message, FArgs.ExchangeOptions()) !=
      TRecordRead::Read) {
    err << EscapeText(message) << "\n";
    return kExitDeviceFailure;
  }
  if (FArgs.json) {
    WriteJson(out, RecordJson(unit.record));
  } else {
    WriteFieldLines(out, unit.record.Fields());
  }
  return kExitOk;
}

}  // namespace kvl::cli
