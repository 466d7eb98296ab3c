#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "KvlctlCommandLine.h"
#include "Subcommand.h"
#include "journal/ChangeJournal.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace kvl::cli {

// --journal FILE and --no-journal, options of every command that writes or
// reads the journal of changes.
class TJournalArguments {
 public:
  void Define(CLI::App& app);
  TUsageError Validate();
  bool Disabled() const { return FDisabled; }
  // The file given, else KVL_JOURNAL, else the default under XDG_STATE_HOME.
  const std::string& Path() const { return FPath; }

  // For a command about to post: the journal, or nothing when --no-journal.
  // When it cannot be used the reason goes to `err` and `failed` is set: the
  // command must then post nothing (exit 1).
  std::unique_ptr<TChangeJournal> OpenForChanges(std::ostream& err, bool& failed) const;

 private:
  CLI::Option* FFile = nullptr;
  std::string FGiven;
  bool FDisabled = false;
  std::string FPath;
};

// The help lines of --journal and --no-journal.
std::string JournalOptionsHelp(bool writes);

}  // namespace kvl::cli
