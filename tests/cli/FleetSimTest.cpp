// kvl-device-sim --fleet: one process, a unit at every address of a loopback
// target, each with its own settings.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "ProgramRuns.h"
#include "RawConnection.h"
#include "SimRuns.h"
#include "common/ParamList.h"
#include "exchange/HttpExchange.h"
#include "settings/SettingsMapping.h"

namespace kvl::test {
namespace {

class FleetSim : public DeviceSimExchange {
 protected:
  // A fleet of twelve on net + "1" to net + "12", every fourth a CK unit, on
  // 65480 and 80 (or its stand-in).
  void StartFleet(const std::string& net) {
    const std::string units = net + "1 to " + net + "12 (12 units, 3 CK), port ";
    const std::string second = std::to_string(SecondDevicePort());
    FSim = StartSimProcess(
        {"--fleet", net + "1-12", "--ck-every", "4", "--password", kSimPassword, "--port", "65480",
         "--port", second},
        {"listening on " + units + "65480\n", "listening on " + units + second + "\n"});
  }
  TProcessResult Read(const std::string& address) {
    return RunKvlctl({"read", address}, PasswordEnvironment(kSimPassword));
  }
  // What the window's Apply posts to an OK unit with these values.
  static ParamList OkSettings(const std::string& ip, const std::string& volume) {
    TControlValues controls;
    controls.ipAddressStatic = true;
    controls.newIpAddress = ip;
    controls.newMask = "255.0.0.0";
    controls.volume = volume;
    controls.streamType = 0;
    ParamList apply;
    BuildApplyParams(kvlOK, controls, kSimPassword, apply);
    return apply;
  }
  std::string StopAndLog() {
    FSim->Signal(SIGTERM);
    return FSim->Wait(std::chrono::seconds(20)).out;
  }

  std::unique_ptr<TChildProcess> FSim;
};

bool Has(const TProcessResult& run, const std::string& line) {
  return run.out.find("\n" + line + "\n") != std::string::npos ||
         run.out.rfind(line + "\n", 0) == 0;
}

TEST_F(FleetSim, EveryAddressIsAUnitOfItsOwnKindAndAddress) {
  StartFleet("127.0.42.");
  ASSERT_TRUE(FSim);
  for (int i = 1; i <= 12; ++i) {
    const std::string address = "127.0.42." + std::to_string(i);
    SCOPED_TRACE(address);
    const TProcessResult run = Read(address);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run, i % 4 == 0 ? "KVLTYPE=KVLCK" : "KVLTYPE=KVLOK")) << run.out;
    EXPECT_TRUE(Has(run, "B2=42") && Has(run, "B3=" + std::to_string(i))) << run.out;
    EXPECT_TRUE(Has(run, "N8B0=255") && Has(run, "N8B1=0")) << run.out;
  }
  std::string page;
  EXPECT_EQ(HttpGetDevicePage("127.0.42.8", kSimPassword, SecondDevicePort(), "status", page),
            erOk);
  EXPECT_NE(page.find("ID 43"), std::string::npos);
  // Addresses of 127/8 without a unit refuse connections like any empty address.
  for (const char* empty : {"127.0.42.0", "127.0.42.13", "127.0.44.1"}) {
    SCOPED_TRACE(empty);
    EXPECT_FALSE(TRawConnection(empty, 65480).Connected());
    EXPECT_EQ(Read(empty).err, "kvlctl: " + std::string(empty) + ": Нет ответа от КВЛ IP\n");
  }
  const std::string log = StopAndLog();
  EXPECT_NE(log.find("127.0.42.8 GET /status 200\n"), std::string::npos) << log;
}

