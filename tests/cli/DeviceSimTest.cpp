// kvl-device-sim run as a process, read by kvlctl and written by the core's
// SendDeviceSettings, each simulator on its own loopback address.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ProgramRuns.h"
#include "SimRuns.h"
#include "common/ParamList.h"
#include "exchange/HttpExchange.h"
#include "settings/SettingsMapping.h"
#include "support/DevicePorts.h"
#include "support/FakeDevice.h"

namespace kvl::test {
namespace {

struct TKindCase {
  const char* kind;
  const char* address;
  std::vector<std::string> expectedLines;
};

TEST(DeviceSim, KvlctlReadsKindAndDefaults) {
  const std::vector<TKindCase> cases = {
      {"ok",
       "127.0.5.1",
       {"KVLTYPE=KVLOK", "B277b7=1", "B0=192", "B1=168", "B2=1", "B3=10", "N8B0=255", "N8B3=0",
        "B4=192", "B7=1", "S700=rtp://0.0.0.0:5555", "S800=rtp://239.1.2.3:4444",
        "S900=", "B244=75"}},
      {"ck",
       "127.0.5.2",
       {"KVLTYPE=KVLCK", "B505=24", "B527=7", "S944=0.0.0.0", "W511=4444", "B528=6",
        "S1042=239.0.0.5", "W513=4444", "B486=1"}},
  };
  for (const TKindCase& c : cases) {
    SCOPED_TRACE(c.kind);
    auto sim = StartSim(c.address, {"--kind", c.kind, "--password", kSimPassword});
    ASSERT_TRUE(sim);

    const TProcessResult run = RunKvlctl({"read", c.address}, PasswordEnvironment(kSimPassword));

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 56u) << run.out;
    EXPECT_EQ(lines[0], c.expectedLines[0]);
    for (const std::string& line : c.expectedLines) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
    sim->Signal(SIGTERM);
    const TProcessResult simRun = sim->Wait(std::chrono::seconds(10));
    EXPECT_NE(simRun.out.find("GET /uiadvanced.html 200\n"), std::string::npos) << simRun.out;
    EXPECT_NE(simRun.out.find("GET /status 200\n"), std::string::npos) << simRun.out;
  }
}

struct TApplyCase {
  const char* kind;
  const char* address;
  TKvlType kvlType;
  TControlValues controls;
  std::vector<std::string> expectedLines;
};

TControlValues OkControls() {
  TControlValues c;
  c.sonicIp = true;
  c.ipAddressStatic = true;
  c.newIpAddress = "10.0.0.5";
  c.newMask = "255.255.0.0";
  c.newGateway = "10.0.0.1";
  c.volume = "40";
  c.streamType = 2;
  c.streamIpAddress = "239.9.9.9";
  return c;
}

TControlValues CkControls() {
  TControlValues c;
  c.newIpAddressCK = "172.16.0.9";
  c.newMaskCK = "255.255.255.0";
  c.streamConnTypeCK = 0;
  c.streamBitrateCK = 6;
  return c;
}

// The lists that the window's Apply posts, with the password lines that the
// simulator must ignore and never print.
TEST_F(DeviceSimExchange, PostedSettingsShowInTheNextRead) {
  const std::string pw = kSimPassword;
  const std::vector<TApplyCase> cases = {
      {"ok",
       "127.0.5.3",
       kvlOK,
       OkControls(),
       {"KVLTYPE=KVLOK", "B277b7=0", "B0=10", "B3=5", "N8B1=255", "N8B2=0", "B4=10", "B7=1",
        "B244=40", "S800=brtp://239.9.9.9:4444"}},
      {"ck",
       "127.0.5.4",
       kvlCK,
       CkControls(),
       {"KVLTYPE=KVLCK", "B0=172", "B3=9", "B4=0", "B528=3", "S1042=", "W513=0", "B505=40"}},
  };
  for (const TApplyCase& c : cases) {
    SCOPED_TRACE(c.kind);
    auto sim = StartSim(c.address, {"--kind", c.kind, "--password", kSimPassword});
    ASSERT_TRUE(sim);
    ParamList apply;
    BuildApplyParams(c.kvlType, c.controls, pw, apply);

    EXPECT_EQ(SendDeviceSettings(c.address, kSimPassword, apply), erOk);
    const TProcessResult run = RunKvlctl({"read", c.address}, PasswordEnvironment(kSimPassword));

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 56u) << run.out;
    EXPECT_EQ(lines[0], c.expectedLines[0]);
    for (const std::string& line : c.expectedLines) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
    sim->Signal(SIGTERM);
    const TProcessResult simRun = sim->Wait(std::chrono::seconds(10));
    EXPECT_NE(simRun.out.find("POST /setup.cgi 200\n"), std::string::npos) << simRun.out;
    EXPECT_EQ(simRun.out.find(pw), std::string::npos) << simRun.out;
    EXPECT_EQ(simRun.out.find("Authorization"), std::string::npos) << simRun.out;
    EXPECT_EQ(simRun.out.find("OnNpbS1zZWNyZXQtNw"), std::string::npos) << simRun.out;
  }
}

TEST(DeviceSim, WrongPasswordIsAnAuthorisationError) {
  auto sim = StartSim("127.0.5.5", {"--password", kSimPassword});
  ASSERT_TRUE(sim);

  const TProcessResult run =
      RunKvlctl({"read", "127.0.5.5"}, PasswordEnvironment(std::string("not-") + kSimPassword));

  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kvlctl: 127.0.5.5: Ошибка авторизации\n");
  sim->Signal(SIGTERM);
  const TProcessResult simRun = sim->Wait(std::chrono::seconds(10));
  EXPECT_EQ(simRun.out.find("GET /uiadvanced.html 200"), std::string::npos) << simRun.out;
  EXPECT_NE(simRun.out.find("GET /uiadvanced.html 401\nGET /uiadvanced.html 401\n"),
            std::string::npos)
      << simRun.out;
}

