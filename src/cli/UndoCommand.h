#pragma once

#include <string>
#include <vector>

#include "DeviceArguments.h"
#include "JournalArguments.h"
#include "KvlctlCommandLine.h"
#include "PlanRun.h"
#include "Subcommand.h"
#include "journal/ChangeJournal.h"

namespace CLI {
class Option;
}

namespace kvl::cli {

// `kvlctl undo`: puts back the record a unit held before journaled changes,
// as an apply of those records at the units' addresses after the changes.
class TUndoCommand : public TSubcommand {
 public:
  std::string Name() const override { return "undo"; }
  std::string Synopsis() const override;
  std::string Help() const override;
  void DefineOptions(CLI::App& app) override;
  TUsageError Validate() override;
  int Run(std::ostream& out, std::ostream& err) override;

 private:
  std::vector<std::string> FIds;
  std::vector<std::int64_t> FIdValues;
  // Valid while the command line is parsed only: Run sees FBatchGiven.
  CLI::Option* FBatch = nullptr;
  std::string FBatchText;
  bool FBatchGiven = false;
  bool FNoVerify = false;
  TDeviceArguments FArgs;
  TDeviceArgumentsBinding FBinding;
  TJournalArguments FJournal;
  TPlanRunOptions FRun;
};

}  // namespace kvl::cli
