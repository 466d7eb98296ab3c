// What every device command of kvlctl shares: the password setting resolved
// before any traffic, and the overall deadline of --max-time.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRuns.h"
#include "support/FakeDevice.h"

namespace kvl::test {
namespace {

using namespace std::chrono_literals;

// A configuration folder whose settings file is a directory: it exists but
// cannot be used, so no command may fall back to the factory password.
class TBrokenSetting {
 public:
  TBrokenSetting() {
    char pattern[] = "/tmp/kvl-cli-setting-XXXXXX";
    FRoot = mkdtemp(pattern);
    std::filesystem::create_directories(FRoot + "/kvl-configurator/kvl-configurator.ini");
  }
  ~TBrokenSetting() { std::filesystem::remove_all(FRoot); }

  std::vector<TEnvironmentChange> Environment() const {
    return {{"KVL_DEVICE_PASSWORD", std::nullopt},
            {"XDG_CONFIG_HOME", FRoot},
            {"HOME", FRoot},
            {"APPDATA", std::nullopt}};
  }
  std::string File() const { return FRoot + "/kvl-configurator/kvl-configurator.ini"; }

 private:
  std::string FRoot;
};

TEST(KvlctlSetting, UnusablePasswordFileStopsEveryCommandBeforeAnyTraffic) {
  const TBrokenSetting setting;
  TFakeDevice device("127.0.4.60", 65480);
  const std::vector<std::vector<std::string>> commands = {
      {"read", "127.0.4.60"},
      {"show", "--json", "127.0.4.60"},
      {"apply", "127.0.4.60", "--set", "volume=10"},
      {"apply", "127.0.4.60", "--set", "volume=10", "--dry-run"},
  };
  for (const std::vector<std::string>& args : commands) {
    const TProcessResult run = RunKvlctl(args, setting.Environment());
    ASSERT_TRUE(run.finished) << args[0];
    EXPECT_EQ(run.exitCode, 2) << args[0] << ": " << run.err;
    EXPECT_NE(run.err.find(setting.File()), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << args[0];
  }
  EXPECT_TRUE(device.Requests().empty());
}

TEST(KvlctlSetting, MaxTimeEndsATrickledReply) {
  TFakeDevice device("127.0.4.61", 65480);
  // Far longer than the deadline: one byte every 50 ms never stalls the read.
  device.Push(TScriptedReply::Trickle("HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n" +
                                      std::string(4000, 'x')));

  const auto start = std::chrono::steady_clock::now();
  const TProcessResult run =
      RunKvlctl({"read", "--max-time", "1", "127.0.4.61"}, PasswordEnvironment("cli-test-pw"));
  const auto took = std::chrono::steady_clock::now() - start;

  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.err, "kvlctl: 127.0.4.61: Неизвестная ошибка\n");
  // The reply alone would take 200 s; only the deadline can end it this early.
  EXPECT_LT(took, 30s);
}

TEST(KvlctlSetting, MaxTimeOutsideItsRangeIsAUsageError) {
  for (const char* value : {"0", "3600.0009", "-1", "soon", ""}) {
    const TProcessResult run =
        RunKvlctl({"read", "--max-time", value, "127.0.4.62"}, PasswordEnvironment("pw"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 2) << value;
    EXPECT_NE(run.err.find("--max-time"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace kvl::test
