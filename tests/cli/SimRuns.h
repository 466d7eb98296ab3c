#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ProgramRuns.h"
#include "exchange/HttpExchange.h"
#include "support/DevicePorts.h"

namespace kvl::test {

inline constexpr const char* kSimPassword = "sim-secret-7";

// kvl-device-sim once it has printed each of the ready lines; nothing (and a
// failure) when it did not within a generous time.
inline std::unique_ptr<TChildProcess> StartSimProcess(
    const std::vector<std::string>& args, const std::vector<std::string>& readyLines,
    std::optional<std::string> environmentPassword = {}) {
  auto sim = std::make_unique<TChildProcess>(kDeviceSimPath, args,
                                             PasswordEnvironment(std::move(environmentPassword)));
  for (const std::string& line : readyLines) {
    if (!sim->WaitForOutput(line, std::chrono::seconds(20))) {
      ADD_FAILURE() << "the simulator did not start: " << sim->Output() << sim->Errors();
      return nullptr;
    }
  }
  return sim;
}

// The lines of a fleet ready on its default ports: 65480, and 80 when this
// process may listen there (the simulator then may too).
inline std::vector<std::string> FleetReadyLines(const std::string& units) {
  std::vector<std::string> lines = {"listening on " + units + "port 65480\n"};
  if (SecondDevicePort() == kSecondDevicePort)
    lines.push_back("listening on " + units + "port 80\n");
  return lines;
}

// kvlctl with the simulators' password as its password setting.
inline TProcessResult Kvlctl(const std::vector<std::string>& args) {
  return RunKvlctl(args, PasswordEnvironment(kSimPassword));
}

// One simulated unit at the address, ready on every port.
inline std::unique_ptr<TChildProcess> StartSim(const std::string& address,
                                               std::vector<std::string> args,
                                               std::optional<std::string> environmentPassword = {},
                                               const std::vector<int>& ports = {65480}) {
  args.insert(args.begin(), {"--address", address});
  std::vector<std::string> readyLines;
  for (int port : ports) {
    args.insert(args.end(), {"--port", std::to_string(port)});
    readyLines.push_back("listening on " + address + ":" + std::to_string(port) + "\n");
  }
  return StartSimProcess(args, readyLines, std::move(environmentPassword));
}

// The in-process exchanges of the core read the password setting from the
// environment of the test process.
class DeviceSimExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* previous = std::getenv("KVL_DEVICE_PASSWORD");
    if (previous != nullptr) FPreviousPassword = previous;
    setenv("KVL_DEVICE_PASSWORD", kSimPassword, 1);
  }
  void TearDown() override {
    if (FPreviousPassword) {
      setenv("KVL_DEVICE_PASSWORD", FPreviousPassword->c_str(), 1);
    } else {
      unsetenv("KVL_DEVICE_PASSWORD");
    }
  }

 private:
  THttpLibrary FHttpLibrary;
  std::optional<std::string> FPreviousPassword;
};

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace kvl::test
