#pragma once

namespace kvl::cli {

inline constexpr int kExitOk = 0;
// The device could not be read or written, or the output could not be
// written; the reason went to standard error.
inline constexpr int kExitDeviceFailure = 1;
// Wrong usage or an address that is no host address; nothing was sent.
inline constexpr int kExitUsage = 2;
// The settings were posted, but the unit did not show them back.
inline constexpr int kExitNotVerified = 3;

}  // namespace kvl::cli
