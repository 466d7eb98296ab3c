#include "FleetCommandLine.h"

namespace kvl {

std::string FleetCommandLineUsage() {
  return "usage: kvl-fleet [TARGET...]\n"
         "Finds the КВЛ 500 IP units of a network and shows them in one table, to\n"
         "change several at once, save them to a file or apply a plan.\n"
         "  TARGET      put into the address field: A.B.C.D, A.B.C.D/N (16..32),\n"
         "              A.B.C.D-E.F.G.H, A.B.C.D-H or @FILE, as for kvlctl scan\n"
         "  --version   show the version\n"
         "  --help      show this text\n"
         "The device password is read as by kvl-configurator: KVL_DEVICE_PASSWORD,\n"
         "else DevicePassword in the configuration file, else the default.\n";
}

TFleetCommandLine ParseFleetCommandLine(const std::vector<std::string>& args) {
  TFleetCommandLine result;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      result.exitCode = 0;
      result.out = FleetCommandLineUsage();
      return result;
    } else if (!optionsEnded && arg == "--version") {
      result.exitCode = 0;
      result.out = std::string("kvl-fleet ") + KVL_VERSION + "\n";
      return result;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      result.exitCode = 2;
      result.errors = "kvl-fleet: unknown option: " + arg + "\n" + FleetCommandLineUsage();
      return result;
    } else {
      if (!result.targets.empty()) result.targets += ' ';
      result.targets += arg;
    }
  }
  return result;
}

}  // namespace kvl
