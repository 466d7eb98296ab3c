/*
 * Runs the device simulator as a child process and follows its standard output through a pipe. The
 * constructor forks, starts a reader thread and blocks until the output says "listening", the
 * output ends or the time is up. The thread and the callers share the text and two flags, guarded
 * by FMutex and announced through FChanged. The destructor stops the child first, because the
 * reader thread ends only when the pipe closes.
 */
#include "SimulatorProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace kvl::test {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(5);

// Polls every 10 ms, as waitpid has no timeout of its own. True means that the child has been
// reaped, so its pid must not be used again.
bool WaitForExit(pid_t pid, std::chrono::steady_clock::duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

TSimulatorProcess::TSimulatorProcess(const std::vector<std::string>& arguments) {
  int pipeFds[2];
  // Both ends close on exec, but the copy that dup2 makes on standard output does not carry the
  // flag and stays open.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    return;
  }
  std::vector<std::string> command = {KVL_DEVICE_SIM_PATH};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : command) {
    // These pointers lead into the strings of `command`, which must stay unchanged until execv.
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  FPid = fork();
  if (FPid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    execv(argv[0], argv.data());
    // Reached only if execv fails; _exit skips the exit handlers and buffers copied from the test
    // process.
    _exit(127);
  }
  // If the parent kept this end open, the reader would never see the end of the output and the
  // join would hang.
  close(pipeFds[1]);
  if (FPid < 0) {
    close(pipeFds[0]);
    return;
  }
  FOutput = pipeFds[0];
  FReader = std::thread([this] { ReadOutput(); });

  std::unique_lock lock(FMutex);
  // FEnded cuts the wait short when the simulator exits early.
  FChanged.wait_for(lock, kStartTimeout, [this] { return FReady || FEnded; });
}

TSimulatorProcess::~TSimulatorProcess() {
  // The test matters after a failed fork: kill with -1 would signal every process it may reach.
  if (FPid > 0) {
    kill(FPid, SIGTERM);
    if (!WaitForExit(FPid, kStopTimeout)) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
  }
  // The child is gone, so its end of the pipe is closed and the reader ends.
  if (FReader.joinable()) {
    FReader.join();
  }
  if (FOutput >= 0) {
    close(FOutput);
  }
}

bool TSimulatorProcess::Ready() const {
  std::lock_guard lock(FMutex);
  return FReady;
}

std::string TSimulatorProcess::Output() const {
  std::lock_guard lock(FMutex);
  return FText;
}

void TSimulatorProcess::ReadOutput() {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(FOutput, buffer, sizeof buffer);
    if (got <= 0) {
      break;
    }
    std::lock_guard lock(FMutex);
    FText.append(buffer, static_cast<std::size_t>(got));
    // Searches the whole text, since the word may be split over two reads.
    if (FText.find("listening") != std::string::npos) {
      FReady = true;
    }
    FChanged.notify_all();
  }
  std::lock_guard lock(FMutex);
  FEnded = true;
  FChanged.notify_all();
}

}  // namespace kvl::test
