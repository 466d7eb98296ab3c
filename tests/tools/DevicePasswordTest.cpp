/*
 * Checks where ReadPasswordSetting takes the password from: a non-empty environment variable
 * first, then the DevicePassword key of the configuration file, then a built-in default. A file
 * that is there but unusable gives an error and an empty password instead of the default. The
 * environment belongs to the whole process, so the fixture saves both variables before changing
 * them and puts them back after each test. In between, the tests place various things at the
 * configuration path and read the setting again.
 */
#include "exchange/DevicePassword.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace kvl {
namespace {

namespace fs = std::filesystem;

// Points the configuration directory at a fresh temporary folder and restores
// the environment afterwards.
class DevicePasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saving has to come before the changes below, or TearDown would put the test's own values
    // back.
    Save("KVL_DEVICE_PASSWORD");
    Save("XDG_CONFIG_HOME");
    // The process id keeps test processes that run at the same time out of each other's folder.
    FDir = fs::temp_directory_path() / ("kvl-password-test-" + std::to_string(::getpid()));
    fs::create_directories(FDir / "kvl-configurator");
    ::unsetenv("KVL_DEVICE_PASSWORD");
    ::setenv("XDG_CONFIG_HOME", FDir.c_str(), 1);
  }
  void TearDown() override {
    // A symbolic link is removed as a link and not followed, so the targets outside this folder,
    // such as /dev/zero, are left alone.
    fs::remove_all(FDir);
    // A variable that was not set before is unset again. Setting it to an empty string would leave
    // the environment different from how it was found.
    for (const auto& [name, value] : FSaved) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  fs::path ConfigFile() const { return FDir / "kvl-configurator" / "kvl-configurator.ini"; }
  void WriteConfig(const std::string& text) const {
    // Binary mode keeps the line ends and odd bytes as the case spells them. The stream is a
    // temporary, so the file is flushed and closed when the statement ends.
    std::ofstream(ConfigFile(), std::ios::binary) << text;
  }
  // Whatever the last case left at the path goes.
  void ClearConfig() const {
    std::error_code ignored;
    // The path may hold a directory, a FIFO or a link, not just a file, and remove_all takes any
    // of them.
    fs::remove_all(ConfigFile(), ignored);
  }

 private:
  void Save(const std::string& name) {
    // getenv points into the environment, which a later setenv may change, so the value is copied.
    // A null pointer becomes nullopt, which keeps "not set" apart from "set but empty".
    const char* v = std::getenv(name.c_str());
    FSaved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  fs::path FDir;
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

TEST_F(DevicePasswordTest, DefaultWithoutEnvironmentOrFile) {
  const TPasswordSetting setting = ReadPasswordSetting();
  EXPECT_TRUE(setting.Usable());
  EXPECT_EQ(setting.password, "MEB_7413");
  // This also proves that the fixture's redirection works and the tests do not read the user's own
  // configuration.
  EXPECT_EQ(ConfigFilePath(), ConfigFile().string());
}

TEST_F(DevicePasswordTest, ConfigFileForms) {
  // Bare values are trimmed, quoted ones have their escapes resolved: \x44f becomes the two UTF-8
  // bytes D1 8F. A leading @@ stands for one @. A key before any section counts as if in
  // [General], while the same key in another section, or a longer key, leaves the default in
  // force.
  const std::pair<std::string, const char*> cases[] = {
      {"[General]\nDevicePassword=secret\n", "secret"},
      {"DevicePassword=before-any-section\n", "before-any-section"},
      {"[General]\r\nDevicePassword = spaced \r\n", "spaced"},
      {"[General]\nDevicePassword=\"a, b \\\"q\\\" \\\\ \\x44f\"\n", "a, b \"q\" \\ \xd1\x8f"},
      {"[General]\nDevicePassword=@@at\n", "@at"},
      {"[General]\nDevicePassword=last line without a line end", "last line without a line end"},
      {"[General]\nDevicePassword=пароль\n", "пароль"},
      {"\xEF\xBB\xBF[General]\nDevicePassword=after a byte order mark\n",
       "after a byte order mark"},
      {"\xEF\xBB\xBF", "MEB_7413"},
      {"", "MEB_7413"},
      {"[Other]\nDevicePassword=wrong\n[General]\nOther=1\n", "MEB_7413"},
      {"[General]\nDevicePasswordX=wrong\n", "MEB_7413"},
  };
  for (const auto& [file, expected] : cases) {
    SCOPED_TRACE(file);
    WriteConfig(file);
    const TPasswordSetting setting = ReadPasswordSetting();
    EXPECT_TRUE(setting.Usable()) << setting.error;
    EXPECT_EQ(setting.password, expected);
  }
}

// A file that is there but cannot be used must never turn into the factory
// password: Apply would write that to the unit.
TEST_F(DevicePasswordTest, UnusableFileIsAnErrorNamingFileAndReason) {
  const std::string path = ConfigFile().string();
  const std::string password = "DevicePassword=secret\n";
  struct TCase {
    const char* title;
    std::function<void()> make;
    const char* reason;  // nullptr: usable, the password is "secret"
  };
  // The password line is 22 bytes long, so at a limit of 65536 the padding is 65514 characters for
  // a file that just fits, and 65515 for one that is a byte too long. The bad UTF-8 bytes mostly
  // sit in a comment after the password, which shows that the whole file is checked and not only
  // the value.
  const TCase cases[] = {
      {"a directory", [&] { fs::create_directory(path); }, "это каталог"},
      {"a FIFO without a writer", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "не обычный файл"},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path); }, "не обычный файл"},
      {"a link to nowhere", [&] { fs::create_symlink(path + ".missing", path); },
       "несуществующий файл"},
      {"one byte over 64 KiB",
       [&] { WriteConfig(password + std::string(kMaxConfigFileBytes - password.size() + 1, '#')); },
       "больше 64 КиБ"},
      {"exactly 64 KiB",
       [&] { WriteConfig(password + std::string(kMaxConfigFileBytes - password.size(), '#')); },
       nullptr},
      {"a stray byte 0xFF", [&] { WriteConfig(password + "; \xFF\n"); }, "UTF-8"},
      {"an overlong slash", [&] { WriteConfig(password + "; \xC0\xAF\n"); }, "UTF-8"},
      {"an encoded surrogate", [&] { WriteConfig(password + "; \xED\xA0\x80\n"); }, "UTF-8"},
      {"a character cut at the end", [&] { WriteConfig(password + "\xD1"); }, "UTF-8"},
      {"a link to a good file",
       [&] {
         std::ofstream(path + ".real", std::ios::binary) << password;
         fs::create_symlink(path + ".real", path);
       },
       nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.title);
    // The path must be free before the next case is made: mkfifo and create_symlink fail on an
    // existing name, and WriteConfig would write through a leftover link into its target.
    ClearConfig();
    c.make();
    const TPasswordSetting setting = ReadPasswordSetting();
    if (c.reason == nullptr) {
      EXPECT_TRUE(setting.Usable()) << setting.error;
      EXPECT_EQ(setting.password, "secret");
      continue;
    }
    EXPECT_FALSE(setting.Usable());
    EXPECT_NE(setting.error.find(path), std::string::npos) << setting.error;
    EXPECT_NE(setting.error.find(c.reason), std::string::npos) << setting.error;
    EXPECT_EQ(setting.password, "");
  }
}

