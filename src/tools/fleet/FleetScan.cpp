#include "FleetScan.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "DescriptorBudget.h"
#include "ScanGets.h"
#include "address/Ipv4Address.h"
#include "common/LocalFailure.h"
#include "reading/DeviceReader.h"

namespace kvl {

namespace {

// A read holds a connection of the event loop's GETs and, for what the loop
// leaves to it, an exchange of its own.
constexpr std::size_t kDescriptorsPerRead = kDescriptorsPerExchange + 1;

// An address whose probe found a port that accepted, with the ports its read
// may try, the unit's passwords and the GETs already made for it.
struct TReadJob {
  std::size_t index = 0;
  std::array<int, 2> ports{};
  std::vector<std::string> passwords;
  TPrefetchedGets prefetched;
};

// The addresses waiting for a read, handed from the probe to the read
// threads. A thread is started for a job that no idle thread will take, up to
// the limit.
class TReadQueue {
 public:
  TReadQueue(std::size_t maxThreads, std::function<void()> work)
      : FMaxThreads(maxThreads), FWork(std::move(work)) {}
  ~TReadQueue() {
    Close();
    for (std::thread& thread : FThreads) thread.join();
  }
  TReadQueue(const TReadQueue&) = delete;
  TReadQueue& operator=(const TReadQueue&) = delete;

  void Push(TReadJob job) {
    bool startOne = false;
    {
      const std::lock_guard lock(FLock);
      FJobs.push_back(std::move(job));
      // An idle thread woken for an earlier job has not taken it yet: only
      // as many jobs as idle threads are sure to be taken. Otherwise a job
      // could wait behind a stalled read while threads are below the limit.
      startOne = FJobs.size() > FIdle && FThreads.size() < FMaxThreads;
    }
    FReady.notify_one();
    // A thread that cannot be created only lowers the concurrency: the
    // caller works the queue too once the probe is done.
    if (startOne) {
      try {
        FThreads.emplace_back(FWork);
      } catch (const std::system_error&) {
      }
    }
  }

  // No more jobs come; Pop returns none once the queue is empty.
  void Close() {
    {
      const std::lock_guard lock(FLock);
      FClosed = true;
    }
    FReady.notify_all();
  }

  std::optional<TReadJob> Pop() {
    std::unique_lock lock(FLock);
    ++FIdle;
    FReady.wait(lock, [this] { return !FJobs.empty() || FClosed; });
    --FIdle;
    if (FJobs.empty()) return std::nullopt;
    TReadJob job = std::move(FJobs.front());
    FJobs.pop_front();
    return job;
  }

