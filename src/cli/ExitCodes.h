#pragma once

namespace kvl::cli {

inline constexpr int kExitOk = 0;
// The device could not be read or written; its message went to standard error.
inline constexpr int kExitDeviceFailure = 1;
// Wrong usage or an address that is no host address; nothing was sent.
inline constexpr int kExitUsage = 2;

}  // namespace kvl::cli
