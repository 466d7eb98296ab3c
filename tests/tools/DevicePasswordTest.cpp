#include "DevicePassword.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include <unistd.h>

namespace kvl {
namespace {

// Points the configuration directory at a fresh temporary folder and restores
// the environment afterwards.
class DevicePasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Save("KVL_DEVICE_PASSWORD");
    Save("XDG_CONFIG_HOME");
    FDir = std::filesystem::temp_directory_path() /
           ("kvl-password-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(FDir / "kvl-configurator");
    ::unsetenv("KVL_DEVICE_PASSWORD");
    ::setenv("XDG_CONFIG_HOME", FDir.c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::remove_all(FDir);
    for (const auto& [name, value] : FSaved) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  void WriteConfig(const std::string& text) {
    std::ofstream(FDir / "kvl-configurator" / "kvl-configurator.ini", std::ios::binary) << text;
  }

 private:
  void Save(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    FSaved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::filesystem::path FDir;
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

TEST_F(DevicePasswordTest, DefaultWithoutEnvironmentOrFile) {
  EXPECT_EQ(DevicePassword(), "MEB_7413");
  EXPECT_EQ(ConfigFilePath(), (std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) /
                               "kvl-configurator/kvl-configurator.ini")
                                  .string());
}

TEST_F(DevicePasswordTest, ConfigFileForms) {
  const std::pair<const char*, const char*> cases[] = {
      {"[General]\nDevicePassword=secret\n", "secret"},
      {"DevicePassword=before-any-section\n", "before-any-section"},
      {"[General]\r\nDevicePassword = spaced \r\n", "spaced"},
      {"[General]\nDevicePassword=\"a, b \\\"q\\\" \\\\ \\x44f\"\n", "a, b \"q\" \\ \xd1\x8f"},
      {"[General]\nDevicePassword=@@at\n", "@at"},
      {"[Other]\nDevicePassword=wrong\n[General]\nOther=1\n", "MEB_7413"},
      {"[General]\nDevicePasswordX=wrong\n", "MEB_7413"},
  };
  for (const auto& [file, expected] : cases) {
    SCOPED_TRACE(file);
    WriteConfig(file);
    EXPECT_EQ(DevicePassword(), expected);
  }
}

TEST_F(DevicePasswordTest, EnvironmentOverridesFile) {
  WriteConfig("[General]\nDevicePassword=from-file\n");
  ::setenv("KVL_DEVICE_PASSWORD", "from-env", 1);
  EXPECT_EQ(DevicePassword(), "from-env");
  ::setenv("KVL_DEVICE_PASSWORD", "", 1);
  EXPECT_EQ(DevicePassword(), "from-file") << "an empty variable counts as unset";
}

}  // namespace
}  // namespace kvl
