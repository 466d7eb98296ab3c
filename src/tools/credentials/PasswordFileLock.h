#pragma once

#include <chrono>
#include <string>

#include "common/UniqueFd.h"

namespace kvl {

// How long a rewrite of the password file waits for another program's: each
// holds the lock for one read, write, sync and rename of at most 1 MiB, well
// under a second even on a slow disk, so ten seconds mean something is stuck.
inline constexpr std::chrono::milliseconds kPasswordLockWait{10'000};

// The file beside a password file that its lock is taken on: "PATH.lock".
std::string PasswordLockPath(const std::string& passwordPath);

// The advisory lock (flock) that every program rewriting a password file
// holds around each read-modify-rename, so that two of them at once never
// write a text that lacks the other's entries. Taken on PasswordLockPath,
// created with mode 600 when missing and never removed: a removed lock file
// would let two programs lock two different files. Released when the object
// ends. The lock is per open file, so two threads or two editors of one
// process exclude each other as two processes do.
class TPasswordFileLock {
 public:
  enum class TState {
    Held,
    Busy,    // another holder kept it for the whole wait
    Failed,  // the lock file cannot be opened or locked; see Errno()
  };

  // Waits at most `wait` for the lock, looking again at growing intervals.
  TPasswordFileLock(const std::string& passwordPath, std::chrono::milliseconds wait);

  TState State() const { return FState; }
  int Errno() const { return FErrno; }

 private:
  TUniqueFd FFd;
  TState FState = TState::Failed;
  int FErrno = 0;
};

}  // namespace kvl
