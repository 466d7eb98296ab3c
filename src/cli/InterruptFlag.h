#pragma once

#include <atomic>
#include <csignal>

namespace kvl::cli {

// Ctrl+C as a flag for a fleet run: while an object lives, SIGINT only sets
// the flag (the handler does nothing else, so it is safe in any thread), and
// the engine and the exchanges stop at their next look at it. The previous
// handling comes back when the object ends.
class TInterruptFlag {
 public:
  TInterruptFlag();
  ~TInterruptFlag();
  TInterruptFlag(const TInterruptFlag&) = delete;
  TInterruptFlag& operator=(const TInterruptFlag&) = delete;

  const std::atomic<bool>& Flag() const;
  bool Raised() const { return Flag().load(); }

 private:
  struct sigaction FPrevious {};
};

// The exit status of a command stopped by Ctrl+C.
inline constexpr int kExitInterrupted = 130;

}  // namespace kvl::cli
