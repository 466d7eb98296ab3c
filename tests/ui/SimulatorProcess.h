#pragma once

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace kvl::test {

// kvl-device-sim running as a child process. The constructor starts it and
// waits, for a bounded time, until it reports that it listens; the destructor
// stops it with SIGTERM (killing it if it does not end in time).
class TSimulatorProcess {
 public:
  explicit TSimulatorProcess(const std::vector<std::string>& arguments)
      : FProcess(ProgramPath("kvl-device-sim"), arguments),
        FReady(FProcess.WaitForOutput("listening", std::chrono::seconds(10))) {}
  ~TSimulatorProcess() {
    FProcess.Signal(SIGTERM);
    FProcess.Wait(std::chrono::seconds(5));
  }
  TSimulatorProcess(const TSimulatorProcess&) = delete;
  TSimulatorProcess& operator=(const TSimulatorProcess&) = delete;

  // True once the simulator printed its "listening" line.
  bool Ready() const { return FReady; }
  // Everything the simulator wrote to its standard output so far.
  std::string Output() const { return FProcess.Output(); }

 private:
  TChildProcess FProcess;
  bool FReady;
};

}  // namespace kvl::test
