/*
 * Handles the journal options of a command: Define registers them, Validate rejects contradictions
 * and fixes the path, and only then do Path and OpenForChanges have a file to work with.
 */
#include "JournalArguments.h"

#include <CLI/CLI.hpp>

#include "common/TextEscape.h"

namespace kvl::cli {

void TJournalArguments::Define(CLI::App& app) {
  FFile = app.add_option("--journal", FGiven)
              ->type_name("a FILE")
              ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  AddFlagOption(app, "--no-journal", FDisabled);
}

TUsageError TJournalArguments::Validate() {
  // Counting occurrences separates "--journal ''", an error, from no --journal, which falls back
  // to the default path.
  const bool given = FFile->count() > 0;
  if (FDisabled && given) return {"--journal and --no-journal do not go together"};
  if (given && FGiven.empty()) return {"--journal needs a FILE"};
  FPath = given ? FGiven : DefaultJournalPath();
  return {};
}

// Null has two meanings, and `failed` tells them apart: false with --no-journal, where posting
// goes on unrecorded, true when the journal could not be opened, where the caller must post
// nothing. The reason has then been written to `err`.
std::unique_ptr<TChangeJournal> TJournalArguments::OpenForChanges(std::ostream& err,
                                                                  bool& failed) const {
  failed = false;
  if (FDisabled) return nullptr;
  std::string error;
  std::unique_ptr<TChangeJournal> journal =
      TChangeJournal::Open(FPath, TJournalAccess::Write, error);
  if (!journal) {
    failed = true;
    err << "kvlctl: " << EscapeText(error)
        << "\nkvlctl: nothing was posted; --no-journal applies without a journal\n";
  }
  return journal;
}

std::string JournalOptionsHelp(bool writes) {
  return std::string(
             "  --journal FILE      the journal of changes (default: KVL_JOURNAL, else\n"
             "                      $XDG_STATE_HOME/kvl-configurator/journal.sqlite3)\n") +
         (writes
              ? "  --no-journal        post without recording the change; without it a\n"
                "                      journal that cannot be written stops every post (exit 1)\n"
              : "  --no-journal        refused: this command works from the journal\n");
}

}  // namespace kvl::cli
