#include "NewPasswordInput.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <iterator>

#include "credentials/PasswordFile.h"

namespace kvl::cli {

namespace {

// The terminal settings a signal handler puts back; set while a TEchoOff
// lives (one at a time: there is one prompt).
int gTerminalFd = -1;
termios gTerminalSaved{};

// The signals that end a program at a prompt: from the keyboard (Ctrl+C,
// Ctrl+\\), from kill, and from a closed terminal.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// Puts the echo back, ends the prompt's line and lets the signal end the
// program as it would have: an interrupted prompt must not leave a terminal
// that shows nothing typed. Only async-signal-safe calls.
extern "C" void RestoreEchoAndEnd(int signal) {
  ::tcsetattr(gTerminalFd, TCSANOW, &gTerminalSaved);
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, "\n", 1);
  struct sigaction ending {};
  ending.sa_handler = SIG_DFL;
  sigemptyset(&ending.sa_mask);
  ::sigaction(signal, &ending, nullptr);
  ::raise(signal);
}

// Turns the terminal's echo off while it lives, and back on on every path,
// a signal that ends the program included.
class TEchoOff {
 public:
  explicit TEchoOff(int fd) : FFd(fd) {
    if (::tcgetattr(FFd, &FSaved) != 0) return;
    gTerminalFd = FFd;
    gTerminalSaved = FSaved;
    struct sigaction restore {};
    restore.sa_handler = RestoreEchoAndEnd;
    sigemptyset(&restore.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      // A signal ignored (nohup) stays ignored.
      ::sigaction(kEndingSignals[i], nullptr, &FPrevious[i]);
      if (FPrevious[i].sa_handler != SIG_IGN) ::sigaction(kEndingSignals[i], &restore, nullptr);
    }
    termios quiet = FSaved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    FActive = ::tcsetattr(FFd, TCSAFLUSH, &quiet) == 0;
    FHandled = true;
  }
  ~TEchoOff() {
    if (FActive) ::tcsetattr(FFd, TCSAFLUSH, &FSaved);
    if (!FHandled) return;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], &FPrevious[i], nullptr);
    }
  }
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;

 private:
  int FFd;
  termios FSaved{};
  struct sigaction FPrevious[std::size(kEndingSignals)]{};
  bool FActive = false;
  bool FHandled = false;
};

// One line of at most kMaxNewPasswordBytes (more is read but refused), or
// nothing at the end of the input.
std::optional<std::string> ReadLine(std::FILE* in, bool& tooLong) {
  std::string line;
  int c = 0;
  bool any = false;
  while ((c = std::fgetc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() <= kMaxNewPasswordBytes) line += static_cast<char>(c);
  }
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  tooLong = line.size() > kMaxNewPasswordBytes;
  return line;
}

}  // namespace

std::optional<std::string> ReadNewPassword(std::FILE* in, std::ostream& err) {
  const int fd = ::fileno(in);
  const bool terminal = fd >= 0 && ::isatty(fd) == 1;
  bool tooLong = false;
  std::optional<std::string> password;
  if (terminal) {
    const TEchoOff echoOff(fd);
    err << "New password: " << std::flush;
    password = ReadLine(in, tooLong);
    err << "\nThe same again: " << std::flush;
    bool againTooLong = false;
    const std::optional<std::string> again = ReadLine(in, againTooLong);
    err << "\n";
    if (password && again != password) {
      err << "kvlctl: the two passwords differ; nothing was changed\n";
      return std::nullopt;
    }
  } else {
    password = ReadLine(in, tooLong);
  }
  if (!password) {
    err << "kvlctl: no new password on standard input; nothing was changed\n";
    return std::nullopt;
  }
  if (tooLong) {
    err << "kvlctl: the new password is longer than " << kMaxNewPasswordBytes
        << " bytes; nothing was changed\n";
    return std::nullopt;
  }
  if (const std::string problem = PasswordEntryProblem(*password); !problem.empty()) {
    err << "kvlctl: " << problem << "; nothing was changed\n";
    return std::nullopt;
  }
  return password;
}

}  // namespace kvl::cli
