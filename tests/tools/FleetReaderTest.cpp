#include "fleet/FleetReader.h"

#include "exchange/DevicePassword.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/FakeDevice.h"

namespace kvl {
namespace {

using namespace std::chrono_literals;
using test::HttpReply;
using test::TFakeDevice;
using test::TScriptedReply;

TEST(FleetReader, EachAddressGetsTheStatusOfItsRead) {
  TFakeDevice unit("127.0.81.1", kFirstDevicePort);
  unit.Push({TScriptedReply::Send(HttpReply(200, "<input type=text name=B244 value=\"7\">")),
             TScriptedReply::Send(HttpReply(200, "<p>ID 43</p>"))});
  TFakeDevice otherPassword("127.0.81.2", kFirstDevicePort);
  otherPassword.Push({TScriptedReply::Send(HttpReply(401)), TScriptedReply::Send(HttpReply(401))});
  TFakeDevice webServer("127.0.81.3", kFirstDevicePort);
  webServer.Push(TScriptedReply::Send(HttpReply(404)));
  TFakeDevice silent("127.0.81.4", kFirstDevicePort);
  silent.Push(TScriptedReply::Close());
  const std::vector<std::string> addresses = {"127.0.81.4", "127.0.81.9", "127.0.81.3",
                                              "127.0.81.2", "127.0.81.1"};

  std::atomic<int> results{0};
  TFleetHooks<TFleetRead> hooks;
  hooks.onResult = [&](std::size_t, const TFleetEntry<TFleetRead>&) { ++results; };
  const auto outcome = ReadFleet(addresses, TDevicePasswords(),
                                 {.connectTimeout = 2s, .stallTimeout = 10s}, {.jobs = 8}, hooks);

  const std::vector<TFleetReadStatus> expected = {
      TFleetReadStatus::Error, TFleetReadStatus::NoAnswer, TFleetReadStatus::NotAUnit,
      TFleetReadStatus::AuthError, TFleetReadStatus::Found};
  ASSERT_EQ(outcome.entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& entry = outcome.entries[i];
    EXPECT_EQ(entry.address, addresses[i]);
    ASSERT_TRUE(entry.result.has_value()) << entry.address;
    EXPECT_STREQ(FleetReadStatusName(entry.result->status), FleetReadStatusName(expected[i]))
        << entry.address << ": " << entry.result->reason;
  }
  const TFleetRead& found = *outcome.entries[4].result;
  EXPECT_EQ(found.reason, "");
  EXPECT_EQ(found.params.GetValue("KVLTYPE"), "KVLCK");
  EXPECT_EQ(found.params.GetValue("B244"), "7");
  EXPECT_EQ(outcome.entries[3].result->reason, "Ошибка авторизации");
  EXPECT_EQ(outcome.entries[1].result->reason, "Нет ответа от КВЛ IP");
  EXPECT_EQ(outcome.entries[1].result->params.Count(), 0);
  EXPECT_EQ(outcome.progress.found, 1u);
  EXPECT_EQ(outcome.progress.done, addresses.size());
  EXPECT_EQ(results.load(), 5);
}

TEST(FleetReader, CancelAbortsStalledReadsWellBeforeTheirTimeOut) {
  std::vector<std::unique_ptr<TFakeDevice>> stalled;
  std::vector<std::string> addresses;
  for (int i = 1; i <= 4; ++i) {
    addresses.push_back("127.0.82." + std::to_string(i));
    stalled.push_back(std::make_unique<TFakeDevice>(addresses.back(), kFirstDevicePort));
    stalled.back()->Push(TScriptedReply::Stall());
  }
  for (int i = 10; i < 20; ++i) addresses.push_back("127.0.82." + std::to_string(i));

  std::atomic<bool> cancel{false};
  // Without the cancel every stalled read would take the whole minute.
  auto run = std::async(std::launch::async, [&] {
    return ReadFleet(addresses, TDevicePasswords(), {.connectTimeout = 2s, .stallTimeout = 60s},
                     {.jobs = 4, .cancel = &cancel});
  });
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  const auto allStalled = [&] {
    for (const auto& device : stalled)
      if (device->Requests().empty()) return false;
    return true;
  };
  while (!allStalled() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(allStalled());

  const auto cancelledAt = std::chrono::steady_clock::now();
  cancel = true;
  ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 20s);
  const auto outcome = run.get();

  EXPECT_TRUE(outcome.cancelled);
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const auto& entry = outcome.entries[i];
    if (i < stalled.size()) {
      EXPECT_EQ(entry.end, TFleetTaskEnd::Cancelled) << entry.address;
      ASSERT_TRUE(entry.result.has_value());
      EXPECT_EQ(entry.result->status, TFleetReadStatus::Error);
    } else {
      EXPECT_EQ(entry.end, TFleetTaskEnd::NotRun) << entry.address;
    }
  }
}

}  // namespace
}  // namespace kvl
