/*
 * Starts a program with fork and execve and gathers its two output streams on a reader thread
 * while the caller waits, signals or collects the exit status. The constructor hands the read ends
 * of both pipes to that thread, which appends to FOut and FErr under FMutex and wakes waiters
 * through FChanged. Wait and the destructor reap the child first and join the reader afterwards,
 * so the result is copied once reading has ended. FReaped guards the process id: once it is set,
 * no further signal or waitpid uses it.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace kvl::test {

namespace {

std::vector<std::string> ChangedEnvironment(const std::vector<TEnvironmentChange>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  for (const TEnvironmentChange& change : changes) {
    // The "=" keeps longer names apart: a change to PATH removes "PATH=/bin" but leaves "PATHS=x".
    const std::string prefix = change.name + "=";
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }),
                  entries.end());
    if (change.value) entries.push_back(prefix + *change.value);
  }
  return entries;
}

// The pointers lead into the strings' own buffers, so `texts` must outlive the result and stay
// unmodified. The closing null is how execve finds the end of the array.
std::vector<char*> PointerArray(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

TChildProcess::TChildProcess(const std::string& path, const std::vector<std::string>& args,
                             const std::vector<TEnvironmentChange>& environment) {
  std::vector<std::string> argvTexts{path};
  argvTexts.insert(argvTexts.end(), args.begin(), args.end());
  std::vector<std::string> envTexts = ChangedEnvironment(environment);
  // Everything the child needs is built before fork: it may only exec.
  std::vector<char*> argv = PointerArray(argvTexts);
  std::vector<char*> envp = PointerArray(envTexts);

  int outPipe[2];
  int errPipe[2];
  // Close-on-exec drops the original descriptors in the started program, while the copies made by
  // dup2 lack the flag and stay open.
  if (pipe2(outPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe: " + std::string(strerror(errno)));
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    throw std::runtime_error("pipe: " + std::string(strerror(errno)));
  }
  FPid = fork();
  if (FPid == 0) {
    const int nullFd = open("/dev/null", O_RDONLY);
    if (nullFd < 0 || dup2(nullFd, STDIN_FILENO) < 0 || dup2(outPipe[1], STDOUT_FILENO) < 0 ||
        dup2(errPipe[1], STDERR_FILENO) < 0) {
      // _exit skips the exit handlers and stdio buffers copied from the parent. 126 marks failed
      // redirection, 127 below a failed execve.
      _exit(126);
    }
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held a write end, the reader would never see end of file and joining it would
  // hang.
  close(outPipe[1]);
  close(errPipe[1]);
  if (FPid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    throw std::runtime_error("fork: " + std::string(strerror(errno)));
  }
  FReader = std::thread(&TChildProcess::ReadOutputs, this, outPipe[0], errPipe[0]);
}

TChildProcess::~TChildProcess() {
  Reap(true);
}

void TChildProcess::ReadOutputs(int outFd, int errFd) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    // Both pipes are watched at once, so a child filling one of them isn't blocked while the other
    // is silent.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (pollfd& fd : fds) {
      if (fd.fd < 0 || fd.revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fd.fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        close(fd.fd);
        // poll ignores negative descriptors, so the closed stream drops out while the other goes
        // on.
        fd.fd = -1;
        --open;
        continue;
      }
      std::lock_guard<std::mutex> lock(FMutex);
      (fd.fd == outFd ? FOut : FErr).append(buffer, static_cast<std::size_t>(got));
      FChanged.notify_all();
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  std::lock_guard<std::mutex> lock(FMutex);
  // Releases waiters whose text can no longer arrive.
  FOutputsClosed = true;
  FChanged.notify_all();
}

bool TChildProcess::WaitFor(const std::string& stream, std::string_view text,
                            std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(FMutex);
  // The wait also ends when the outputs close, hence the second search. It covers everything
  // gathered so far, so text split between two reads is found.
  return FChanged.wait_for(lock, limit, [&] {
    return stream.find(text) != std::string::npos || FOutputsClosed;
  }) && stream.find(text) != std::string::npos;
}

bool TChildProcess::WaitForOutput(std::string_view text, std::chrono::milliseconds limit) {
  return WaitFor(FOut, text, limit);
}

bool TChildProcess::WaitForErrors(std::string_view text, std::chrono::milliseconds limit) {
  return WaitFor(FErr, text, limit);
}

std::string TChildProcess::Output() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FOut;
}

std::string TChildProcess::Errors() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FErr;
}

void TChildProcess::Signal(int signal) {
  // After reaping, the system may give the same id to another process.
  if (!FReaped) kill(FPid, signal);
}

// FFinished stays false here, which is how Wait reports a killed child.
void TChildProcess::Reap(bool killFirst) {
  if (FReaped) return;
  if (killFirst) kill(FPid, SIGKILL);
  while (waitpid(FPid, &FStatus, 0) < 0 && errno == EINTR) {
  }
  FReaped = true;
  if (FReader.joinable()) FReader.join();
}

TProcessResult TChildProcess::Wait(std::chrono::milliseconds limit) {
  TProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (!FReaped) {
    while (true) {
      // Checked before the deadline, so even a zero limit collects a child that has already ended.
      const pid_t done = waitpid(FPid, &FStatus, WNOHANG);
      if (done == FPid) {
        FReaped = true;
        FFinished = true;
        if (FReader.joinable()) FReader.join();
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        Reap(true);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  result.finished = FFinished;
  if (result.finished) {
    if (WIFEXITED(FStatus)) result.exitCode = WEXITSTATUS(FStatus);
    if (WIFSIGNALED(FStatus)) result.signal = WTERMSIG(FStatus);
  }
  result.out = Output();
  result.err = Errors();
  return result;
}

TProcessResult RunProcess(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<TEnvironmentChange>& environment,
                          std::chrono::milliseconds limit) {
  TChildProcess child(path, args, environment);
  return child.Wait(limit);
}

std::string ProgramPath(const std::string& name) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

}  // namespace kvl::test
