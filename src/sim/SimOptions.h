#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DeviceModel.h"

namespace kvl::sim {

inline constexpr int kDefaultSimPort = 65480;
// A fleet also serves the port units answer on when 65480 is closed.
inline constexpr int kFleetSecondPort = 80;
// The longest restart that --restart-after-apply takes.
inline constexpr double kMaxRestartSeconds = 3600;

struct TSimOptions {
  TDeviceKind kind = TDeviceKind::OK;
  std::string address = "127.0.0.1";
  std::vector<int> ports;  // the default ports when none was given
  bool portsGiven = false;
  std::optional<std::string> password;
  // The units' own passwords, in the format of the configurator's password file.
  std::optional<std::string> passwordFile;
  bool anyPassword = false;
  double restartSeconds = 0;
  // A fleet: its target and addresses; every ckEvery-th unit is CK (0: none).
  std::optional<std::string> fleetTarget;
  std::vector<std::uint32_t> fleetAddresses;
  int ckEvery = 0;
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name. Returns the error text, empty
// when the arguments are valid.
std::string ParseSimOptions(const std::vector<std::string>& args, TSimOptions& options);

std::string SimUsage();

}  // namespace kvl::sim
