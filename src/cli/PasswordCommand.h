#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "FleetArguments.h"
#include "JournalArguments.h"
#include "Subcommand.h"

namespace kvl::cli {

// `kvlctl password`: changes the password of every unit found at the targets
// to one read from standard input, keeping the password file such that every
// unit always has a password that works in it (see ChangeUnitPassword). Each
// post is journaled as a password change, without the password.
class TPasswordCommand : public TSubcommand {
 public:
  std::string Name() const override { return "password"; }
  std::string Synopsis() const override;
  std::string Help() const override;
  void DefineOptions(CLI::App& app) override;
  TUsageError Validate() override;
  int Run(std::ostream& out, std::ostream& err) override;

 private:
  std::vector<std::string> FTargets;
  std::vector<std::string> FAddresses;
  std::size_t FJobs = kDefaultPlanJobs;
  bool FJson = false;
  TJournalArguments FJournal;
};

}  // namespace kvl::cli
