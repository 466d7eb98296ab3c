#pragma once

#include <chrono>
#include <cstddef>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace kvl::cli {

inline constexpr std::size_t kDefaultScanJobs = 64;
inline constexpr std::size_t kDefaultPlanJobs = 16;
// Each job is a thread and a socket; the usual limit of 1,024 descriptors
// leaves room for the rest.
inline constexpr std::size_t kMaxJobs = 512;
// An empty address on a LAN would otherwise cost the full connect time-out on
// each port.
inline constexpr std::chrono::milliseconds kDefaultScanConnectTimeout{1'000};

// Adds --jobs bound to `jobs`: a whole number from 1 to kMaxJobs.
CLI::Option* AddJobsOption(CLI::App& app, std::size_t& jobs);

}  // namespace kvl::cli
