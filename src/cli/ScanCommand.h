#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "FleetArguments.h"
#include "KvlctlCommandLine.h"
#include "Subcommand.h"
#include "fleet/FleetScan.h"

namespace kvl::cli {

// `kvlctl scan`: probes every address of the targets, reads those that
// answer, many at once, and lists the units found with their settings records.
class TScanCommand : public TSubcommand {
 public:
  std::string Name() const override { return "scan"; }
  std::string Synopsis() const override;
  std::string Help() const override;
  void DefineOptions(CLI::App& app) override;
  TUsageError Validate() override;
  int Run(std::ostream& out, std::ostream& err) override;

 private:
  std::vector<std::string> FTargets;
  std::vector<std::string> FAddresses;
  bool FJson = false;
  bool FCsv = false;
  bool FAll = false;
  TScanOptions FScan;
};

}  // namespace kvl::cli
