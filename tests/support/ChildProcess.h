#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kvl::test {

// A variable to set for the child, or to remove when it has no value.
struct TEnvironmentChange {
  std::string name;
  std::optional<std::string> value;
};

struct TProcessResult {
  bool finished = false;  // false: still running at the time limit, then killed
  int exitCode = -1;      // when it exited
  int signal = 0;         // when a signal ended it
  std::string out;
  std::string err;
};

// A program run as a child process with its standard output and standard
// error captured apart and standard input empty. The destructor kills and
// reaps a child that still runs, so no test leaves one behind.
class TChildProcess {
 public:
  // Throws std::runtime_error when the program cannot be started.
  TChildProcess(const std::string& path, const std::vector<std::string>& args,
                const std::vector<TEnvironmentChange>& environment = {});
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Waits until standard output holds `text`; false when the limit passed or
  // the child closed its output first.
  bool WaitForOutput(std::string_view text, std::chrono::milliseconds limit);
  // The same for standard error, which arrives through a pipe of its own:
  // text written to it before the output may still be on its way.
  bool WaitForErrors(std::string_view text, std::chrono::milliseconds limit);
  std::string Output() const;
  std::string Errors() const;

  void Signal(int signal);
  // Waits for the end; a child still running at the limit is killed and the
  // result says it did not finish.
  TProcessResult Wait(std::chrono::milliseconds limit);

 private:
  bool WaitFor(const std::string& stream, std::string_view text, std::chrono::milliseconds limit);
  void ReadOutputs(int outFd, int errFd);
  void Reap(bool killFirst);

  pid_t FPid = -1;
  bool FReaped = false;
  bool FFinished = false;  // ended by itself, not killed here
  int FStatus = 0;
  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  std::string FOut;
  std::string FErr;
  bool FOutputsClosed = false;
  std::thread FReader;
};

// Runs the program to its end, or kills it at the limit.
TProcessResult RunProcess(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<TEnvironmentChange>& environment = {},
                          std::chrono::milliseconds limit = std::chrono::seconds(30));

// The path of a program of this project. The programs are built into the
// folder of the test binaries, so a build in any folder finds its own, and no
// build's path is compiled into the tests.
std::string ProgramPath(const std::string& name);

}  // namespace kvl::test
