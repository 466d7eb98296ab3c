#include "exchange/HttpExchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "exchange/DevicePassword.h"
#include "support/DevicePorts.h"
#include "support/FakeDevice.h"
#include "support/HttpLibrary.h"
#include "support/ParamLists.h"

namespace kvl {
namespace {

using namespace std::chrono_literals;
using test::HttpReply;
using test::kStatusLine200;
using test::ListOf;
using test::Send;
using test::TFakeDevice;
using test::TRecordedRequest;
using test::TScriptedReply;
using TClock = std::chrono::steady_clock;

const std::string kPassword = "test-pw";

// Port 80, or its stand-in when this process may not listen there: the
// titles below say 80 for either.
const int kSecondPort = test::SecondDevicePort();
const TExchangeOptions kPorts = test::DevicePortOptions();

constexpr auto kRetryWait = 100ms;
// An exchange that has not returned by then is taken as hung.
constexpr auto kHangBound = 10s;

// A reply whose status is fine but whose chunked body is not.
std::string BrokenChunkedReply(std::string_view statusLine) {
  return std::string(statusLine) + "\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n";
}

// Sets an environment variable for one test and puts the old value back.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const char* value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~TScopedEnv() {
    if (FOld) {
      setenv(FName, FOld->c_str(), 1);
    } else {
      unsetenv(FName);
    }
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

// What one port of a test address does: refuse connections (nullopt) or
// listen and answer with the replies in turn.
using TPortScript = std::optional<std::vector<TScriptedReply>>;

std::unique_ptr<TFakeDevice> StartDevice(const std::string& address, int port,
                                         const TPortScript& script) {
  if (!script) return nullptr;
  auto device = std::make_unique<TFakeDevice>(address, port);
  device->Push(*script);
  return device;
}

std::vector<TRecordedRequest> RequestsOf(const std::unique_ptr<TFakeDevice>& device) {
  return device ? device->Requests() : std::vector<TRecordedRequest>{};
}

bool WaitForRequests(const TFakeDevice& device, std::size_t count) {
  const auto deadline = TClock::now() + kHangBound;
  while (device.Requests().size() < count) {
    if (TClock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Runs an exchange on its own thread. If it does not return within the hang
// bound, the devices are stopped (which releases a client waiting on them) and
// nullopt tells the caller that the test failed.
template <class TExchange>
std::optional<TExchangeResult> RunBounded(std::vector<std::unique_ptr<TFakeDevice>*> devices,
                                          TExchange exchange) {
  auto future = std::async(std::launch::async, exchange);
  if (future.wait_for(kHangBound) == std::future_status::ready) return future.get();
  ADD_FAILURE() << "the exchange did not return";
  for (auto* device : devices) device->reset();
  future.get();
  return std::nullopt;
}

enum class TGap {
  None,       // fewer than two requests on any port
  Waited,     // the two requests on one port were at least the retry wait apart
  Immediate,  // they followed each other without the wait
};

void CheckGap(const std::vector<TRecordedRequest>& requests, TGap gap) {
  if (gap == TGap::None || requests.size() != 2) return;
  const auto between = requests[1].accepted - requests[0].accepted;
  if (gap == TGap::Waited) {
    EXPECT_GE(between, kRetryWait);
  } else {
    // With the wait the gap could not be shorter than the wait itself.
    EXPECT_LT(between, kRetryWait);
  }
}

void CheckRequestLines(const std::vector<TRecordedRequest>& requests, const std::string& start,
                       const std::string& address, int port) {
  const std::string expected =
      start + " HTTP/1.1\r\nHost: " + address + ':' + std::to_string(port) + "\r\n";
  for (const auto& request : requests) {
    EXPECT_EQ(request.raw.substr(0, expected.size()), expected);
  }
}

struct TRetryCase {
  const char* title;
  std::string address;
  int knownPort;  // FetchDevicePage only
  TPortScript at65480;
  TPortScript at80;
  TExchangeResult result;
  int port;  // FetchDevicePage only
  std::size_t requests65480;
  std::size_t requests80;
  TGap gap;
};

const std::string kPage = "<p>Device ID 14</p>";

TEST(FetchDevicePageTest, TriesPortsAndRetriesInTheFixedOrder) {
  const auto ok = Send(HttpReply(200, kPage));
  const auto other = Send(HttpReply(200, "the wrong port"));
  const auto refusal = Send(HttpReply(401));
  const TRetryCase cases[] = {
      {"65480 answers", "127.0.2.11", 0, {{ok}}, {{other}}, erOk, 65480, 1, 0, TGap::None},
      {"65480 refuses, 80 answers",
       "127.0.2.12",
       0,
       {},
       {{ok}},
       erOk,
       kSecondPort,
       0,
       1,
       TGap::None},
      {"65480 answers 401 twice",
       "127.0.2.13",
       0,
       {{refusal, refusal, ok}},
       {{other}},
       erAuthError,
       0,
       2,
       0,
       TGap::Waited},
      {"65480 answers 401, then 200",
       "127.0.2.14",
       0,
       {{refusal, ok}},
       {{other}},
       erOk,
       65480,
       2,
       0,
       TGap::Waited},
      {"65480 answers 404",
       "127.0.2.15",
       0,
       {{Send(HttpReply(404)), ok}},
       {{other}},
       erBadRequest,
       0,
       1,
       0,
       TGap::None},
      {"65480 answers 500",
       "127.0.2.16",
       0,
       {{Send(HttpReply(500)), ok}},
       {{other}},
       erUnknownError,
       0,
       1,
       0,
       TGap::None},
      {"65480 closes without a reply",
       "127.0.2.17",
       0,
       {{TScriptedReply::Close(), ok}},
       {{other}},
       erUnknownError,
       0,
       1,
       0,
       TGap::None},
      {"65480 refuses, 80 answers 401 twice",
       "127.0.2.18",
       0,
       {},
       {{refusal, refusal, ok}},
       erAuthError,
       0,
       0,
       2,
       TGap::Immediate},
      {"65480 refuses, 80 answers 401, then 200",
       "127.0.2.19",
       0,
       {},
       {{refusal, ok}},
       erOk,
       kSecondPort,
       0,
       2,
       TGap::Immediate},
      {"65480 refuses, 80 answers 404",
       "127.0.2.20",
       0,
       {},
       {{Send(HttpReply(404)), ok}},
       erBadRequest,
       0,
       0,
       1,
       TGap::None},
      {"both ports refuse", "127.0.2.21", 0, {}, {}, erNoResponse, 0, 0, 0, TGap::None},
      {"known 65480 answers",
       "127.0.2.22",
       65480,
       {{ok}},
       {{other}},
       erOk,
       65480,
       1,
       0,
       TGap::None},
      {"known 65480 answers 401, then 200",
       "127.0.2.23",
       65480,
       {{refusal, ok}},
       {{other}},
       erOk,
       65480,
       2,
       0,
       TGap::Immediate},
      {"known 65480 answers 404",
       "127.0.2.24",
       65480,
       {{Send(HttpReply(404)), ok}},
       {{other}},
       erBadRequest,
       0,
       1,
       0,
       TGap::None},
      {"known 65480 refuses, 80 is not tried",
       "127.0.2.25",
       65480,
       {},
       {{other}},
       erNoResponse,
       0,
       0,
       0,
       TGap::None},
      {"known 80 while only 65480 listens",
       "127.0.2.26",
       kSecondPort,
       {{ok}},
       {},
       erNoResponse,
       0,
       0,
       0,
       TGap::None},
      {"known 80 answers",
       "127.0.2.27",
       kSecondPort,
       {{other}},
       {{ok}},
       erOk,
       kSecondPort,
       0,
       1,
       TGap::None},
      {"known 80 answers 401 twice",
       "127.0.2.28",
       kSecondPort,
       {{other}},
       {{refusal, refusal, ok}},
       erAuthError,
       0,
       0,
       2,
       TGap::Immediate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    auto device65480 = StartDevice(c.address, 65480, c.at65480);
    auto device80 = StartDevice(c.address, kSecondPort, c.at80);
    std::string page = "stale";
    int port = c.knownPort;
    const auto result = RunBounded({&device65480, &device80}, [&] {
      return FetchDevicePage(c.address, kPassword, "uiadvanced.html", page, port, kPorts);
    });
    if (!result) continue;
    EXPECT_EQ(*result, c.result);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(page, c.result == erOk ? kPage : "");
    const auto requests65480 = RequestsOf(device65480);
    const auto requests80 = RequestsOf(device80);
    EXPECT_EQ(requests65480.size(), c.requests65480);
    EXPECT_EQ(requests80.size(), c.requests80);
    CheckGap(requests65480, c.gap);
    CheckGap(requests80, c.gap);
    CheckRequestLines(requests65480, "GET /uiadvanced.html", c.address, 65480);
    CheckRequestLines(requests80, "GET /uiadvanced.html", c.address, kSecondPort);
  }
}

// The retry after a refused password stays on 65480 even when that port stops
// listening meanwhile.
TEST(FetchDevicePageTest, RefusalAfterUnauthorisedDoesNotFallBackToPort80) {
  const std::string address = "127.0.2.30";
  auto device65480 = std::make_unique<TFakeDevice>(address, 65480);
  device65480->Push(Send(HttpReply(401)));
  auto device80 = std::make_unique<TFakeDevice>(address, kSecondPort);
  device80->Push(Send(HttpReply(200, kPage)));
  std::string page = "stale";
  int port = 0;
  auto future = std::async(std::launch::async, [&] {
    return FetchDevicePage(address, kPassword, "status", page, port, kPorts);
  });
  // The client waits 100 ms before its retry: stop listening within that time.
  ASSERT_TRUE(WaitForRequests(*device65480, 1));
  device65480.reset();
  ASSERT_EQ(future.wait_for(kHangBound), std::future_status::ready);
  EXPECT_EQ(future.get(), erNoResponse);
  EXPECT_EQ(port, 0);
  EXPECT_EQ(page, "");
  EXPECT_TRUE(device80->Requests().empty());
}

TEST(HttpExchangeTest, RejectedAddressSendsNothing) {
  const std::string listening = "127.0.2.120";
  TFakeDevice device65480(listening, 65480);
  TFakeDevice device80(listening, kSecondPort);
  device65480.Push(Send(HttpReply(200, kPage)));
  device80.Push(Send(HttpReply(200, kPage)));
  const std::string addresses[] = {
      "",        "127.0.2.120 ",  " 127.0.2.120",   "127.0.2.1200", "0127.0.2.120", "127.0.2.256",
      "127.0.2", "127.0.2.120.1", "127.0.2.120:80", "localhost",
  };
  const ParamList params = ListOf({"L=uiradvanced.html"});
  for (const auto& address : addresses) {
    SCOPED_TRACE(address);
    for (const int knownPort : {0, kSecondPort}) {
      std::string page = "stale";
      int port = knownPort;
      EXPECT_EQ(FetchDevicePage(address, kPassword, "status", page, port, kPorts), erUnknownError);
      EXPECT_EQ(page, "");
      EXPECT_EQ(port, 0);
    }
    std::string page = "stale";
    EXPECT_EQ(HttpGetDevicePage(address, kPassword, kSecondPort, "status", page), erUnknownError);
    EXPECT_EQ(page, "");
    EXPECT_EQ(HttpPostDeviceSettings(address, kPassword, kSecondPort, params), erUnknownError);
    EXPECT_EQ(SendDeviceSettings(address, kPassword, params, kPorts), erUnknownError);
  }
  EXPECT_TRUE(device65480.Requests().empty());
  EXPECT_TRUE(device80.Requests().empty());
}

TEST(SendDeviceSettingsTest, PostsWithTheDiscoveryOrderAndRetries) {
  const auto ok = Send(HttpReply(200));
  const auto other = Send(HttpReply(200, "the wrong port"));
  const auto brokenAuth = Send(BrokenChunkedReply("HTTP/1.1 401 Unauthorized"));
  const TRetryCase cases[] = {
      {"65480 answers", "127.0.2.31", 0, {{ok}}, {{other}}, erOk, 0, 1, 0, TGap::None},
      {"65480 refuses, 80 answers", "127.0.2.32", 0, {}, {{ok}}, erOk, 0, 0, 1, TGap::None},
      {"a complete 401 reply is a reply",
       "127.0.2.33",
       0,
       {{Send(HttpReply(401)), ok}},
       {{other}},
       erOk,
       0,
       1,
       0,
       TGap::None},
      {"a complete 404 reply is a reply",
       "127.0.2.34",
       0,
       {{Send(HttpReply(404)), ok}},
       {{other}},
       erOk,
       0,
       1,
       0,
       TGap::None},
      {"65480 breaks a 401 reply twice",
       "127.0.2.35",
       0,
       {{brokenAuth, brokenAuth, ok}},
       {{other}},
       erAuthError,
       0,
       2,
       0,
       TGap::Waited},
      {"65480 breaks a 401 reply, then answers",
       "127.0.2.36",
       0,
       {{brokenAuth, ok}},
       {{other}},
       erOk,
       0,
       2,
       0,
       TGap::Waited},
      {"65480 refuses, 80 breaks a 401 reply twice",
       "127.0.2.37",
       0,
       {},
       {{brokenAuth, brokenAuth, ok}},
       erAuthError,
       0,
       0,
       2,
       TGap::Immediate},
      {"65480 breaks a 404 reply",
       "127.0.2.38",
       0,
       {{Send(BrokenChunkedReply("HTTP/1.1 404 Not Found")), ok}},
       {{other}},
       erBadRequest,
       0,
       1,
       0,
       TGap::None},
      {"65480 closes without a reply",
       "127.0.2.39",
       0,
       {{TScriptedReply::Close(), ok}},
       {{other}},
       erUnknownError,
       0,
       1,
       0,
       TGap::None},
      {"both ports refuse", "127.0.2.40", 0, {}, {}, erNoResponse, 0, 0, 0, TGap::None},
  };
  const ParamList params = ListOf({"L=uiradvanced.html", "W283=65480"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    auto device65480 = StartDevice(c.address, 65480, c.at65480);
    auto device80 = StartDevice(c.address, kSecondPort, c.at80);
    const auto result = RunBounded({&device65480, &device80}, [&] {
      return SendDeviceSettings(c.address, kPassword, params, kPorts);
    });
    if (!result) continue;
    EXPECT_EQ(*result, c.result);
    const auto requests65480 = RequestsOf(device65480);
    const auto requests80 = RequestsOf(device80);
    EXPECT_EQ(requests65480.size(), c.requests65480);
    EXPECT_EQ(requests80.size(), c.requests80);
    CheckGap(requests65480, c.gap);
    CheckGap(requests80, c.gap);
    CheckRequestLines(requests65480, "POST /setup.cgi", c.address, 65480);
    CheckRequestLines(requests80, "POST /setup.cgi", c.address, kSecondPort);
  }
}

TEST(SendDeviceSettingsTest, StartsAtPort65480OnEveryCall) {
  const std::string address = "127.0.2.46";
  const ParamList params = ListOf({"L=uiradvanced.html"});
  TFakeDevice device80(address, kSecondPort);
  device80.Push({Send(HttpReply(200, kPage)), Send(HttpReply(200)), Send(HttpReply(200))});

  std::string page;
  int port = 0;
  ASSERT_EQ(FetchDevicePage(address, kPassword, "status", page, port, kPorts), erOk);
  ASSERT_EQ(port, kSecondPort);
  EXPECT_EQ(SendDeviceSettings(address, kPassword, params, kPorts), erOk);
  EXPECT_EQ(device80.Requests().size(), 2u);

  TFakeDevice device65480(address, 65480);
  device65480.Push(Send(HttpReply(200)));
  EXPECT_EQ(SendDeviceSettings(address, kPassword, params, kPorts), erOk);
  EXPECT_EQ(device65480.Requests().size(), 1u);
  EXPECT_EQ(device80.Requests().size(), 2u);
}

TEST(HttpExchangeTest, WritesExactlyTheContractedRequestBytes) {
  struct TCase {
    const char* title;
    const char* password;
    std::string typedAddress;
    std::string listenAddress;
    int port;
    std::optional<std::vector<std::string>> postLines;  // nullopt: a GET of "status"
    std::string raw;
  };
  const TCase cases[] = {
      {"GET with the default password",
       kDefaultDevicePassword,
       "127.0.2.60",
       "127.0.2.60",
       65480,
       {},
       "GET /status HTTP/1.1\r\nHost: 127.0.2.60:65480\r\n"
       "Authorization: Basic Ok1FQl83NDEz\r\n\r\n"},
      {"GET on port 80 with a set password",
       "kvl pw_7413",
       "127.0.2.61",
       "127.0.2.61",
       kSecondPort,
       {},
       "GET /status HTTP/1.1\r\nHost: 127.0.2.61:" + std::to_string(kSecondPort) +
           "\r\n"
           "Authorization: Basic Omt2bCBwd183NDEz\r\n\r\n"},
      {"password of one byte",
       "a",
       "127.0.2.62",
       "127.0.2.62",
       65480,
       {},
       "GET /status HTTP/1.1\r\nHost: 127.0.2.62:65480\r\nAuthorization: Basic OmE=\r\n\r\n"},
      {"password of two bytes",
       "ab",
       "127.0.2.63",
       "127.0.2.63",
       65480,
       {},
       "GET /status HTTP/1.1\r\nHost: 127.0.2.63:65480\r\nAuthorization: Basic OmFi\r\n\r\n"},
      {"password of three bytes",
       "abc",
       "127.0.2.64",
       "127.0.2.64",
       65480,
       {},
       "GET /status HTTP/1.1\r\nHost: 127.0.2.64:65480\r\nAuthorization: Basic OmFiYw==\r\n\r\n"},
      {"Cyrillic password",
       "пароль",
       "127.0.2.65",
       "127.0.2.65",
       65480,
       {},
       "GET /status HTTP/1.1\r\nHost: 127.0.2.65:65480\r\n"
       "Authorization: Basic OtC/0LDRgNC+0LvRjA==\r\n\r\n"},
      // Read as octal, 010 would lead to 127.0.2.8, where nothing listens.
      {"typed with leading zeros",
       "abc",
       "127.0.2.010",
       "127.0.2.10",
       65480,
       {},
       "GET /status HTTP/1.1\r\nHost: 127.0.2.010:65480\r\n"
       "Authorization: Basic OmFiYw==\r\n\r\n"},
      {"POST",
       "abc",
       "127.0.2.66",
       "127.0.2.66",
       65480,
       {{"L=uiradvanced.html", "B0=192", "S800=rtp://0.0.0.0:4444", "a=x y"}},
       "POST /setup.cgi HTTP/1.1\r\nHost: 127.0.2.66:65480\r\n"
       "Authorization: Basic OmFiYw==\r\n"
       "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 65\r\n\r\n"
       "L=uiradvanced.html&B0=192&S800=rtp%3A%2F%2F0.0.0.0%3A4444&a=x%20y"},
      {"empty POST on port 80", kDefaultDevicePassword, "127.0.2.67", "127.0.2.67", kSecondPort,
       std::vector<std::string>{},
       "POST /setup.cgi HTTP/1.1\r\nHost: 127.0.2.67:" + std::to_string(kSecondPort) +
           "\r\n"
           "Authorization: Basic Ok1FQl83NDEz\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 0\r\n\r\n"},
      // Nothing of the posts before it is left in a shared handle.
      {"GET after the posts",
       "abc",
       "127.0.2.68",
       "127.0.2.68",
       65480,
       {},
       "GET /status HTTP/1.1\r\nHost: 127.0.2.68:65480\r\nAuthorization: Basic OmFiYw==\r\n\r\n"},
  };
  const TScopedEnv noProxy("http_proxy", "http://127.0.2.9:3128");
  // The same bytes from a handle per request and from one handle per thread.
  for (const bool oneHandle : {false, true}) {
    std::optional<TExchangeThreadHandle> threadHandle;
    if (oneHandle) threadHandle.emplace();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.title) + (oneHandle ? ", one handle" : ""));
      TFakeDevice device(c.listenAddress, c.port);
      device.Push(Send(HttpReply(200, "done")));
      if (c.postLines) {
        EXPECT_EQ(HttpPostDeviceSettings(c.typedAddress, c.password, c.port, ListOf(*c.postLines)),
                  erOk);
      } else {
        std::string page;
        EXPECT_EQ(HttpGetDevicePage(c.typedAddress, c.password, c.port, "status", page), erOk);
        EXPECT_EQ(page, "done");
      }
      const auto requests = device.Requests();
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].raw, c.raw);
    }
  }
}

struct TReplyCase {
  const char* title;
  std::optional<TScriptedReply> reply;  // nullopt: the port refuses
  TExchangeResult result;
  std::string page;  // GET only
  TExchangeOptions options = {};
};

TExchangeOptions WithStallTimeout(std::chrono::milliseconds timeout) {
  TExchangeOptions options;
  options.stallTimeout = timeout;
  return options;
}

TExchangeOptions WithTotalTimeout(std::chrono::milliseconds timeout) {
  TExchangeOptions options;
  options.totalTimeout = timeout;
  return options;
}

TExchangeOptions WithMaxBody(std::size_t bytes) {
  TExchangeOptions options;
  options.maxBodyBytes = bytes;
  return options;
}

// Runs one exchange per case against a fresh device on the same address.
template <class TExchange>
void RunReplyCases(const std::string& address, int port, const std::vector<TReplyCase>& cases,
                   TExchange exchange) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::unique_ptr<TFakeDevice> device;
    if (c.reply) {
      device = std::make_unique<TFakeDevice>(address, port);
      // A second reply that a followed redirect or a retry would fetch.
      device->Push({*c.reply, Send(HttpReply(200, "a second request"))});
    }
    std::string page = "stale";
    const auto started = TClock::now();
    const auto result = RunBounded({&device}, [&] { return exchange(page, c.options); });
    if (!result) continue;
    EXPECT_EQ(*result, c.result);
    EXPECT_EQ(page, c.page);
    if (device) {
      EXPECT_EQ(device->Requests().size(), 1u);
    }
    if (c.options.stallTimeout < TExchangeOptions{}.stallTimeout) {
      EXPECT_GE(TClock::now() - started, c.options.stallTimeout);
    }
    if (c.options.totalTimeout < TExchangeOptions{}.totalTimeout && c.result != erOk) {
      // libcurl starts its clock a moment before ours and may end a hair early.
      EXPECT_GE(TClock::now() - started, c.options.totalTimeout * 9 / 10);
    }
  }
}

