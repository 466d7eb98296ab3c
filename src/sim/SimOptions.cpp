#include "SimOptions.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "Ipv4Address.h"

namespace kvl::sim {

namespace {

bool ParsePort(const std::string& text, int& port) {
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, port);
  return error == std::errc() && stop == end && port >= 1 && port <= 65535;
}

}  // namespace

std::string SimUsage() {
  return "usage: kvl-device-sim [--kind ok|ck] [--address A] [--port P]... [--password PW]\n"
         "  --kind ok|ck    the device kind its status page shows (default ok)\n"
         "  --address A     the IPv4 address to listen on (default 127.0.0.1)\n"
         "  --port P        a TCP port to listen on; give it again to serve several\n"
         "                  (default 65480)\n"
         "  --password PW   the password of HTTP Basic authorisation (default: the\n"
         "                  configurator's setting: KVL_DEVICE_PASSWORD, its\n"
         "                  configuration file, else MEB_7413)\n"
         "  --help          show this text\n";
}

std::string ParseSimOptions(const std::vector<std::string>& args, TSimOptions& options) {
  options = TSimOptions{};
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    std::optional<std::string> inlineValue;
    const std::size_t equals = option.find('=');
    if (option.rfind("--", 0) == 0 && equals != std::string::npos) {
      inlineValue = option.substr(equals + 1);
      option.resize(equals);
    }
    if (option == "--help" || option == "-h") {
      if (inlineValue) return "option " + option + " takes no value";
      options.help = true;
      continue;
    }
    if (option != "--kind" && option != "--address" && option != "--port" &&
        option != "--password") {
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
      if (value == "ok") {
        options.kind = TDeviceKind::OK;
      } else if (value == "ck") {
        options.kind = TDeviceKind::CK;
      } else {
        return "--kind must be ok or ck, not \"" + value + "\"";
      }
    } else if (option == "--address") {
      if (!IsIpAddress(value)) {
        return "--address must be a dotted IPv4 address, not \"" + value + "\"";
      }
      // Written without leading zeros, which the socket layer would read as octal.
      std::uint8_t b[4];
      SplitBytes(value, b[0], b[1], b[2], b[3]);
      options.address = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." +
                        std::to_string(b[2]) + "." + std::to_string(b[3]);
    } else if (option == "--port") {
      int port = 0;
      if (!ParsePort(value, port))
        return "--port must be a number from 1 to 65535, not \"" + value + "\"";
      if (std::find(options.ports.begin(), options.ports.end(), port) != options.ports.end()) {
        return "port " + value + " given twice";
      }
      options.ports.push_back(port);
    } else {
      options.password = value;
    }
  }
  if (options.ports.empty()) options.ports.push_back(kDefaultSimPort);
  return {};
}

}  // namespace kvl::sim
