// kvl-device-sim against clients that misbehave: idle and trickling
// connections, floods, oversized bodies, values no unit offers, control
// characters for its log, signals in the middle of it all.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRuns.h"
#include "RawConnection.h"
#include "SimRuns.h"
#include "common/ParamList.h"
#include "exchange/HttpExchange.h"
#include "settings/SettingsMapping.h"

namespace kvl::test {
namespace {

// Basic credentials of kSimPassword with an empty user name.
constexpr const char* kAuthorization = "Authorization: Basic OnNpbS1zZWNyZXQtNw==\r\n";

// Sends a byte to each connection every fifth of a second while it lives.
class TTrickler {
 public:
  explicit TTrickler(std::vector<std::unique_ptr<TRawConnection>>& connections)
      : FThread([this, &connections] {
          while (!FStop) {
            for (auto& connection : connections) connection->Send("X");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
          }
        }) {}
  ~TTrickler() {
    FStop = true;
    FThread.join();
  }

 private:
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

std::vector<std::unique_ptr<TRawConnection>> OpenConnections(const std::string& address, int count,
                                                             const std::string& firstBytes) {
  std::vector<std::unique_ptr<TRawConnection>> connections;
  for (int i = 0; i < count; ++i) {
    connections.push_back(std::make_unique<TRawConnection>(address, 65480));
    EXPECT_TRUE(connections.back()->Connected());
    if (!firstBytes.empty()) connections.back()->Send(firstBytes);
  }
  return connections;
}

TEST(DeviceSimHostile, IdleAndTricklingClientsNeitherStarveReadsNorStayOpen) {
  const std::string address = "127.0.40.1";
  auto sim = StartSim(address, {"--password", kSimPassword});
  ASSERT_TRUE(sim);
  auto idle = OpenConnections(address, 50, "");
  auto trickling = OpenConnections(address, 50, "GET /status HTTP/1.1\r\nX-Slow: ");
  std::optional<TTrickler> trickler(std::in_place, trickling);

  const TProcessResult read = RunKvlctl({"read", address}, PasswordEnvironment(kSimPassword));
  trickler.reset();

  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(read.out.rfind("KVLTYPE=KVLOK\n", 0), 0u);
  // Neither kind gets an answer; both are closed once their time is up.
  for (auto* group : {&idle, &trickling}) {
    for (auto& connection : *group) {
      EXPECT_EQ(connection->ReadToClose(std::chrono::seconds(30)), "");
      EXPECT_TRUE(connection->Closed());
    }
  }
}

struct THostileCase {
  const char* label;
  std::string request;
  std::string statusLine;  // how the reply begins
};

std::string Chunks(int count, std::size_t size) {
  std::string body;
  char sizeLine[32];
  std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", size);
  for (int i = 0; i < count; ++i) body += sizeLine + std::string(size, 'a') + "\r\n";
  return body + "0\r\n\r\n";
}

TEST(DeviceSimHostile, RequestsBeyondWhatAUnitTakesAreRefused) {
  const std::string address = "127.0.40.2";
  auto sim = StartSim(address, {"--password", kSimPassword});
  ASSERT_TRUE(sim);
  const std::string post = std::string("POST /setup.cgi HTTP/1.1\r\n") + kAuthorization +
                           "Content-Type: application/x-www-form-urlencoded\r\n";
  std::string flood = "GET /status HTTP/1.1\r\n";
  for (int i = 0; i < 3000; ++i) flood += "X-Flood-" + std::to_string(i) + ": 0123456789abcdef\r\n";
  const std::vector<THostileCase> cases = {
      {"header flood without password", flood + "\r\n", "HTTP/1.1 431 "},
      {"declared body over 1 MiB", post + "Content-Length: 2000000\r\n\r\n", "HTTP/1.1 413 "},
      {"chunked body over 1 MiB", post + "Transfer-Encoding: chunked\r\n\r\n" + Chunks(20, 65536),
       "HTTP/1.1 413 "},
      {"option no unit offers", post + "Content-Length: 13\r\n\r\nB0=9&B505=999", "HTTP/1.1 400 "},
      {"text the page cannot carry", post + "Content-Length: 11\r\n\r\nS800=a%3Cb%",
       "HTTP/1.1 400 "},
      {"unprintable method", "G\x1B[2J\x07T\r /status HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
      {"no password", "GET /status HTTP/1.1\r\n\r\n", "HTTP/1.1 401 "},
      {"chunked settings within bounds",
       post + "Transfer-Encoding: chunked\r\n\r\n5\r\nB244=\r\n2\r\n33\r\n0\r\n\r\n",
       "HTTP/1.1 200 "},
  };
  for (const THostileCase& c : cases) {
    SCOPED_TRACE(c.label);
    TRawConnection connection(address, 65480);
    ASSERT_TRUE(connection.Connected());
    connection.Send(c.request);
    connection.FinishSending();
    const std::string reply = connection.ReadToClose(std::chrono::seconds(30));
    EXPECT_EQ(reply.rfind(c.statusLine, 0), 0u) << reply.substr(0, 200);
    EXPECT_TRUE(connection.Closed());
  }

  // The refused posts changed nothing, the accepted one did.
  const TProcessResult read = RunKvlctl({"read", address}, PasswordEnvironment(kSimPassword));
  EXPECT_EQ(read.exitCode, 0) << read.err;
  for (const char* line :
       {"\nB0=192\n", "\nB505=16\n", "\nS800=rtp://239.1.2.3:4444\n", "\nB244=33\n"}) {
    EXPECT_NE(read.out.find(line), std::string::npos) << line;
  }
  sim->Signal(SIGTERM);
  const TProcessResult simRun = sim->Wait(std::chrono::seconds(20));
  EXPECT_NE(simRun.out.find("GET /status 431\n"), std::string::npos) << simRun.out;
  EXPECT_NE(simRun.out.find("POST /setup.cgi 413\nPOST /setup.cgi 413\n"), std::string::npos);
  EXPECT_NE(simRun.out.find("POST /setup.cgi 400\nPOST /setup.cgi 400\n"), std::string::npos);
  EXPECT_NE(simRun.out.find("G\\x1B[2J\\x07T\\x0D /status 400\n"), std::string::npos) << simRun.out;
  for (char c : simRun.out) {
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << static_cast<int>(c);
  }
}

TEST(DeviceSimHostile, SignalStopsItWhileClientsTrickle) {
  const std::string address = "127.0.40.3";
  auto sim = StartSim(address, {"--password", kSimPassword});
  ASSERT_TRUE(sim);
  auto trickling = OpenConnections(
      address, 20,
      std::string("POST /setup.cgi HTTP/1.1\r\n") + kAuthorization + "Content-Length: 999\r\n\r\n");
  TTrickler trickler(trickling);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  sim->Signal(SIGTERM);
  const TProcessResult run = sim->Wait(std::chrono::seconds(20));

  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("stopped by SIGTERM\n"), std::string::npos);
}

class DeviceSimRestart : public DeviceSimExchange {};

TEST_F(DeviceSimRestart, RefusesConnectionsForAWhileAfterAnAcceptedPost) {
  const std::string address = "127.0.40.4";
  auto sim = StartSim(address, {"--password", kSimPassword, "--restart-after-apply", "5"});
  ASSERT_TRUE(sim);
  TControlValues controls;
  controls.ipAddressStatic = true;
  controls.newIpAddress = "10.0.0.5";
  controls.newMask = "255.0.0.0";
  controls.volume = "41";
  ParamList apply;
  BuildApplyParams(kvlOK, controls, kSimPassword, apply);

  ASSERT_EQ(SendDeviceSettings(address, kSimPassword, apply), erOk);
  EXPECT_FALSE(TRawConnection(address, 65480).Connected());

  TProcessResult read;
  for (int attempt = 0; attempt < 60; ++attempt) {
    read = RunKvlctl({"read", address}, PasswordEnvironment(kSimPassword));
    if (read.exitCode == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_NE(read.out.find("\nB244=41\n"), std::string::npos) << read.out;
}

}  // namespace
}  // namespace kvl::test
