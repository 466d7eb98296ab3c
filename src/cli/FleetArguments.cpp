/*
 * Adds the two job-count options through AddCountOption, both starting at 1 and each with its own
 * upper limit.
 */
#include "FleetArguments.h"

#include "KvlctlCommandLine.h"

namespace kvl::cli {

CLI::Option* AddJobsOption(CLI::App& app, std::size_t& jobs) {
  return AddCountOption(app, "--jobs", 1, kMaxJobs, jobs);
}

CLI::Option* AddProbeJobsOption(CLI::App& app, std::size_t& jobs) {
  return AddCountOption(app, "--probe-jobs", 1, kMaxProbeJobs, jobs);
}

}  // namespace kvl::cli
