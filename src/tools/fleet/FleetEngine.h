#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvl {

// How far a fleet run has come. Counts only grow during a run.
struct TFleetProgress {
  std::size_t done = 0;   // tasks finished
  std::size_t total = 0;  // addresses of the run
  std::size_t found = 0;  // finished tasks whose result counts as found
};

using TFleetProgressCallback = std::function<void(const TFleetProgress& progress)>;

struct TFleetOptions {
  // At most this many tasks at once (0 is taken as 1). Each running task is
  // one thread and, for an exchange, one socket.
  std::size_t jobs = 64;
  // When set and true, no further task starts. Running tasks are not
  // interrupted by the engine: give their exchanges the same flag
  // (TExchangeOptions::cancel), which aborts them within about a second.
  const std::atomic<bool>* cancel = nullptr;
};

enum class TFleetTaskEnd {
  NotRun,     // the run was cancelled before this address's turn
  Completed,  // finished before any cancel
  Cancelled,  // finished after the cancel: its result may have been cut short
};

template <typename TResult>
struct TFleetEntry {
  std::string address;
  TFleetTaskEnd end = TFleetTaskEnd::NotRun;
  std::optional<TResult> result;  // set unless NotRun
};

template <typename TResult>
struct TFleetOutcome {
  // One entry per address, in the order of the addresses given.
  std::vector<TFleetEntry<TResult>> entries;
  TFleetProgress progress;  // as reported last
  // The cancel cut the run short: some task did not run or finished after it.
  bool cancelled = false;
};

// What the caller hears during a run. Every callback is called from the
// thread that finished the task (the caller's own or a worker), one call at a
// time under the engine's lock, so callbacks need no locking of their own but
// must be short and must not start another run. For each finished task
// onResult comes first, then onProgress with counts that include it.
template <typename TResult>
struct TFleetHooks {
  // Decides "found"; when unset nothing counts as found.
  std::function<bool(const TResult& result)> isFound;
  // Each result as soon as its task finished; index is the address's position.
  std::function<void(std::size_t index, const TFleetEntry<TResult>& entry)> onResult;
  TFleetProgressCallback onProgress;
};

namespace fleet_detail {

// Calls run(i) for every i below count, at most jobs at once: the calling
// thread and up to jobs - 1 workers take the next index in turn until none is
// left or the cancel flag is set. finished(i, afterCancel) is called under the
// engine's lock after run(i) returned. The first exception of run or finished
// stops further tasks and is rethrown here once every worker ended. Returns
// true when the cancel kept a task from running or finished one after it.
bool RunIndexed(std::size_t count, const TFleetOptions& options,
                const std::function<void(std::size_t index)>& run,
                const std::function<void(std::size_t index, bool afterCancel)>& finished);

}  // namespace fleet_detail

// Runs task(address) for every address, at most options.jobs at once, and
// returns the results in the order of the addresses, whatever the order of
// completion. The task decides what one address means (a read, an apply) and
// is called from several threads at once: it must be safe for that. Returns
// once every started task has finished; with the cancel flag set that is
// within about a second when the tasks' exchanges share the flag.
template <typename TResult>
TFleetOutcome<TResult> RunFleet(const std::vector<std::string>& addresses,
                                const std::function<TResult(const std::string& address)>& task,
                                const TFleetOptions& options = {},
                                const TFleetHooks<TResult>& hooks = {}) {
  TFleetOutcome<TResult> outcome;
  outcome.entries.resize(addresses.size());
  for (std::size_t i = 0; i < addresses.size(); ++i) outcome.entries[i].address = addresses[i];
  outcome.progress.total = addresses.size();

  // Each task writes only its own slot; the slot is read under the lock.
  std::vector<std::optional<TResult>> results(addresses.size());
  outcome.cancelled = fleet_detail::RunIndexed(
      addresses.size(), options, [&](std::size_t i) { results[i].emplace(task(addresses[i])); },
      [&](std::size_t i, bool afterCancel) {
        TFleetEntry<TResult>& entry = outcome.entries[i];
        entry.end = afterCancel ? TFleetTaskEnd::Cancelled : TFleetTaskEnd::Completed;
        entry.result = std::move(results[i]);
        ++outcome.progress.done;
        if (hooks.isFound && hooks.isFound(*entry.result)) ++outcome.progress.found;
        if (hooks.onResult) hooks.onResult(i, entry);
        if (hooks.onProgress) hooks.onProgress(outcome.progress);
      });
  return outcome;
}

}  // namespace kvl
