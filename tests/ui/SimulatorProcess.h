#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvl::test {

// kvl-device-sim running as a child process. The constructor starts it and
// waits, for a bounded time, until it reports that it listens; the destructor
// stops it with SIGTERM (SIGKILL if it does not end in time) and reaps it.
class TSimulatorProcess {
 public:
  explicit TSimulatorProcess(const std::vector<std::string>& arguments);
  ~TSimulatorProcess();
  TSimulatorProcess(const TSimulatorProcess&) = delete;
  TSimulatorProcess& operator=(const TSimulatorProcess&) = delete;

  // True once the simulator printed its "listening" line.
  bool Ready() const;
  // Everything the simulator wrote to its standard output so far.
  std::string Output() const;

 private:
  void ReadOutput();

  pid_t FPid = -1;
  int FOutput = -1;
  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  std::string FText;
  bool FReady = false;
  bool FEnded = false;
  std::thread FReader;
};

}  // namespace kvl::test
