#include "Usage.h"

#include "DevicePassword.h"

namespace kvl::cli {

std::string UsageLine() {
  return "usage: kvlctl read [--json] [--timeout SECONDS] ADDRESS\n"
         "       kvlctl --help\n";
}

std::string HelpText() {
  return UsageLine() +
         "\n"
         "Commands:\n"
         "  read ADDRESS        read the settings of the device at ADDRESS (a dotted IPv4\n"
         "                      host address, on port 65480, else 80) and print them, one\n"
         "                      NAME=VALUE line each, KVLTYPE first\n"
         "\n"
         "Options of read:\n"
         "  --json              print one JSON object instead, keys in the same order\n"
         "  --timeout SECONDS   give up on a device that sends nothing for this long:\n"
         "                      a whole or decimal number from 0.001 to 3600, such as 30\n"
         "                      or 0.5 (default 30)\n"
         "\n"
         "The device password is taken from the environment variable KVL_DEVICE_PASSWORD,\n"
         "else the key DevicePassword of " +
         ConfigFilePath() +
         ",\n"
         "else the default.\n"
         "\n"
         "Exit status: 0 done; 1 the device could not be read (the reason goes to\n"
         "standard error); 2 wrong usage or address, nothing was sent.\n";
}

}  // namespace kvl::cli
