#include "NewPasswordInput.h"

#include <termios.h>
#include <unistd.h>

#include "credentials/PasswordFile.h"

namespace kvl::cli {

namespace {

// Turns the terminal's echo off while it lives, and back on on every path.
class TEchoOff {
 public:
  explicit TEchoOff(int fd) : FFd(fd) {
    if (::tcgetattr(FFd, &FSaved) != 0) return;
    termios quiet = FSaved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    FActive = ::tcsetattr(FFd, TCSAFLUSH, &quiet) == 0;
  }
  ~TEchoOff() {
    if (FActive) ::tcsetattr(FFd, TCSAFLUSH, &FSaved);
  }
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;

 private:
  int FFd;
  termios FSaved{};
  bool FActive = false;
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