const std::string kChunkedHeader = "Transfer-Encoding: chunked\r\n\r\n";

TEST(HttpGetDevicePageTest, ClassifiesRepliesAndFailures) {
  const std::string binary("a\0b\xFF\r\n", 6);
  const std::vector<TReplyCase> cases = {
      {"200 with Content-Length", Send(HttpReply(200, "<html>")), erOk, "<html>"},
      {"200 with binary body", Send(HttpReply(200, binary)), erOk, binary},
      {"200 with empty body", Send(HttpReply(200)), erOk, ""},
      {"refused", std::nullopt, erNoResponse, ""},
      {"401", Send(HttpReply(401, "denied")), erAuthError, ""},
      {"404", Send(HttpReply(404, "missing")), erBadRequest, ""},
      {"500", Send(HttpReply(500)), erUnknownError, ""},
      {"302 with Location, not followed",
       Send("HTTP/1.1 302 Found\r\nLocation: /uiadvanced.html\r\nContent-Length: 0\r\n\r\n"),
       erUnknownError, ""},
      {"204", Send("HTTP/1.1 204 No Content\r\n\r\n"), erUnknownError, ""},
      {"401 is decided before its broken body",
       Send(BrokenChunkedReply("HTTP/1.1 401 Unauthorized")), erAuthError, ""},
      {"closed without a reply", TScriptedReply::Close(), erUnknownError, ""},
      {"garbage status line", Send("FOO/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), erUnknownError,
       ""},
      {"status code not a number", Send("HTTP/1.1 OK 200\r\nContent-Length: 2\r\n\r\nok"),
       erUnknownError, ""},
      {"lower-case status line", Send("http/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"), erOk,
       "hello"},
      {"lower-case status line with 404",
       Send("http/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"), erBadRequest, ""},
      {"mixed-case status line with 401", Send("Http/1.1 401 No\r\nContent-Length: 0\r\n\r\n"),
       erAuthError, ""},
      {"bare LF line ends", Send("HTTP/1.1 200 OK\nContent-Length: 5\n\nhello"), erOk, "hello"},
      {"HTTP/1.0 until close", Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nold"), erOk,
       "old"},
      {"HTTP/1.1 until close", Send(kStatusLine200 + "\r\nuntil close"), erOk, "until close"},
      {"early close inside a Content-Length body",
       Send(kStatusLine200 + "Content-Length: 100\r\n\r\nshort"), erUnknownError, ""},
      {"HTTP/1.0 closed inside a Content-Length body",
       Send("HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nshort"), erUnknownError, ""},
      {"chunked, closed inside a chunk",
       Send(kStatusLine200 + kChunkedHeader + "5\r\nhello\r\n6\r\n wo"), erUnknownError, ""},
      {"chunked, closed after a whole chunk",
       Send(kStatusLine200 + kChunkedHeader + "5\r\nhello\r\n"), erUnknownError, ""},
      {"chunked, closed inside the last chunk's line",
       Send(kStatusLine200 + kChunkedHeader + "5\r\nhello\r\n0"), erUnknownError, ""},
      {"Content-Length 0, then close", Send(kStatusLine200 + "Content-Length: 0\r\n\r\n"), erOk,
       ""},
      {"chunked", Send(kStatusLine200 + kChunkedHeader + "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"),
       erOk, "hello world"},
      {"chunked in capitals",
       Send(kStatusLine200 + "TRANSFER-ENCODING: CHUNKED\r\n\r\n3\r\nabc\r\n0\r\n\r\n"), erOk,
       "abc"},
      {"chunked with a trailer",
       Send(kStatusLine200 + kChunkedHeader + "3\r\nabc\r\n0\r\nX-Trailer: 1\r\n\r\n"), erOk,
       "abc"},
      {"malformed chunked", Send(BrokenChunkedReply("HTTP/1.1 200 OK")), erUnknownError, ""},
      {"headers cut off", Send(kStatusLine200 + "Content-Type: text/html\r\n"), erUnknownError, ""},
      {"404 with its headers cut off",
       Send("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n"), erUnknownError, ""},
      {"interim 100 before the reply",
       Send("HTTP/1.1 100 Continue\r\n\r\n" + kStatusLine200 + "Content-Length: 2\r\n\r\nok"), erOk,
       "ok"},
      {"stalled before the reply", TScriptedReply::Stall(), erUnknownError, "",
       WithStallTimeout(300ms)},
      {"stalled inside the body",
       TScriptedReply{TScriptedReply::TKind::Stall,
                      kStatusLine200 + "Content-Length: 10\r\n\r\nabc"},
       erUnknownError, "", WithStallTimeout(300ms)},
      {"trickled past the overall deadline",
       TScriptedReply::Trickle(kStatusLine200 + "Content-Length: 200\r\n\r\n" +
                               std::string(200, 'x')),
       erUnknownError, "", WithTotalTimeout(1000ms)},
      {"trickled within the overall deadline", TScriptedReply::Trickle(HttpReply(200, "ok")), erOk,
       "ok", WithTotalTimeout(9000ms)},
      {"body at the size limit", Send(HttpReply(200, std::string(64, 'x'))), erOk,
       std::string(64, 'x'), WithMaxBody(64)},
      {"declared body over the size limit", Send(HttpReply(200, std::string(65, 'x'))),
       erUnknownError, "", WithMaxBody(64)},
      {"body until close over the size limit", Send(kStatusLine200 + "\r\n" + std::string(65, 'x')),
       erUnknownError, "", WithMaxBody(64)},
      {"chunked body over the size limit",
       Send(kStatusLine200 + kChunkedHeader + "30\r\n" + std::string(48, 'x') + "\r\n30\r\n" +
            std::string(48, 'x') + "\r\n0\r\n\r\n"),
       erUnknownError, "", WithMaxBody(64)},
  };
  const std::string address = "127.0.2.100";
  RunReplyCases(address, 65480, cases, [&](std::string& page, const TExchangeOptions& options) {
    return HttpGetDevicePage(address, kPassword, 65480, "uiadvanced.html", page, options);
  });
}

TEST(HttpPostDeviceSettingsTest, AcceptsEveryStatusOnceTheReplyIsRead) {
  const std::vector<TReplyCase> cases = {
      {"200", Send(HttpReply(200, "saved")), erOk, "stale"},
      {"401", Send(HttpReply(401, "denied")), erOk, "stale"},
      {"404", Send(HttpReply(404)), erOk, "stale"},
      {"500", Send(HttpReply(500)), erOk, "stale"},
      {"302 with Location, not followed",
       Send("HTTP/1.1 302 Found\r\nLocation: /setup.cgi\r\nContent-Length: 0\r\n\r\n"), erOk,
       "stale"},
      {"401 chunked", Send("HTTP/1.1 401 No\r\n" + kChunkedHeader + "2\r\nno\r\n0\r\n\r\n"), erOk,
       "stale"},
      {"401 closed inside its body", Send("HTTP/1.1 401 No\r\nContent-Length: 50\r\n\r\nno"),
       erAuthError, "stale"},
      {"200 closed inside its body", Send("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nok"),
       erUnknownError, "stale"},
      {"200 chunked, closed before the last chunk",
       Send("HTTP/1.1 200 OK\r\n" + kChunkedHeader + "2\r\nok\r\n"), erUnknownError, "stale"},
      {"trickled past the overall deadline",
       TScriptedReply::Trickle("HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n" +
                               std::string(200, 'x')),
       erUnknownError, "stale", WithTotalTimeout(1000ms)},
      {"401 until close", Send("HTTP/1.0 401 No\r\n\r\nno"), erOk, "stale"},
      {"refused", std::nullopt, erNoResponse, "stale"},
      {"401 with a broken body", Send(BrokenChunkedReply("HTTP/1.1 401 Unauthorized")), erAuthError,
       "stale"},
      {"lower-case 401 with a broken body", Send(BrokenChunkedReply("http/1.1 401 Unauthorized")),
       erAuthError, "stale"},
      {"404 with a broken body", Send(BrokenChunkedReply("HTTP/1.1 404 Not Found")), erBadRequest,
       "stale"},
      {"200 with a broken body", Send(BrokenChunkedReply("HTTP/1.1 200 OK")), erUnknownError,
       "stale"},
      {"closed without a reply", TScriptedReply::Close(), erUnknownError, "stale"},
      {"garbage status line", Send("garbage\r\n\r\n"), erUnknownError, "stale"},
      {"stalled before the reply", TScriptedReply::Stall(), erUnknownError, "stale",
       WithStallTimeout(300ms)},
      {"declared body over the size limit", Send(HttpReply(401, std::string(65, 'x'))),
       erUnknownError, "stale", WithMaxBody(64)},
      {"body until close over the size limit",
       Send("HTTP/1.0 200 OK\r\n\r\n" + std::string(65, 'x')), erUnknownError, "stale",
       WithMaxBody(64)},
  };
  const std::string address = "127.0.2.101";
  const ParamList params = ListOf({"L=uiradvanced.html", "W283=65480"});
  RunReplyCases(address, kSecondPort, cases, [&](std::string&, const TExchangeOptions& options) {
    return HttpPostDeviceSettings(address, kPassword, kSecondPort, params, options);
  });
}

// Beside its result, each exchange says what happened: the reasons that the
// result folds into erUnknownError stay apart.
TEST(HttpExchangeTest, SaysWhatHappenedBesideItsResult) {
  using K = TOutcomeKind;
  const std::atomic<bool> raised{true};
  TExchangeOptions cancelled;
  cancelled.cancel = &raised;
  struct TCase {
    const char* title;
    bool post;
    std::optional<TScriptedReply> reply;  // nullopt: the port refuses
    TExchangeOutcome outcome;
    TExchangeOptions options = {};
  };
  const std::vector<TCase> cases = {
      {"GET 200", false, Send(HttpReply(200, "page")), {K::Answered, 200}},
      {"GET 401", false, Send(HttpReply(401)), {K::PasswordRefused, 401}},
      {"GET 404", false, Send(HttpReply(404)), {K::NotFound, 404}},
      {"GET 500", false, Send(HttpReply(500)), {K::OtherStatus, 500}},
      {"GET refused", false, std::nullopt, {K::NoAnswer, 0}},
      {"GET closed without a reply", false, TScriptedReply::Close(), {K::BrokenReply, 0}},
      {"GET stalled", false, TScriptedReply::Stall(), {K::Stalled, 0}, WithStallTimeout(300ms)},
      {"GET over the size limit",
       false,
       Send(HttpReply(200, std::string(65, 'x'))),
       {K::TooLarge, 0},
       WithMaxBody(64)},
      {"GET past the deadline",
       false,
       TScriptedReply::Trickle(kStatusLine200 + "Content-Length: 200\r\n\r\n" +
                               std::string(200, 'x')),
       {K::Deadline, 0},
       WithTotalTimeout(1000ms)},
      {"GET cancelled", false, std::nullopt, {K::Cancelled, 0}, cancelled},
      {"POST 200", true, Send(HttpReply(200)), {K::Answered, 200}},
      {"POST 204", true, Send("HTTP/1.1 204 No Content\r\n\r\n"), {K::Answered, 204}},
      {"POST 401", true, Send(HttpReply(401)), {K::PasswordRefused, 401}},
      {"POST 302",
       true,
       Send("HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n"),
       {K::OtherStatus, 302}},
      {"POST 500", true, Send(HttpReply(500)), {K::OtherStatus, 500}},
  };
  const std::string address = "127.11.0.20";
  const ParamList params = ListOf({"L=uiradvanced.html"});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.title);
    std::unique_ptr<TFakeDevice> device;
    if (c.reply) {
      device = std::make_unique<TFakeDevice>(address, 65480);
      device->Push(*c.reply);
    }
    TExchangeOutcome outcome{K::LocalError, -1};
    const auto result = RunBounded({&device}, [&] {
      std::string page;
      return c.post ? HttpPostDeviceSettings(address, kPassword, 65480, params, c.options, &outcome)
                    : HttpGetDevicePage(address, kPassword, 65480, "status", page, c.options,
                                        &outcome);
    });
    if (!result) continue;
    EXPECT_EQ(outcome, c.outcome);
  }

  TExchangeOutcome outcome;
  std::string page;
  EXPECT_EQ(HttpGetDevicePage("127.11.0", kPassword, 65480, "status", page, {}, &outcome),
            erUnknownError);
  EXPECT_EQ(outcome, (TExchangeOutcome{K::BadAddress, 0}));
}

