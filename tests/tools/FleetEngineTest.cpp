#include "fleet/FleetEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kvl {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Addresses(std::size_t count) {
  std::vector<std::string> addresses;
  for (std::size_t i = 0; i < count; ++i) addresses.push_back("10.0.0." + std::to_string(i + 1));
  return addresses;
}

TEST(FleetEngine, ResultsFollowTheAddressesNotCompletion) {
  const std::vector<std::string> addresses = Addresses(30);
  std::vector<std::size_t> reported;
  std::vector<TFleetProgress> progress;
  TFleetHooks<std::string> hooks;
  // Every third address counts as found.
  hooks.isFound = [](const std::string& result) { return result.back() % 3 == 0; };
  hooks.onResult = [&](std::size_t index, const TFleetEntry<std::string>& entry) {
    EXPECT_EQ(entry.address, addresses[index]);
    reported.push_back(index);
  };
  hooks.onProgress = [&](const TFleetProgress& p) { progress.push_back(p); };

  // Later addresses finish sooner, so completion order differs from the list.
  const auto outcome = RunFleet<std::string>(
      addresses,
      [&](const std::string& address) {
        const auto position = std::find(addresses.begin(), addresses.end(), address);
        std::this_thread::sleep_for(std::chrono::milliseconds(addresses.end() - position));
        return "r" + address;
      },
      {.jobs = 5}, hooks);

  EXPECT_FALSE(outcome.cancelled);
  ASSERT_EQ(outcome.entries.size(), addresses.size());
  std::size_t found = 0;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const auto& entry = outcome.entries[i];
    EXPECT_EQ(entry.address, addresses[i]);
    EXPECT_EQ(entry.end, TFleetTaskEnd::Completed);
    ASSERT_TRUE(entry.result.has_value());
    EXPECT_EQ(*entry.result, "r" + addresses[i]);
    if (entry.result->back() % 3 == 0) ++found;
  }
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(reported.size(), addresses.size());
  EXPECT_EQ(std::unique(reported.begin(), reported.end()), reported.end());

  ASSERT_EQ(progress.size(), addresses.size());
  for (std::size_t i = 0; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i].done, i + 1);
    EXPECT_EQ(progress[i].total, addresses.size());
    if (i > 0) {
      EXPECT_GE(progress[i].found, progress[i - 1].found);
    }
  }
  EXPECT_EQ(progress.back().found, found);
  EXPECT_EQ(outcome.progress.found, found);
  EXPECT_EQ(outcome.progress.done, addresses.size());
}

TEST(FleetEngine, RunsAtMostJobsTasksAtOnceAndReachesThatBound) {
  for (const std::size_t jobs : {1u, 4u, 16u}) {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t running = 0;
    std::size_t peak = 0;
    // Each task waits until the bound was reached once, so a run that never
    // reaches it shows as a failure, not as luck of the scheduler.
    RunFleet<int>(Addresses(40),
                  [&](const std::string&) {
                    std::unique_lock lock(mutex);
                    peak = std::max(peak, ++running);
                    changed.notify_all();
                    changed.wait_for(lock, 5s, [&] { return peak >= jobs; });
                    --running;
                    return 0;
                  },
                  {.jobs = jobs});
    EXPECT_EQ(peak, jobs);
  }
}

TEST(FleetEngine, CancelStopsNewTasksAndMarksRunningOnes) {
  std::atomic<bool> cancel{false};
  std::atomic<int> started{0};
  const auto task = [&](const std::string&) {
    ++started;
    // Stands for an exchange that ends when the cancel is seen.
    while (!cancel.load()) std::this_thread::sleep_for(1ms);
    return 1;
  };
  std::thread canceller([&] {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (started.load() < 3 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    cancel = true;
  });
  const auto outcome = RunFleet<int>(Addresses(10), task, {.jobs = 3, .cancel = &cancel});
  canceller.join();

  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(started.load(), 3);
  EXPECT_EQ(outcome.progress.done, 3u);
  std::size_t cut = 0;
  for (const auto& entry : outcome.entries) {
    if (entry.end == TFleetTaskEnd::Cancelled) {
      ++cut;
      EXPECT_EQ(entry.result, 1);
    } else {
      EXPECT_EQ(entry.end, TFleetTaskEnd::NotRun);
      EXPECT_FALSE(entry.result.has_value());
    }
  }
  EXPECT_EQ(cut, 3u);
}

TEST(FleetEngine, CancelSetBeforeTheRunStartsNothing) {
  const std::atomic<bool> cancel{true};
  int calls = 0;
  const auto outcome = RunFleet<int>(Addresses(5), [&](const std::string&) { return ++calls; },
                                     {.jobs = 1, .cancel = &cancel});
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(outcome.progress.done, 0u);
}

TEST(FleetEngine, TaskExceptionStopsTheRunAndReachesTheCaller) {
  std::atomic<int> calls{0};
  const auto run = [&] {
    RunFleet<int>(Addresses(200),
                  [&](const std::string& address) {
                    ++calls;
                    if (address == "10.0.0.3") throw std::runtime_error("task failed");
                    // Slow enough that the other worker cannot finish the
                    // whole list before the failure is seen.
                    std::this_thread::sleep_for(2ms);
                    return 0;
                  },
                  {.jobs = 2});
  };
  EXPECT_THROW(run(), std::runtime_error);
  EXPECT_LT(calls.load(), 200);
}

}  // namespace
}  // namespace kvl
