#include "InterruptFlag.h"

namespace kvl::cli {

namespace {

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set in a signal handler");

extern "C" void OnInterrupt(int) {
  gInterrupted.store(true);
}

}  // namespace

TInterruptFlag::TInterruptFlag() {
  gInterrupted.store(false);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait in progress ends early and looks at the flag.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, &FPrevious);
}

TInterruptFlag::~TInterruptFlag() {
  sigaction(SIGINT, &FPrevious, nullptr);
}

const std::atomic<bool>& TInterruptFlag::Flag() const {
  return gInterrupted;
}

}  // namespace kvl::cli
