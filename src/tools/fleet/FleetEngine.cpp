#include "FleetEngine.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "exchange/HttpExchange.h"

namespace kvl::fleet_detail {

namespace {

// The shared state of one run: the next index to hand out and the lock under
// which results are reported.
class TIndexedRun {
 public:
  TIndexedRun(std::size_t count, const TFleetOptions& options,
              const std::function<void(std::size_t)>& run,
              const std::function<void(std::size_t, bool)>& finished)
      : FCount(count), FCancel(options.cancel), FRun(run), FFinished(finished) {}

  void Work() {
    // The tasks of a fleet are exchanges: each thread keeps one handle.
    const TExchangeThreadHandle threadHandle;
    for (;;) {
      if (CancelSet()) {
        FCancelSeen = true;
        return;
      }
      if (FStop) return;
      const std::size_t index = FNext.fetch_add(1);
      if (index >= FCount) return;
      try {
        FRun(index);
        const bool afterCancel = CancelSet();
        const std::lock_guard lock(FLock);
        if (afterCancel) FCancelSeen = true;
        FFinished(index, afterCancel);
      } catch (...) {
        const std::lock_guard lock(FLock);
        if (!FError) FError = std::current_exception();
        FStop = true;
        return;
      }
    }
  }

  bool CancelSeen() const { return FCancelSeen; }
  std::exception_ptr Error() const { return FError; }

 private:
  bool CancelSet() const { return FCancel != nullptr && FCancel->load(); }

  const std::size_t FCount;
  const std::atomic<bool>* const FCancel;
  const std::function<void(std::size_t)>& FRun;
  const std::function<void(std::size_t, bool)>& FFinished;
  std::atomic<std::size_t> FNext{0};
  std::atomic<bool> FStop{false};
  std::atomic<bool> FCancelSeen{false};
  std::mutex FLock;
  std::exception_ptr FError;
};

// Joins the workers on every path out.
class TWorkers {
 public:
  ~TWorkers() {
    for (std::thread& worker : FThreads) worker.join();
  }
  // A thread that cannot be created only lowers the concurrency.
  void Start(TIndexedRun& run) {
    try {
      FThreads.emplace_back([&run] { run.Work(); });
    } catch (const std::system_error&) {
    }
  }

 private:
  std::vector<std::thread> FThreads;
};

}  // namespace

bool RunIndexed(std::size_t count, const TFleetOptions& options,
                const std::function<void(std::size_t)>& run,
                const std::function<void(std::size_t, bool)>& finished) {
  TIndexedRun indexedRun(count, options, run, finished);
  {
    TWorkers workers;
    const std::size_t jobs = std::max<std::size_t>(1, std::min(options.jobs, count));
    for (std::size_t i = 1; i < jobs; ++i) workers.Start(indexedRun);
    indexedRun.Work();
  }
  if (indexedRun.Error()) std::rethrow_exception(indexedRun.Error());
  return indexedRun.CancelSeen();
}

}  // namespace kvl::fleet_detail
