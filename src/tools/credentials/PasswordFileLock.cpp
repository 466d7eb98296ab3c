#include "PasswordFileLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace kvl {

namespace {

// The first look again comes soon, since a rewrite is short; the looks grow
// apart to a tenth of a second so that a long wait costs nothing.
constexpr std::chrono::milliseconds kFirstLookAgain{2};
constexpr std::chrono::milliseconds kLastLookAgain{100};

}  // namespace

std::string PasswordLockPath(const std::string& passwordPath) {
  return passwordPath + ".lock";
}

TPasswordFileLock::TPasswordFileLock(const std::string& passwordPath,
                                     std::chrono::milliseconds wait) {
  // O_NOFOLLOW: a link put in its place cannot make the lock create a file
  // elsewhere. O_RDWR: over NFS, flock is a lock on a byte range, which
  // needs a file open for writing.
  FFd = TUniqueFd(::open(PasswordLockPath(passwordPath).c_str(),
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
  if (!FFd.Valid()) {
    FErrno = errno;
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::chrono::milliseconds pause = kFirstLookAgain;
  while (::flock(FFd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      FErrno = errno;
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      FState = TState::Busy;
      return;
    }
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, kLastLookAgain);
  }
  FState = TState::Held;
}

}  // namespace kvl