// A listener whose accept queue is full drops further connection attempts, so
// connecting to it never completes.
TEST(HttpExchangeTest, GivingUpConnectingIsNoResponse) {
  const std::string address = "127.0.2.110";
  constexpr int kPort = 65480;
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(kPort);
  ASSERT_EQ(inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr), 1);
  const auto* socketAddress = reinterpret_cast<const sockaddr*>(&endpoint);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ASSERT_EQ(bind(listener, socketAddress, sizeof endpoint), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 2; ++i) {
    fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    connect(fillers.back(), socketAddress, sizeof endpoint);
  }
  // The first filler takes the only place in the queue once it is connected.
  pollfd connected{fillers.front(), POLLOUT, 0};
  ASSERT_EQ(poll(&connected, 1, static_cast<int>(std::chrono::milliseconds(kHangBound).count())),
            1);

  TExchangeOptions options;
  options.connectTimeout = 300ms;
  std::string page = "stale";
  const auto started = TClock::now();
  const auto result = HttpGetDevicePage(address, kPassword, kPort, "status", page, options);
  const auto elapsed = TClock::now() - started;
  // The overall deadline passing first is an error of the exchange, not a
  // device that does not answer.
  TExchangeOptions deadlineFirst;
  deadlineFirst.totalTimeout = 300ms;
  const auto deadlineResult =
      HttpGetDevicePage(address, kPassword, kPort, "status", page, deadlineFirst);
  for (const int fd : fillers) close(fd);
  close(listener);

  EXPECT_EQ(result, erNoResponse);
  EXPECT_EQ(page, "");
  // The library's timers may expire a fraction of a millisecond early.
  EXPECT_GE(elapsed, options.connectTimeout - 5ms);
  EXPECT_LT(elapsed, kHangBound);
  EXPECT_EQ(deadlineResult, erUnknownError);
}

}  // namespace
}  // namespace kvl
