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

// Why the change cannot be undone now, or "" when it can: a change whose
// outcome is unknown or that failed, one already undone, or one after which
// another change (not itself undone, nor an undo of a change after it)
// touched the same unit.
std::string UndoRefusal(TChangeJournal& journal, const TJournalEntry& entry, std::string& error);

}  // namespace kvl::cli
