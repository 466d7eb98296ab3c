#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "FleetArguments.h"
#include "KvlctlCommandLine.h"
#include "Subcommand.h"
#include "exchange/HttpExchange.h"

namespace kvl::cli {

// `kvlctl check`: reads the units of the targets as scan does, or takes a
// scan file, and checks the site as a whole: streams without a sender or a
// receiver, shared groups and addresses, gateways and masks.
class TCheckCommand : public TSubcommand {
 public:
  std::string Name() const override { return "check"; }
  std::string Synopsis() const override;
  std::string Help() const override;
  void DefineOptions(CLI::App& app) override;
  TUsageError Validate() override;
  int Run(std::ostream& out, std::ostream& err) override;

 private:
  std::vector<std::string> FTargets;
  std::vector<std::string> FAddresses;
  std::string FFrom;
  std::string FMap;
  bool FJson = false;
};

// The exit status of a check that found errors.
inline constexpr int kExitSiteErrors = 3;

}  // namespace kvl::cli