TEST_F(DevicePasswordTest, UnreadableFileIsAnError) {
  // Permission bits do not stop root, so the read below would succeed and the test would fail for
  // no good reason.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  WriteConfig("DevicePassword=secret\n");
  fs::permissions(ConfigFile(), fs::perms::none);
  const TPasswordSetting setting = ReadPasswordSetting();
  EXPECT_FALSE(setting.Usable());
  EXPECT_NE(setting.error.find("нет права на чтение"), std::string::npos) << setting.error;
}

TEST_F(DevicePasswordTest, EnvironmentOverridesFile) {
  WriteConfig("[General]\nDevicePassword=from-file\n");
  ::setenv("KVL_DEVICE_PASSWORD", "from-env", 1);
  EXPECT_EQ(ReadPasswordSetting().password, "from-env");
  ::setenv("KVL_DEVICE_PASSWORD", "", 1);
  EXPECT_EQ(ReadPasswordSetting().password, "from-file") << "an empty variable counts as unset";
  // With the variable set, the file is not looked at at all.
  ClearConfig();
  // A directory here is an error whenever the file is consulted, so a usable setting proves that
  // the variable alone was enough.
  fs::create_directory(ConfigFile());
  ::setenv("KVL_DEVICE_PASSWORD", "from-env", 1);
  EXPECT_TRUE(ReadPasswordSetting().Usable());
}

}  // namespace
}  // namespace kvl
