#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace kvl::cli {

inline constexpr std::size_t kDefaultPlanJobs = 16;
// Each job is a thread and a socket; the usual limit of 1,024 descriptors
// leaves room for the rest.
inline constexpr std::size_t kMaxJobs = 512;
// Probes at once: far more than a LAN's neighbour table holds is no use.
inline constexpr std::size_t kMaxProbeJobs = 16'384;
// A connect time-out shorter than a LAN's round trip under load finds nothing.
inline constexpr std::chrono::milliseconds kMinConnectTimeout{50};

// --jobs: a whole number from 1 to kMaxJobs. Returns the error, empty when
// the text was taken.
std::string ParseJobs(std::string_view text, std::size_t& jobs);
// --probe-jobs: a whole number from 1 to kMaxProbeJobs, likewise.
std::string ParseProbeJobs(std::string_view text, std::size_t& jobs);

}  // namespace kvl::cli
