#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "JournalArguments.h"
#include "KvlctlCommandLine.h"
#include "Subcommand.h"
#include "journal/ChangeJournal.h"

namespace CLI {
class Option;
}

namespace kvl::cli {

// `kvlctl history`: the changes the journal holds, newest first.
class THistoryCommand : public TSubcommand {
 public:
  std::string Name() const override { return "history"; }
  std::string Synopsis() const override;
  std::string Help() const override;
  void DefineOptions(CLI::App& app) override;
  TUsageError Validate() override;
  int Run(std::ostream& out, std::ostream& err) override;

 private:
  std::vector<std::string> FDevices;
  CLI::Option* FBatch = nullptr;
  CLI::Option* FSince = nullptr;
  std::string FBatchText;
  std::string FSinceText;
  std::size_t FLimit = 0;
  bool FJson = false;
  TJournalArguments FJournal;
  TJournalQuery FQuery;
};

// One journal entry as history --json writes it.
nlohmann::ordered_json JournalEntryJson(const TJournalEntry& entry);

// "pending" is shown as "outcome unknown".
std::string ShownStatus(const std::string& status);

}  // namespace kvl::cli
