#include "SimOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "FleetTarget.h"
#include "address/Ipv4Address.h"

namespace kvl::sim {

namespace {

bool ParseInteger(const std::string& text, int low, int high, int& value) {
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && value >= low && value <= high;
}

bool ParseSeconds(const std::string& text, double& seconds) {
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, seconds, std::chars_format::fixed);
  return !text.empty() && text[0] != '-' && error == std::errc() && stop == end &&
         std::isfinite(seconds) && seconds <= kMaxRestartSeconds;
}

}  // namespace

std::string SimUsage() {
  return "usage: kvl-device-sim [--kind ok|ck] [--address A] [--port P]... [--password PW]\n"
         "                      [--restart-after-apply SECONDS]\n"
         "       kvl-device-sim --fleet TARGET [--ck-every K] [--port P]... [--password PW]\n"
         "                      [--restart-after-apply SECONDS]\n"
         "  --kind ok|ck    the device kind its status page shows (default ok)\n"
         "  --address A     the IPv4 address to listen on (default 127.0.0.1)\n"
         "  --port P        a TCP port to listen on; give it again to serve several\n"
         "                  (default 65480; for a fleet 65480 and 80, or 65480 alone\n"
         "                  without the privileges that port 80 needs)\n"
         "  --password PW   the password of HTTP Basic authorisation (default: the\n"
         "                  configurator's setting: KVL_DEVICE_PASSWORD, its\n"
         "                  configuration file, else MEB_7413)\n"
         "  --restart-after-apply SECONDS\n"
         "                  after each settings post it accepts, a unit refuses\n"
         "                  connections this long (up to 3600), as a restarting\n"
         "                  unit does (default 0)\n"
         "  --fleet TARGET  a unit at every loopback address of TARGET, each with its\n"
         "                  own settings and its static address as its address:\n"
         "                  A.B.C.D, A.B.C.D/N (N from 16 to 32; up to /30 without\n"
         "                  the network and broadcast addresses), A.B.C.D-E.F.G.H or\n"
         "                  A.B.C.D-H (last byte); in 127.0.0.0/8 only, at most\n"
         "                  4096 units. Only loopback clients are answered. A post\n"
         "                  that sets a unit's static address to a loopback address\n"
         "                  no other unit holds moves the unit there\n"
         "  --ck-every K    in a fleet every K-th unit is a CK unit sending to a\n"
         "                  multicast group of its own (239.1.0.1, 239.1.0.2, ...),\n"
         "                  and the OK units before it listen to that group\n"
         "                  (default: none)\n"
         "  --version       show the version\n"
         "  --help          show this text\n"
         "A request must arrive whole within 5 s, its header block within 64 KiB and\n"
         "its body within 1 MiB (431 and 413 beyond). A settings post with a value the\n"
         "unit does not offer or cannot show is answered 400 and changes nothing.\n"
         "The log (standard output) has one line per request: method, page, status,\n"
         "client text escaped as \\xHH; SIGTERM or SIGINT stops the simulator.\n";
}

std::string ParseSimOptions(const std::vector<std::string>& args, TSimOptions& options) {
  options = TSimOptions{};
  bool kindGiven = false;
  bool addressGiven = false;
  bool ckEveryGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    std::optional<std::string> inlineValue;
    const std::size_t equals = option.find('=');
    if (option.rfind("--", 0) == 0 && equals != std::string::npos) {
      inlineValue = option.substr(equals + 1);
      option.resize(equals);
    }
    if (option == "--help" || option == "-h" || option == "--version") {
      if (inlineValue) return "option " + option + " takes no value";
      (option == "--version" ? options.version : options.help) = true;
      continue;
    }
    if (option != "--kind" && option != "--address" && option != "--port" &&
        option != "--password" && option != "--fleet" && option != "--ck-every" &&
        option != "--restart-after-apply") {
      return "unknown option: " + args[i];
    }
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return "option " + option + " needs a value";
    }

    if (option == "--kind") {
      kindGiven = true;
      if (value == "ok") {
        options.kind = TDeviceKind::OK;
      } else if (value == "ck") {
        options.kind = TDeviceKind::CK;
      } else {
        return "--kind must be ok or ck, not \"" + value + "\"";
      }
    } else if (option == "--address") {
      addressGiven = true;
      if (!IsIpAddress(value)) {
        return "--address must be a dotted IPv4 address, not \"" + value + "\"";
      }
      // Written without leading zeros, which the socket layer would read as octal.
      options.address = DottedAddress(IpToLongWord(value));
    } else if (option == "--port") {
      int port = 0;
      if (!ParseInteger(value, 1, 65535, port))
        return "--port must be a number from 1 to 65535, not \"" + value + "\"";
      if (std::find(options.ports.begin(), options.ports.end(), port) != options.ports.end()) {
        return "port " + value + " given twice";
      }
      options.ports.push_back(port);
    } else if (option == "--fleet") {
      const std::string error = ParseFleetTarget(value, options.fleetAddresses);
      if (!error.empty()) return "--fleet: " + error;
      options.fleetTarget = value;
    } else if (option == "--ck-every") {
      ckEveryGiven = true;
      if (!ParseInteger(value, 1, 65535, options.ckEvery)) {
        return "--ck-every must be a whole number from 1, not \"" + value + "\"";
      }
    } else if (option == "--restart-after-apply") {
      if (!ParseSeconds(value, options.restartSeconds)) {
        return "--restart-after-apply must be seconds from 0 to 3600, not \"" + value + "\"";
      }
    } else {
      options.password = value;
    }
  }
  if (options.fleetTarget && (kindGiven || addressGiven)) {
    return "--fleet sets the addresses and kinds itself: no --address or --kind with it "
           "(--ck-every K makes every K-th unit a CK unit)";
  }
  if (ckEveryGiven && !options.fleetTarget) return "--ck-every needs --fleet";
  options.portsGiven = !options.ports.empty();
  if (!options.portsGiven) {
    options.ports.push_back(kDefaultSimPort);
    if (options.fleetTarget) options.ports.push_back(kFleetSecondPort);
  }
  return {};
}

}  // namespace kvl::sim