TEST_F(FleetSim, PostChangesOneUnitAndMovesItToAFreeAddress) {
  StartFleet("127.0.41.");
  ASSERT_TRUE(FSim);
  ASSERT_EQ(SendDeviceSettings("127.0.41.2", kSimPassword, OkSettings("127.0.41.2", "33")), erOk);
  ASSERT_EQ(SendDeviceSettings("127.0.41.3", kSimPassword, OkSettings("127.0.43.9", "44")), erOk);
  // An address another unit holds: the unit shows it but stays where it is.
  ASSERT_EQ(SendDeviceSettings("127.0.41.5", kSimPassword, OkSettings("127.0.41.6", "55")), erOk);

  EXPECT_TRUE(Has(Read("127.0.41.2"), "B244=33"));
  EXPECT_TRUE(Has(Read("127.0.41.1"), "B244=75"));
  const TProcessResult moved = Read("127.0.43.9");
  EXPECT_EQ(moved.exitCode, 0) << moved.err;
  EXPECT_TRUE(Has(moved, "B244=44") && Has(moved, "B2=43") && Has(moved, "B3=9")) << moved.out;
  EXPECT_EQ(Read("127.0.41.3").err, "kvlctl: 127.0.41.3: Нет ответа от КВЛ IP\n");
  EXPECT_TRUE(Has(Read("127.0.41.5"), "B3=6"));
  EXPECT_TRUE(Has(Read("127.0.41.6"), "B244=75"));
  // The freed address takes a unit that moves there.
  ASSERT_EQ(SendDeviceSettings("127.0.41.7", kSimPassword, OkSettings("127.0.41.3", "77")), erOk);
  EXPECT_TRUE(Has(Read("127.0.41.3"), "B244=77"));

  const std::string log = StopAndLog();
  EXPECT_NE(log.find("moved 127.0.41.3 to 127.0.43.9\n"), std::string::npos) << log;
  EXPECT_NE(log.find("127.0.41.2 POST /setup.cgi 200\n"), std::string::npos) << log;
}

TEST(FleetSimPrivileges, WithoutThemServesPort65480Alone) {
  // Root runs the simulator as nobody; any other user runs it as itself.
  const std::vector<std::string> asNobody = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                             "--", kDeviceSimPath};
  const std::vector<std::string> fleet = {"--fleet", "127.0.44.20-21", "--password", kSimPassword};
  std::string program = kDeviceSimPath;
  std::vector<std::string> prefix;
  if (::geteuid() == 0) {
    program = "/usr/bin/setpriv";
    prefix = asNobody;
    std::vector<std::string> version = prefix;
    version.push_back("--version");
    const TProcessResult noPrivileges =
        RunProcess(program, version, PasswordEnvironment(kSimPassword), kProgramRunLimit);
    if (noPrivileges.exitCode != 0) GTEST_SKIP() << "the simulator cannot run as nobody here";
  } else if (SecondDevicePort() == kSecondDevicePort) {
    GTEST_SKIP() << "this user may listen on port 80";
  }
  std::vector<std::string> args = prefix;
  args.insert(args.end(), fleet.begin(), fleet.end());
  auto sim = std::make_unique<TChildProcess>(program, args, PasswordEnvironment(kSimPassword));
  ASSERT_TRUE(
      sim->WaitForOutput("listening on 127.0.44.20 to 127.0.44.21 (2 units, 0 CK), port "
                         "65480\n",
                         std::chrono::seconds(20)))
      << sim->Errors();
  const std::string warning =
      "kvl-device-sim: port 80 needs privileges this process lacks; the fleet serves port 65480 "
      "alone\n";
  EXPECT_TRUE(sim->WaitForErrors(warning, std::chrono::seconds(20))) << sim->Errors();
  EXPECT_EQ(sim->Errors(), warning);
  const TProcessResult run = RunKvlctl({"read", "127.0.44.21"}, PasswordEnvironment(kSimPassword));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  sim->Signal(SIGTERM);
  EXPECT_EQ(sim->Wait(std::chrono::seconds(20)).out.find("port 80"), std::string::npos);
}

}  // namespace
}  // namespace kvl::test
