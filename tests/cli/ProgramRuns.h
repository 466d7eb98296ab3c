#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace kvl::test {

inline const std::string kKvlctlPath = KVLCTL_PATH;
inline const std::string kDeviceSimPath = KVL_DEVICE_SIM_PATH;

// Every run is bounded; a program that hangs fails its test instead.
inline constexpr std::chrono::seconds kProgramRunLimit{40};

// The environment of a program under test: the password setting as given
// (unset when none), and no configuration file of the user running the tests.
inline std::vector<TEnvironmentChange> PasswordEnvironment(std::optional<std::string> password) {
  const std::string noConfig = "/nonexistent/kvl-cli-tests";
  return {{"KVL_DEVICE_PASSWORD", std::move(password)},
          {"XDG_CONFIG_HOME", noConfig},
          {"HOME", noConfig},
          {"APPDATA", std::nullopt}};
}

inline TProcessResult RunKvlctl(const std::vector<std::string>& args,
                                const std::vector<TEnvironmentChange>& environment) {
  return RunProcess(kKvlctlPath, args, environment, kProgramRunLimit);
}

}  // namespace kvl::test
