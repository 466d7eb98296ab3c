#pragma once

#include <chrono>
#include <cstddef>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace kvl::cli {

inline constexpr std::size_t kDefaultPlanJobs = 16;
// Each job is a thread and a socket; the usual limit of 1,024 descriptors
// leaves room for the rest.
inline constexpr std::size_t kMaxJobs = 512;
// Probes at once: far more than a LAN's neighbour table holds is no use.
inline constexpr std::size_t kMaxProbeJobs = 16'384;
// A connect time-out shorter than a LAN's round trip under load finds nothing.
inline constexpr std::chrono::milliseconds kMinConnectTimeout{50};

// Adds --jobs bound to `jobs`: a whole number from 1 to kMaxJobs.
CLI::Option* AddJobsOption(CLI::App& app, std::size_t& jobs);
// Adds --probe-jobs bound to `jobs`: a whole number from 1 to kMaxProbeJobs.
CLI::Option* AddProbeJobsOption(CLI::App& app, std::size_t& jobs);

}  // namespace kvl::cli
