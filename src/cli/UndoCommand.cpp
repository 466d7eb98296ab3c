/*
 * Turns the arguments of an undo into options and a request for the plan runner, which does the
 * work on the units. The parser fills the members bound in DefineOptions, Validate then checks how
 * they go together and derives the rest of FRun, and Run reads only those results, so the three
 * are called in that order. FRun is the state they share: some options write into it directly, the
 * others reach it through Validate. Passwords are not kept in it, as Run adds them to a copy.
 */
#include "UndoCommand.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <set>

#include "ApplyCommand.h"
#include "ExitCodes.h"
#include "FleetArguments.h"
#include "HistoryCommand.h"
#include "common/TextChars.h"
#include "common/TextEscape.h"

namespace kvl::cli {

// The caller puts the command name before the first line only, so the continuation lines carry
// their own indentation.
std::string TUndoCommand::Synopsis() const {
  return "undo ID... | --batch ID [--dry-run] [--force] [--json] [--jobs N]\n"
         "             [--no-verify] [--verify-wait SECONDS] [--timeout SECONDS]\n"
         "             [--max-time SECONDS] [--journal FILE]";
}

// The upper limit of --jobs is taken from kMaxJobs, while the default of 16 is plain text and has
// to be kept equal to kDefaultPlanJobs by hand.
std::string TUndoCommand::Help() const {
  return "  undo ID...          put back the record each journaled change found on its\n"
         "                      unit, as apply does (changes shown, journaled, verified),\n"
         "                      at the unit's address after that change. Refused (exit 2,\n"
         "                      nothing posted) when a later change, not itself undone,\n"
         "                      touched the same unit (undo it first), when the change\n"
         "                      failed, is undone already or its outcome is unknown, and\n"
         "                      by the address guards of apply. Every unit is read first\n"
         "                      and the undo refused the same way when one does not hold\n"
         "                      what its change left in the fields it changed (a change\n"
         "                      outside the journal), or in any field when the change or\n"
         "                      its undo moves the unit (another unit may have taken the\n"
         "                      address); the message names those fields and what the\n"
         "                      unit holds now. --force goes on. A password change is\n"
         "                      never undone: the journal keeps no password\n"
         "  --batch ID          undo every change of a plan or bulk change\n"
         "  --dry-run           as for apply --plan: every line that would be posted\n"
         "  --force             go on past a unit changed since, a later change and the\n"
         "                      address guards\n"
         "  --jobs N            undo at most N units at once: 1 to " +
         std::to_string(kMaxJobs) +
         " (default 16)\n"
         "  --no-verify         do not read the units back\n"
         "  --verify-wait SECONDS\n"
         "                      as for apply\n" +
         DeviceOptionsHelp("print the JSON array of apply --plan --json") +
         JournalOptionsHelp(false);
}

void TUndoCommand::DefineOptions(CLI::App& app) {
  app.add_option("ID", FIds);
  // A repeated --batch is no error: of "--batch 5 --batch 7" the 7 counts.
  FBatch = app.add_option("--batch", FBatchText)
               ->type_name("an ID")
               ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  AddFlagOption(app, "--dry-run", FRun.apply.dryRun);
  AddFlagOption(app, "--force", FRun.apply.force);
  AddFlagOption(app, "--no-verify", FNoVerify);
  // Set before the option is registered, so that the wait has a value when --verify-wait is not
  // given; the jobs default below is set the same way.
  FRun.apply.verifyWait = kDefaultVerifyWait;
  AddSecondsOption(app, "--verify-wait", std::chrono::milliseconds(0), kMaxVerifyWait, "60",
                   FRun.apply.verifyWait);
  FRun.jobs = kDefaultPlanJobs;
  AddJobsOption(app, FRun.jobs);
  FBinding.Define(app, FArgs);
  FJournal.Define(app);
}

// For "undo 12 15" the address holds "12" and FIds only "15"; putting the address in front
// restores the order typed. This has to come before the test for an empty list, or a single ID
// would look like none.
TUsageError TUndoCommand::Validate() {
  // The binding's ADDRESS takes the first ID; the IDs are all positionals.
  if (FBinding.HasAddress()) FIds.insert(FIds.begin(), FArgs.address);
  if (TUsageError error = FJournal.Validate(); !error.message.empty()) return error;
  if (FJournal.Disabled()) return {"undo reads the journal: --no-journal does not go with it"};
  const bool batch = FBatch->count() > 0;
  FBatchGiven = batch;
  // Exactly one of the two forms must be given. With neither, both sides are true, and with both,
  // both are false, so each case is refused; IDs alone or a batch alone make the sides differ.
  if (FIds.empty() == !batch) return {"undo takes change IDs or --batch ID"};
  if (batch && FBatchText.empty()) return {"--batch needs an ID"};
  FIdValues.clear();
  for (const std::string& id : FIds) {
    // At most 18 digits keeps the value under the 64-bit limit of 9223372036854775807, so stoll
    // cannot overflow and throw. The empty string is tested apart because all_of is true for it.
    if (id.empty() || id.size() > 18 || !std::all_of(id.begin(), id.end(), IsAsciiDigit)) {
      return {"a change ID is a whole number, not \"" + id + "\"", false};
    }
    FIdValues.push_back(std::stoll(id));
  }
  FRun.json = FArgs.json;
  FRun.journal = FJournal;
  FRun.program = "kvlctl undo";
  // A batch counts as one even if it holds a single change; two or more IDs do too, one ID does
  // not.
  FRun.batch = batch || FIdValues.size() > 1;
  FRun.apply.exchange = FArgs.ExchangeOptions();
  FRun.apply.verify = !FNoVerify;
  return {};
}

int TUndoCommand::Run(std::ostream& out, std::ostream& err) {
  // An undo works from the journal and never creates one.
  if (!std::filesystem::exists(FJournal.Path())) {
    err << "kvlctl: there is no journal " << EscapeText(FJournal.Path()) << "\n";
    return kExitDeviceFailure;
  }
  std::optional<TDevicePasswords> passwords = ResolvePasswords(err);
  if (!passwords) return kExitUsage;
  // The copy takes the passwords, so the member FRun stays without them.
  TPlanRunOptions run = FRun;
  run.apply.passwords = std::move(*passwords);
  TUndoRequest request;
  request.ids = FIdValues;
  if (FBatchGiven) request.batch = FBatchText;
  // The lambda holds the request by reference, which is valid only until this function returns.
  return RunAndReportPlan(
      run,
      [&request](TChangeRun& change, const TApplyEvents& events) {
        return change.Undo(request, events);
      },
      out, err);
}

}  // namespace kvl::cli
