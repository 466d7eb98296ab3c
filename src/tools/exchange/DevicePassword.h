#pragma once

#include <string>

namespace kvl {

inline constexpr const char* kDefaultDevicePassword = "MEB_7413";

// The device password: the environment variable KVL_DEVICE_PASSWORD, else the
// key DevicePassword of the user's configuration file, else the default.
// Read anew on every call; never written anywhere by the program.
std::string DevicePassword();

// The user's configuration file (INI format):
// $XDG_CONFIG_HOME/kvl-configurator/kvl-configurator.ini, falling back to
// ~/.config/...; %APPDATA%\kvl-configurator\kvl-configurator.ini on Windows.
std::string ConfigFilePath();

}  // namespace kvl
