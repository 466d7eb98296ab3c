#pragma once

#include <cstddef>
#include <string>

namespace kvl {

inline constexpr const char* kDefaultDevicePassword = "MEB_7413";
// A configuration file beyond this size is refused rather than read.
inline constexpr std::size_t kMaxConfigFileBytes = 64 * 1024;

// The password setting as read for one command or one connect: the password
// to use, or why the setting cannot be used.
struct TPasswordSetting {
  std::string password;  // meaningful only when Usable()
  std::string error;     // names the file and the reason; empty when usable

  bool Usable() const { return error.empty(); }
};

// Reads the setting once: the environment variable KVL_DEVICE_PASSWORD, else
// the key DevicePassword of the user's configuration file, else the default.
// A configuration file that exists but cannot be used (not a regular file,
// unreadable, larger than kMaxConfigFileBytes, not UTF-8) is an error, never a
// silent fall-back to the default, since Apply writes the password to the
// unit. Never blocks; never writes anything.
TPasswordSetting ReadPasswordSetting();

// The user's configuration file (INI format):
// $XDG_CONFIG_HOME/kvl-configurator/kvl-configurator.ini, falling back to
// ~/.config/...; %APPDATA%\kvl-configurator\kvl-configurator.ini on Windows.
std::string ConfigFilePath();

}  // namespace kvl
