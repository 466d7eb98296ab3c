#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DeviceModel.h"

namespace kvl::sim {

inline constexpr int kDefaultSimPort = 65480;

struct TSimOptions {
  TDeviceKind kind = TDeviceKind::OK;
  std::string address = "127.0.0.1";
  std::vector<int> ports;  // the default port when none was given
  std::optional<std::string> password;
  bool help = false;
};

// Parses the arguments after the program name. Returns the error text, empty
// when the arguments are valid.
std::string ParseSimOptions(const std::vector<std::string>& args, TSimOptions& options);

std::string SimUsage();

}  // namespace kvl::sim
