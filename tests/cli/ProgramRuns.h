#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace kvl::test {

inline const std::string kKvlctlPath = ProgramPath("kvlctl");
inline const std::string kDeviceSimPath = ProgramPath("kvl-device-sim");

// Every run is bounded; a program that hangs fails its test instead.
inline constexpr std::chrono::seconds kProgramRunLimit{40};

// The journal of changes that programs under test write unless a test names
// its own: one per user, so that a run by another user finds it writable.
inline std::string TestJournalPath() {
  return (std::filesystem::temp_directory_path() /
          ("kvl-tests-journal-" + std::to_string(::getuid()) + ".sqlite3"))
      .string();
}

// The environment of a program under test: the password setting as given
// (unset when none), no configuration file of the user running the tests,
// and the tests' journal.
inline std::vector<TEnvironmentChange> PasswordEnvironment(std::optional<std::string> password) {
  const std::string noConfig = "/nonexistent/kvl-cli-tests";
  return {{"KVL_DEVICE_PASSWORD", std::move(password)},
          {"XDG_CONFIG_HOME", noConfig},
          {"HOME", noConfig},
          {"APPDATA", std::nullopt},
          {"XDG_STATE_HOME", std::nullopt},
          {"KVL_JOURNAL", TestJournalPath()}};
}

inline TProcessResult RunKvlctl(const std::vector<std::string>& args,
                                const std::vector<TEnvironmentChange>& environment) {
  return RunProcess(kKvlctlPath, args, environment, kProgramRunLimit);
}

}  // namespace kvl::test
