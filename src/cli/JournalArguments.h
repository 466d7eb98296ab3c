#pragma once

#include <optional>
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

  // For a command about to post: the journal's path, none when --no-journal.
  std::optional<std::string> ForChanges() const;

 private:
  CLI::Option* FFile = nullptr;
  std::string FGiven;
  bool FDisabled = false;
  std::string FPath;
};

// What a command that posts says when its journal cannot be used; it then
// posts nothing (exit 1).
void WriteJournalUnusable(std::ostream& err, const std::string& error);

// The help lines of --journal and --no-journal.
std::string JournalOptionsHelp(bool writes);

}  // namespace kvl::cli