// Without --password the simulator takes the configurator's own setting.
TEST(DeviceSim, PasswordSettingIsSharedWithTheConfigurator) {
  struct TCase {
    const char* address;
    std::optional<std::string> password;  // the setting of both programs
  };
  for (const TCase& c : {TCase{"127.0.5.6", std::nullopt}, TCase{"127.0.5.7", "from-env-3"}}) {
    SCOPED_TRACE(c.address);
    auto sim = StartSim(c.address, {}, c.password);
    ASSERT_TRUE(sim);

    const TProcessResult match = RunKvlctl({"read", c.address}, PasswordEnvironment(c.password));
    const TProcessResult mismatch = RunKvlctl({"read", c.address}, PasswordEnvironment("other"));

    EXPECT_EQ(match.exitCode, 0) << match.err;
    EXPECT_EQ(mismatch.err, "kvlctl: " + std::string(c.address) + ": Ошибка авторизации\n");
  }
}

TEST_F(DeviceSimExchange, ServesItsPagesOnEveryPortGiven) {
  const std::vector<int> ports = {65480, SecondDevicePort()};
  auto sim = StartSim("127.0.5.8", {"--kind", "ck", "--password", kSimPassword}, {}, ports);
  ASSERT_TRUE(sim);

  for (int port : ports) {
    SCOPED_TRACE(port);
    std::string page;
    EXPECT_EQ(HttpGetDevicePage("127.0.5.8", kSimPassword, port, "status", page), erOk);
    EXPECT_NE(page.find("ID 43"), std::string::npos);
    EXPECT_EQ(HttpGetDevicePage("127.0.5.8", kSimPassword, port, "uiadvanced.html", page), erOk);
    EXPECT_NE(page.find("<select name=B505>"), std::string::npos);
    EXPECT_EQ(HttpGetDevicePage("127.0.5.8", kSimPassword, port, "setup.cgi", page), erBadRequest);
    EXPECT_EQ(HttpGetDevicePage("127.0.5.8", kSimPassword, port, "index.html", page), erBadRequest);
  }
  sim->Signal(SIGTERM);
  const TProcessResult simRun = sim->Wait(std::chrono::seconds(10));
  EXPECT_NE(simRun.out.find("GET /index.html 404\n"), std::string::npos) << simRun.out;
}

TEST(DeviceSim, StopsCleanlyOnSigtermAndSigint) {
  struct TCase {
    const char* address;
    int signal;
  };
  for (const TCase& c : {TCase{"127.0.5.9", SIGTERM}, TCase{"127.0.5.10", SIGINT}}) {
    SCOPED_TRACE(c.signal);
    auto sim = StartSim(c.address, {"--password", kSimPassword});
    ASSERT_TRUE(sim);
    sim->Signal(c.signal);
    const TProcessResult run = sim->Wait(std::chrono::seconds(10));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    // The address is free again: nothing listens any more.
    const TProcessResult read = RunKvlctl({"read", c.address}, PasswordEnvironment(kSimPassword));
    EXPECT_EQ(read.err, "kvlctl: " + std::string(c.address) + ": Нет ответа от КВЛ IP\n");
  }
}

TEST(DeviceSim, BadOptionsPrintUsageAndExitTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--kind", "xx"},
      {"--kind"},
      {"--port", "0"},
      {"--port", "65536"},
      {"--port", "http"},
      {"--port", "80", "--port", "80"},
      {"--address", "host"},
      {"--address", "1.2.3.4.5"},
      {"--verbose"},
      {"extra"},
      {"--fleet", "10.0.0.0/24"},
      {"--fleet", "127.0.0.0/16"},
      {"--fleet", "127.0.9.5-1"},
      {"--ck-every", "2"},
      {"--fleet", "127.0.9.1", "--ck-every", "0"},
      {"--fleet", "127.0.9.1", "--kind", "ck"},
      {"--fleet", "127.0.9.1", "--address", "127.0.9.1"},
      {"--restart-after-apply", "-1"},
      {"--restart-after-apply", "3601"},
      {"--restart-after-apply", "soon"},
      {"--version=1"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    const TProcessResult run =
        RunProcess(kDeviceSimPath, args, PasswordEnvironment(kSimPassword), kProgramRunLimit);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage: kvl-device-sim"), std::string::npos) << run.err;
  }
  const TProcessResult help =
      RunProcess(kDeviceSimPath, {"--help"}, PasswordEnvironment(kSimPassword), kProgramRunLimit);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: kvl-device-sim", 0), 0u) << help.out;
  for (const char* option :
       {"--fleet TARGET", "--ck-every K", "--restart-after-apply SECONDS", "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const TProcessResult version = RunProcess(kDeviceSimPath, {"--version"},
                                            PasswordEnvironment(kSimPassword), kProgramRunLimit);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("kvl-device-sim ") + KVL_VERSION + "\n");
}

TEST(DeviceSim, PortInUseIsReportedNotServed) {
  TFakeDevice occupant("127.0.5.11", 65480);
  const TProcessResult run =
      RunProcess(kDeviceSimPath, {"--address", "127.0.5.11", "--port", "65480"},
                 PasswordEnvironment(kSimPassword), kProgramRunLimit);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out.find("listening"), std::string::npos);
  EXPECT_NE(run.err.find("cannot listen on 127.0.5.11:65480"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace kvl::test
