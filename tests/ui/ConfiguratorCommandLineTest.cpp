// The command line of kvl-configurator: --help and --version without a
// display, refused options, and an address to connect to at start.

#include <QApplication>
#include <QTest>
#include <chrono>
#include <csignal>

#include "ModalBoxes.h"
#include "SimulatorProcess.h"
#include "TestPassword.h"
#include "WindowFixture.h"
#include "support/ChildProcess.h"

namespace kvl::test {
namespace {

using namespace std::chrono_literals;

// No display of any kind: a program that opened a window here would fail.
const std::vector<TEnvironmentChange> kNoDisplay = {{"DISPLAY", std::nullopt},
                                                    {"WAYLAND_DISPLAY", std::nullopt},
                                                    {"QT_QPA_PLATFORM", std::nullopt}};

TEST(TCommandLineTest, AnswersWithoutAWindowOrRefuses) {
  struct TCase {
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // the whole standard output, or a part of it when `partOut`
    bool partOut;
    std::string errors;  // a part of standard error
  };
  const std::vector<TCase> cases = {
      {{"--version"}, 0, std::string("kvl-configurator ") + KVL_VERSION + "\n", false, ""},
      {{"--help"}, 0, "usage: kvl-configurator [ADDRESS]\n", true, ""},
      {{"-h"}, 0, "usage: kvl-configurator [ADDRESS]\n", true, ""},
      {{"192.168.1.2", "--version"}, 0, "kvl-configurator ", true, ""},
      {{"--bogus"}, 2, "", false, "kvl-configurator: Unknown option 'bogus'.\nusage:"},
      {{"--version=1"}, 2, "", false, "Unexpected value after '--version'."},
      {{"192.168.1.2", "192.168.1.3"}, 2, "", false, "one address at most"},
  };
  for (const TCase& entry : cases) {
    SCOPED_TRACE(entry.args.front());
    const TProcessResult result =
        RunProcess(ProgramPath("kvl-configurator"), entry.args, kNoDisplay);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, entry.exitCode) << result.err;
    if (entry.partOut) {
      EXPECT_NE(result.out.find(entry.out), std::string::npos) << result.out;
    } else {
      EXPECT_EQ(result.out, entry.out);
    }
    EXPECT_NE(result.err.find(entry.errors), std::string::npos) << result.err;
    if (entry.errors.empty()) {
      EXPECT_EQ(result.err, "");
    }
  }
}

// The program with an address connects to that unit as it opens.
TEST(TCommandLineTest, ProgramConnectsToTheAddressGiven) {
  const std::string address = "127.0.12.30";
  TSimulatorProcess sim(
      {"--kind", "ok", "--address", address, "--port", "65480", "--password", kTestPassword});
  ASSERT_TRUE(sim.Ready()) << sim.Output();
  TChildProcess configurator(ProgramPath("kvl-configurator"), {address},
                             {{"QT_QPA_PLATFORM", std::string("offscreen")},
                              {"KVL_DEVICE_PASSWORD", std::string(kTestPassword)}});
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (sim.Output().find("GET /status 200") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    QTest::qWait(50);
  }
  EXPECT_NE(sim.Output().find("GET /uiadvanced.html 200"), std::string::npos) << sim.Output();
  EXPECT_NE(sim.Output().find("GET /status 200"), std::string::npos) << sim.Output();
  configurator.Signal(SIGTERM);
  configurator.Wait(10s);
}

// What the program does with the address: what Enter does after a paste.
using TStartAddressTest = TWindowTest;

TEST_F(TStartAddressTest, ConnectsLikeEnterInTheAddressBox) {
  const std::string address = "127.0.12.31";
  TSimulatorProcess sim(
      {"--kind", "ck", "--address", address, "--port", "65480", "--password", kTestPassword});
  ASSERT_TRUE(sim.Ready()) << sim.Output();

  EXPECT_EQ(CollectModalBoxes([&] {
              Form().EnterAddress(QStringLiteral(" \t") + QString::fromStdString(address) +
                                  QStringLiteral("  "));
            }),
            QStringList());
  EXPECT_TRUE(Form().IsConnected());
  EXPECT_EQ(Form().KvlType(), kvlCK);
  EXPECT_EQ(Form().DeviceParams().Count(), 56);
  EXPECT_EQ(Edit("IPAddressEdit").text(), QString::fromStdString(address));
  EXPECT_TRUE(Edit("IPAddressEdit").font().bold());
  // As after Enter, no control holds the focus, so a further Enter does nothing.
  Form().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
  EXPECT_EQ(QApplication::focusWidget(), &Form());
}

TEST_F(TStartAddressTest, LeavesABadOrSilentAddressInTheBox) {
  StartDevice("127.0.12.32");
  EXPECT_EQ(CollectModalBoxes([&] { Form().EnterAddress(QStringLiteral("127.0.12.256")); }),
            QStringList());
  EXPECT_FALSE(Form().IsConnected());
  EXPECT_EQ(Edit("IPAddressEdit").text(), QStringLiteral("127.0.12.256"));
  EXPECT_EQ(EditColor(Edit("IPAddressEdit")), kInvalidColor);
  EXPECT_FALSE(Button("ConDisconButton").isEnabled());
  EXPECT_TRUE(Device().Requests().empty());

  StopDevice();
  EXPECT_EQ(CollectModalBoxes([&] { Form().EnterAddress(QStringLiteral("127.0.12.32")); }),
            QStringList{QStringLiteral("Нет ответа от КВЛ IP")});
  EXPECT_FALSE(Form().IsConnected());
  EXPECT_EQ(EditColor(Edit("IPAddressEdit")), kValidColor);
  EXPECT_TRUE(Button("ConDisconButton").isEnabled());
}

}  // namespace
}  // namespace kvl::test
