// The probe step of a scan on loopback: accepting, refusing and silent ports,
// the time a silent address costs, cancel, and too few descriptors.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fleet/Probe.h"
#include "support/SilentPort.h"

namespace kvl::test {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// Ports of our own, so that the test needs no privileges.
constexpr int kPreferredPort = 65480;
constexpr int kOtherPort = 65479;

TProbeOptions Options(std::chrono::milliseconds timeout) {
  TProbeOptions options;
  options.ports = {kPreferredPort, kOtherPort};
  options.connectTimeout = timeout;
  return options;
}

std::map<std::size_t, TProbeResult> Probe(const std::vector<std::string>& addresses,
                                          const TProbeOptions& options, bool* completed = nullptr) {
  std::map<std::size_t, TProbeResult> results;
  const bool ended =
      ProbeAddresses(addresses, options, [&](std::size_t index, const TProbeResult& r) {
        EXPECT_TRUE(results.emplace(index, r).second) << "decided twice: " << addresses[index];
      });
  if (completed != nullptr) *completed = ended;
  return results;
}

TEST(ProbeTest, EachPortAnswersAsItDidAndSilentAddressesCostOneTimeOutInAll) {
  const TListeningPort unit("127.12.0.1", kPreferredPort);
  const TListeningPort otherPortOnly("127.12.0.3", kOtherPort);
  std::vector<std::unique_ptr<TSilentPort>> silent;
  std::vector<std::string> addresses = {"127.12.0.1", "127.12.0.2", "127.12.0.3"};
  // One at a time these would take 8 time-outs.
  for (int i = 10; i < 18; ++i) {
    const std::string address = "127.12.0." + std::to_string(i);
    silent.push_back(std::make_unique<TSilentPort>(address, kPreferredPort));
    ASSERT_TRUE(silent.back()->Ok()) << address;
    addresses.push_back(address);
  }

  const auto timeout = 500ms;
  const TClock::time_point start = TClock::now();
  bool completed = false;
  const std::map<std::size_t, TProbeResult> results =
      Probe(addresses, Options(timeout), &completed);
  const auto took = TClock::now() - start;
  EXPECT_TRUE(completed);
  ASSERT_EQ(results.size(), addresses.size());

  using A = TPortAnswer;
  struct TCase {
    std::size_t index;
    std::array<TPortAnswer, 2> ports;
    bool answered;
  };
  // The preferred port accepting decides at once; otherwise both are waited for.
  const TCase cases[] = {{0, {A::Accepted, A::Unknown}, true},
                         {1, {A::Refused, A::Refused}, false},
                         {2, {A::Refused, A::Accepted}, true},
                         {3, {A::Silent, A::Refused}, false},
                         {10, {A::Silent, A::Refused}, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(addresses[c.index]);
    const TProbeResult& result = results.at(c.index);
    EXPECT_EQ(result.localError, 0);
    EXPECT_EQ(result.ports[0], c.ports[0]);
    if (c.ports[1] != A::Unknown) {
      EXPECT_EQ(result.ports[1], c.ports[1]);
    }
    EXPECT_EQ(result.Answered(), c.answered);
  }
  EXPECT_GE(took, timeout);
  // Loose: the machine is shared, but eight time-outs one after another is 4 s.
  EXPECT_LT(took, 5 * timeout) << std::chrono::duration<double>(took).count() << " s";
}

TEST(ProbeTest, FewerInFlightThanAddressesStillDecidesEveryAddressOnce) {
  const TListeningPort unit("127.12.0.40", kPreferredPort);
  const TSilentPort silent("127.12.0.41", kPreferredPort);
  std::vector<std::string> addresses;
  for (int i = 40; i < 60; ++i) addresses.push_back("127.12.0." + std::to_string(i));
  addresses.push_back("no address");
  TProbeOptions options = Options(300ms);
  options.jobs = 3;
  const std::map<std::size_t, TProbeResult> results = Probe(addresses, options);
  ASSERT_EQ(results.size(), addresses.size());
  EXPECT_TRUE(results.at(0).Answered());
  EXPECT_EQ(results.at(1).ports[0], TPortAnswer::Silent);
  for (std::size_t i = 2; i + 1 < addresses.size(); ++i) {
    EXPECT_EQ(results.at(i).ports[0], TPortAnswer::Refused) << addresses[i];
  }
  EXPECT_FALSE(results.at(addresses.size() - 1).Answered());
}

TEST(ProbeTest, CancelEndsTheProbeWithinAFewTenthsOfASecond) {
  std::vector<std::unique_ptr<TSilentPort>> silent;
  std::vector<std::string> addresses;
  for (int i = 70; i < 74; ++i) {
    addresses.push_back("127.12.0." + std::to_string(i));
    silent.push_back(std::make_unique<TSilentPort>(addresses.back(), kPreferredPort));
  }
  std::atomic<bool> cancel{false};
  TProbeOptions options = Options(60s);
  options.cancel = &cancel;
  TClock::time_point cancelledAt;
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    cancelledAt = TClock::now();
    cancel = true;
  });
  bool completed = true;
  const std::map<std::size_t, TProbeResult> results = Probe(addresses, options, &completed);
  const TClock::time_point ended = TClock::now();
  canceller.join();
  EXPECT_FALSE(completed);
  EXPECT_TRUE(results.empty());
  // 0.2 s is the goal; the bound is loose for a shared machine.
  EXPECT_LT(ended - cancelledAt, 2s);
}

// In a child process, since the limit is the whole process's.
TEST(ProbeTest, TooFewDescriptorsLowerTheAddressesInFlightOnceAndLoseNone) {
  const TListeningPort unit("127.12.0.90", kPreferredPort);
  std::vector<std::string> addresses;
  for (int i = 90; i < 130; ++i) addresses.push_back("127.12.0." + std::to_string(i));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // A few above what is open now: far fewer than 40 addresses need.
    int open = 0;
    for (int fd = 0; fd < 1024; ++fd) open += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    files.rlim_cur = static_cast<rlim_t>(open + 8);
    if (setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(10);
    int notes = 0;
    std::size_t decided = 0;
    bool wrong = false;
    TProbeOptions options = Options(1s);
    const bool completed = ProbeAddresses(
        addresses, options,
        [&](std::size_t index, const TProbeResult& result) {
          ++decided;
          wrong = wrong || result.localError != 0 || result.Answered() != (index == 0);
        },
        [&](std::size_t) { ++notes; });
    _exit(!completed ? 11 : decided != addresses.size() ? 12 : wrong ? 13 : notes != 1 ? 14 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 12: an address lost, 13: a local failure reported as the address's, 14: not one note.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kvl::test
