#pragma once

#include <cstddef>

namespace kvl {

// Descriptors one read or apply holds while it runs: its socket and the
// wake-up pair of the HTTP library's event loop.
inline constexpr std::size_t kDescriptorsPerExchange = 3;
// Descriptors one probed address holds: a socket per device port.
inline constexpr std::size_t kDescriptorsPerProbe = 2;

// Makes room for `wanted` more descriptors than the process has open now:
// raises the soft RLIMIT_NOFILE as far as that needs, at most to the hard
// limit. Returns how many more it may open, which is less than `wanted` when
// the hard limit is lower. A few are kept back for files and the program's
// own use.
std::size_t ReserveDescriptors(std::size_t wanted);

}  // namespace kvl
