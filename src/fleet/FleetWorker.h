#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace kvl {

// One run of fleet work (a search, an apply) on a thread of its own, so that
// the window keeps answering. The work reports to the window by posting
// queued calls; the destructor asks it to stop and waits for its end.
class TFleetWorker {
 public:
  TFleetWorker() = default;
  ~TFleetWorker();
  TFleetWorker(const TFleetWorker&) = delete;
  TFleetWorker& operator=(const TFleetWorker&) = delete;

  // Starts `work` with the cancel flag of this run; a previous run must have
  // ended (see Finish).
  void Start(std::function<void(const std::atomic<bool>& cancel)> work);
  // Asks the running work to stop; it ends within about a second.
  void Stop();
  // Waits for the end of the run; called once the work said it is done.
  void Finish();
  bool Running() const { return FThread.joinable(); }

 private:
  std::atomic<bool> FCancel{false};
  std::thread FThread;
};

}  // namespace kvl
