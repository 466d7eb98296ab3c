#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "address/Targets.h"
#include "exchange/DevicePassword.h"
#include "fleet/FleetReader.h"

// Fleet runs over loopback. Run them in a network namespace of their own, so
// that no simulated device of another program answers:
//   unshare -n sh -c 'ip link set lo up && build/bin/kvl_bench --benchmark_filter=Fleet'
namespace kvl::bench {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// The device port of a loopback address.
sockaddr_in DeviceEndpoint(const std::string& address) {
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(static_cast<std::uint16_t>(kFirstDevicePort));
  inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr);
  return endpoint;
}

// A TCP socket, closed with its owner.
class TSocket {
 public:
  TSocket() : FFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~TSocket() {
    if (FFd >= 0) close(FFd);
  }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;
  int Fd() const { return FFd; }

 private:
  int FFd;
};

// A socket on loopback that listens and never accepts. The kernel still
// completes handshakes into its queue, so a client connects, sends its request
// and waits for a reply that never comes; once the queue is full, further
// connection attempts hang instead.
class TSilentListener {
 public:
  TSilentListener(const std::string& address, int backlog) {
    const sockaddr_in endpoint = DeviceEndpoint(address);
    FOk = FSocket.Fd() >= 0 &&
          bind(FSocket.Fd(), reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) == 0 &&
          listen(FSocket.Fd(), backlog) == 0;
  }
  bool Ok() const { return FOk; }

 private:
  TSocket FSocket;
  bool FOk = false;
};

// A connection that fills a listener's queue, so that the next one hangs.
class TQueueFiller {
 public:
  explicit TQueueFiller(const std::string& address) {
    const sockaddr_in endpoint = DeviceEndpoint(address);
    FOk = FSocket.Fd() >= 0 &&
          connect(FSocket.Fd(), reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) == 0;
  }
  bool Ok() const { return FOk; }

 private:
  TSocket FSocket;
  bool FOk = false;
};

double PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// How many of a resource the process holds now: open files or threads.
std::size_t OpenFiles() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

std::size_t Threads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Threads:")) return std::stoul(line.substr(8));
  }
  return 0;
}

// 1,022 addresses where nothing listens: each read is refused on 65480 and
// on 80, so this is the engine's own cost per address.
void BM_FleetReadEmptyNetwork(benchmark::State& state) {
  const THttpLibrary library;
  const std::vector<std::string> addresses = ExpandTargets({"127.0.100.0/22"}).addresses;
  const TFleetOptions options{.jobs = static_cast<std::size_t>(state.range(0))};
  for (auto _ : state) {
    const auto outcome = ReadFleet(addresses, TDevicePasswords(),
                                   {.connectTimeout = 1s, .stallTimeout = 2s}, options);
    for (const auto& entry : outcome.entries) {
      if (entry.result->status != TFleetReadStatus::NoAnswer) {
        state.SkipWithError(("an answer from " + entry.address).c_str());
        return;
      }
    }
  }
  state.counters["addresses"] = static_cast<double>(addresses.size());
  state.counters["addresses_per_s"] = benchmark::Counter(
      static_cast<double>(addresses.size() * state.iterations()), benchmark::Counter::kIsRate);
  state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}
