/*
 * Carries the arguments of the fleet window's command line into one text for the address field; no
 * address is checked here.
 */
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
  TFleetCommandLine line;
  // Assigning through the base reference fills only the inherited part, so targets stays empty
  // until the loop below builds it from the operands.
  static_cast<TWindowCommandLine&>(line) =
      ParseWindowCommandLine("kvl-fleet", FleetCommandLineUsage(), args);
  for (const std::string& operand : line.operands) {
    if (!line.targets.empty()) line.targets += ' ';
    line.targets += operand;
  }
  return line;
}

}  // namespace kvl