 private:
  const std::size_t FMaxThreads;
  const std::function<void()> FWork;
  std::mutex FLock;
  std::condition_variable FReady;
  std::deque<TReadJob> FJobs;
  std::size_t FIdle = 0;
  bool FClosed = false;
  std::vector<std::thread> FThreads;  // touched by the pushing thread only
};

TFleetRead ReadOfProbe(const TProbeResult& probe) {
  TFleetRead read;
  if (probe.localError != 0) {
    read.status = TFleetReadStatus::Error;
    read.localError = probe.localError;
    read.reason = LocalFailureReason(probe.localError);
  } else {
    read.status = TFleetReadStatus::NoAnswer;
    read.reason = ExchangeResultMessage(erNoResponse);
  }
  return read;
}

}  // namespace

TExchangeOptions DefaultScanExchange() {
  TExchangeOptions exchange;
  exchange.connectTimeout = kDefaultScanConnectTimeout;
  return exchange;
}

TFleetOutcome<TFleetRead> ScanFleet(const std::vector<std::string>& addresses,
                                    const TDevicePasswords& passwords, const TScanOptions& options,
                                    TFleetHooks<TFleetRead> hooks) {
  TFleetOutcome<TFleetRead> outcome;
  outcome.entries.resize(addresses.size());
  for (std::size_t i = 0; i < addresses.size(); ++i) outcome.entries[i].address = addresses[i];
  outcome.progress.total = addresses.size();
  if (addresses.empty()) return outcome;
  if (!hooks.isFound) {
    hooks.isFound = [](const TFleetRead& read) { return read.status == TFleetReadStatus::Found; };
  }
  const auto cancelled = [&options] { return options.cancel != nullptr && options.cancel->load(); };

  // The jobs within the descriptors this computer allows.
  const std::size_t count = addresses.size();
  std::size_t probeJobs = std::clamp<std::size_t>(options.probeJobs, 1, count);
  std::size_t readJobs = std::clamp<std::size_t>(options.readJobs, 1, count);
  bool toldFewer = false;
  const auto tellFewer = [&] {
    if (!toldFewer && options.onFewerJobs) options.onFewerJobs(probeJobs, readJobs);
    toldFewer = true;
  };
  const std::size_t wanted = probeJobs * kDescriptorsPerProbe + readJobs * kDescriptorsPerRead;
  if (const std::size_t room = ReserveDescriptors(wanted); room < wanted) {
    // Half the room for reads, the rest for the probe; never below one each.
    readJobs = std::clamp<std::size_t>(room / 2 / kDescriptorsPerRead, 1, readJobs);
    const std::size_t forProbe = room - std::min(room, readJobs * kDescriptorsPerRead);
    probeJobs = std::clamp<std::size_t>(forProbe / kDescriptorsPerProbe, 1, probeJobs);
    tellFewer();
  }

  TExchangeOptions exchange = options.exchange;
  exchange.cancel = options.cancel;
  TProbeOptions probe;
  probe.ports = exchange.ports;
  probe.connectTimeout = exchange.connectTimeout;
  probe.jobs = probeJobs;
  probe.cancel = options.cancel;

  std::mutex lock;  // over the outcome and the hooks
  std::exception_ptr error;
  const auto finish = [&](std::size_t index, TFleetRead&& read, bool afterCancel) {
    const std::lock_guard guard(lock);
    TFleetEntry<TFleetRead>& entry = outcome.entries[index];
    entry.end = afterCancel ? TFleetTaskEnd::Cancelled : TFleetTaskEnd::Completed;
    entry.result = std::move(read);
    ++outcome.progress.done;
    if (hooks.isFound(*entry.result)) ++outcome.progress.found;
    if (hooks.onResult) hooks.onResult(index, entry);
    if (hooks.onProgress) hooks.onProgress(outcome.progress);
  };

  std::optional<TReadQueue> queue;
  const auto work = [&] {
    const TExchangeThreadHandle threadHandle;
    while (std::optional<TReadJob> job = queue->Pop()) {
      // After a cancel the rest stay unread; those whose GETs began end as
      // their GETs did.
      if (cancelled() && job->prefetched.Empty()) continue;
      try {
        TExchangeOptions readExchange = exchange;
        readExchange.ports = job->ports;
        readExchange.prefetched = &job->prefetched;
        TFleetRead read = ReadFleetUnit(addresses[job->index], job->passwords, readExchange);
        finish(job->index, std::move(read), cancelled());
      } catch (...) {
        const std::lock_guard guard(lock);
        if (!error) error = std::current_exception();
      }
    }
  };
  queue.emplace(readJobs, work);

  TScanGets gets(exchange, readJobs, [&](TScanGetRequest request, TPrefetchedGets prefetched) {
    queue->Push(TReadJob{request.index, request.ports, std::move(request.passwords),
                         std::move(prefetched)});
  });
  probe.companion = &gets;

  ProbeAddresses(
      addresses, probe,
      [&](std::size_t index, const TProbeResult& result) {
        if (!result.Answered()) {
          finish(index, ReadOfProbe(result), false);
          return;
        }
        std::array<int, 2> ports = exchange.ports;
        for (std::size_t port = 0; port < ports.size(); ++port) {
          if (result.ports[port] == TPortAnswer::Refused ||
              result.ports[port] == TPortAnswer::Silent) {
            ports[port] = 0;
          }
        }
        std::vector<std::string> candidates = passwords.For(addresses[index]);
        const std::optional<std::uint32_t> ip = AddressValue(addresses[index]);
        if (candidates.empty() || (ports[0] == 0 && ports[1] == 0) || !ip) {
          queue->Push(TReadJob{index, ports, std::move(candidates), {}});
          return;
        }
        gets.Start({index, addresses[index], *ip, ports, std::move(candidates)});
      },
      [&](std::size_t jobs) {
        probeJobs = jobs;
        tellFewer();
      });
  gets.Finish();
  queue->Close();
  work();
  queue.reset();
  if (error) std::rethrow_exception(error);

  outcome.cancelled = std::any_of(
      outcome.entries.begin(), outcome.entries.end(),
      [](const TFleetEntry<TFleetRead>& entry) { return entry.end != TFleetTaskEnd::Completed; });
  return outcome;
}

}  // namespace kvl