BENCHMARK(BM_FleetReadEmptyNetwork)
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The same with 64 jobs over a /22, a /20 and a /18: the cost per address
// stays the same.
void BM_FleetReadEmptyScale(benchmark::State& state) {
  const THttpLibrary library;
  const std::vector<std::string> addresses =
      ExpandTargets({"127.1.0.0/" + std::to_string(state.range(0))}).addresses;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadFleet(addresses, TDevicePasswords(),
                                       {.connectTimeout = 1s, .stallTimeout = 2s}, {.jobs = 64}));
  }
  state.counters["addresses"] = static_cast<double>(addresses.size());
  state.counters["us_per_address"] = benchmark::Counter(
      static_cast<double>(addresses.size() * state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
  state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}
BENCHMARK(BM_FleetReadEmptyScale)
    ->Arg(22)
    ->Arg(20)
    ->Arg(18)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// 32 addresses that accept and never answer among 200 empty ones, with a
// 2-second stall time-out: the run costs about one time-out, not 32.
void BM_FleetStalledAmongEmpty(benchmark::State& state) {
  const THttpLibrary library;
  std::vector<std::string> addresses = ExpandTargets({"127.0.101.1-232"}).addresses;
  std::vector<std::unique_ptr<TSilentListener>> listeners;
  for (int i = 0; i < 32; ++i) {
    // Spread among the empty addresses.
    listeners.push_back(std::make_unique<TSilentListener>(addresses[i * 7], 64));
    if (!listeners.back()->Ok()) {
      state.SkipWithError("cannot listen on loopback");
      return;
    }
  }
  std::size_t files = 0;
  std::size_t threads = 0;
  const std::size_t filesBefore = OpenFiles();
  for (auto _ : state) {
    auto run = std::async(std::launch::async, [&] {
      return ReadFleet(addresses, TDevicePasswords(), {.connectTimeout = 1s, .stallTimeout = 2s},
                       {.jobs = 64});
    });
    // Half-way through the stall every worker holds its stalled connection.
    std::this_thread::sleep_for(1s);
    files = std::max(files, OpenFiles() - filesBefore);
    threads = std::max(threads, Threads());
    benchmark::DoNotOptimize(run.get());
  }
  state.counters["stall_timeout_s"] = 2;
  state.counters["files_in_run"] = static_cast<double>(files);
  state.counters["threads_in_run"] = static_cast<double>(threads);
}
BENCHMARK(BM_FleetStalledAmongEmpty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// From setting the cancel flag to the run's return, while every task waits:
// range(0) 0 = on a reply after connecting, 1 = on a connect that hangs.
void BM_FleetCancelLatency(benchmark::State& state) {
  const THttpLibrary library;
  const bool whileConnecting = state.range(0) == 1;
  const std::vector<std::string> addresses = ExpandTargets({"127.0.102.1-32"}).addresses;
  std::vector<std::unique_ptr<TSilentListener>> listeners;
  std::vector<std::unique_ptr<TQueueFiller>> fillers;
  for (const std::string& address : addresses) {
    listeners.push_back(std::make_unique<TSilentListener>(address, whileConnecting ? 0 : 64));
    if (!listeners.back()->Ok()) {
      state.SkipWithError("cannot listen on loopback");
      return;
    }
    if (whileConnecting) {
      fillers.push_back(std::make_unique<TQueueFiller>(address));
      if (!fillers.back()->Ok()) {
        state.SkipWithError("cannot fill a listener's queue");
        return;
      }
    }
  }
  double worst = 0;
  for (auto _ : state) {
    std::atomic<bool> cancel{false};
    auto run = std::async(std::launch::async, [&] {
      return ReadFleet(addresses, TDevicePasswords(), {.connectTimeout = 60s, .stallTimeout = 60s},
                       {.jobs = addresses.size(), .cancel = &cancel});
    });
    // Every task is waiting by now; the pause varies so that the cancel falls
    // at another point of libcurl's once-a-second wake-up each time.
    std::this_thread::sleep_for(300ms + state.iterations() * 190ms);
    const auto start = TClock::now();
    cancel = true;
    run.wait();
    const std::chrono::duration<double> latency = TClock::now() - start;
    state.SetIterationTime(latency.count());
    worst = std::max(worst, latency.count() * 1000);
    for (const auto& entry : run.get().entries) {
      if (entry.end != TFleetTaskEnd::Cancelled) state.SkipWithError("a task was not cut short");
    }
  }
  state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_FleetCancelLatency)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);

}  // namespace
}  // namespace kvl::bench
