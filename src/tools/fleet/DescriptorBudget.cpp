#include "DescriptorBudget.h"

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kvl {

namespace {

// Kept back for standard streams, files, the probe's event loop and libraries.
constexpr std::size_t kReserved = 24;

std::size_t OpenDescriptors() {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  // Without /proc, the standard streams and a few more.
  return error || count == 0 ? 8 : count;
}

}  // namespace

std::size_t ReserveDescriptors(std::size_t wanted) {
  const std::size_t open = OpenDescriptors() + kReserved;
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return wanted;
  const rlim_t needed = static_cast<rlim_t>(open + wanted);
  if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < needed) {
    rlimit raised = files;
    raised.rlim_cur = files.rlim_max == RLIM_INFINITY ? needed : std::min(needed, files.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
  }
  if (files.rlim_cur == RLIM_INFINITY) return wanted;
  const std::size_t limit = static_cast<std::size_t>(files.rlim_cur);
  return limit > open ? std::min(wanted, limit - open) : 0;
}

}  // namespace kvl
