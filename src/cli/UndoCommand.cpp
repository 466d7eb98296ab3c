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
#include "settings/RecordCheck.h"

namespace kvl::cli {

namespace {

// The address at which the unit of a change is now to be found.
std::string AddressAfter(const TJournalEntry& entry) {
  return entry.deviceAfter.empty() ? entry.device : entry.deviceAfter;
}

// The fields that put back the record before the change: its kind (a unit
// of another kind now at the address is refused) and each field the change
// changed, with the value before it. "" or why they cannot be posted.
std::string FieldsOfBefore(const TJournalEntry& entry, std::vector<TSettingsField>& fields) {
  if (IsPasswordChange(entry)) {
    return "change " + std::to_string(entry.id) +
           " changed the password, which the journal does not keep: kvlctl password sets "
           "another";
  }
  if (!entry.before) return "the journal holds no record before change " + std::to_string(entry.id);
  for (const TSettingsField& field : entry.before->Fields()) {
    const bool changed =
        std::any_of(entry.changes.begin(), entry.changes.end(),
                    [&](const TFieldChange& change) { return change.field == field.name; });
    if (field.name != kFieldKind && !changed) continue;
    if (std::string error = CheckFieldValue(field.name, field.value); !error.empty()) {
      return "the record before change " + std::to_string(entry.id) + " cannot be posted: " + error;
    }
    fields.push_back(field);
  }
  return {};
}

}  // namespace

std::string UndoRefusal(TChangeJournal& journal, const TJournalEntry& entry, std::string& error) {
  const std::string id = std::to_string(entry.id);
  if (entry.status == kPendingStatus) {
    return "change " + id + ": its outcome is unknown (the unit may hold either record)";
  }
  if (entry.status != "verified" && entry.status != "unverified" && entry.status != "mismatch") {
    return "change " + id + " " + entry.status + ": there is nothing to put back";
  }
  bool undone = false;
  if (!journal.IsUndone(entry.id, undone, error)) return {};
  if (undone) return "change " + id + " is undone already";
  std::vector<TJournalEntry> later;
  if (!journal.Later(entry.id, AddressAfter(entry), later, error)) return {};
  for (const TJournalEntry& next : later) {
    if (next.undoes > entry.id) continue;  // puts back a change after this one
    // A password change posted the settings as they were.
    if (IsPasswordChange(next)) continue;
    if (!journal.IsUndone(next.id, undone, error)) return {};
    if (undone) continue;
    return "change " + std::to_string(next.id) + " touched the unit at " + AddressAfter(entry) +
           " after change " + id + ": undo it first";
  }
  return {};
}

std::string TUndoCommand::Synopsis() const {
  return "undo ID... | --batch ID [--dry-run] [--force] [--json] [--jobs N]\n"
         "             [--no-verify] [--verify-wait SECONDS] [--timeout SECONDS]\n"
         "             [--max-time SECONDS] [--journal FILE]";
}

std::string TUndoCommand::Help() const {
  return "  undo ID...          put back the record each journaled change found on its\n"
         "                      unit, as apply does (changes shown, journaled, verified),\n"
         "                      at the unit's address after that change. Refused (exit 2,\n"
         "                      nothing posted) when a later change, not itself undone,\n"
         "                      touched the same unit (undo it first), when the change\n"
         "                      failed, is undone already or its outcome is unknown, and\n"
         "                      by the address guards of apply; --force goes on. A\n"
         "                      password change is never undone: the journal keeps no\n"
         "                      password\n"
         "  --batch ID          undo every change of a plan or bulk change\n"
         "  --dry-run           as for apply --plan: every line that would be posted\n"
         "  --force             go on past a later change and the address guards\n"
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
  FBatch = app.add_option("--batch", FBatchText)
               ->type_name("an ID")
               ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  AddFlagOption(app, "--dry-run", FRun.apply.dryRun);
  AddFlagOption(app, "--force", FRun.apply.force);
  AddFlagOption(app, "--no-verify", FNoVerify);
  FRun.apply.verifyWait = kDefaultVerifyWait;
  AddSecondsOption(app, "--verify-wait", std::chrono::milliseconds(0), kMaxVerifyWait, "60",
                   FRun.apply.verifyWait);
  FRun.jobs = kDefaultPlanJobs;
  AddJobsOption(app, FRun.jobs);
  FBinding.Define(app, FArgs);
  FJournal.Define(app);
}

TUsageError TUndoCommand::Validate() {
  // The binding's ADDRESS takes the first ID; the IDs are all positionals.
  if (FBinding.HasAddress()) FIds.insert(FIds.begin(), FArgs.address);
  if (TUsageError error = FJournal.Validate(); !error.message.empty()) return error;
  if (FJournal.Disabled()) return {"undo reads the journal: --no-journal does not go with it"};
  const bool batch = FBatch->count() > 0;
  FBatchGiven = batch;
  if (FIds.empty() == !batch) return {"undo takes change IDs or --batch ID"};
  if (batch && FBatchText.empty()) return {"--batch needs an ID"};
  FIdValues.clear();
  for (const std::string& id : FIds) {
    if (id.empty() || id.size() > 18 || !std::all_of(id.begin(), id.end(), IsAsciiDigit)) {
      return {"a change ID is a whole number, not \"" + id + "\"", false};
    }
    FIdValues.push_back(std::stoll(id));
  }
  FRun.json = FArgs.json;
  FRun.journal = FJournal;
  FRun.program = "kvlctl undo";
  FRun.batch = batch || FIdValues.size() > 1;
  FRun.apply.exchange = FArgs.ExchangeOptions();
  FRun.apply.verify = !FNoVerify;
  return {};
}

int TUndoCommand::Run(std::ostream& out, std::ostream& err) {
  std::string error;
  const std::unique_ptr<TChangeJournal> journal =
      std::filesystem::exists(FJournal.Path()) ? TChangeJournal::Open(FJournal.Path(), false, error)
                                               : nullptr;
  if (!journal) {
    err << "kvlctl: " << (error.empty() ? "there is no journal " + FJournal.Path() : error) << "\n";
    return kExitDeviceFailure;
  }
  std::vector<TJournalEntry> entries;
  if (FBatchGiven) {
    TJournalQuery query;
    query.batch = FBatchText;
    if (!journal->Find(query, entries, error)) {
      err << "kvlctl: " << EscapeText(error) << "\n";
      return kExitDeviceFailure;
    }
    if (entries.empty()) {
      err << "kvlctl: the journal has no batch " << EscapeText(FBatchText) << "\n";
      return kExitUsage;
    }
  }
  for (std::int64_t id : FIdValues) {
    std::optional<TJournalEntry> entry;
    if (!journal->Get(id, entry, error)) {
      err << "kvlctl: " << EscapeText(error) << "\n";
      return kExitDeviceFailure;
    }
    if (!entry) {
      err << "kvlctl: the journal has no change " << id << "\n";
      return kExitUsage;
    }
    entries.push_back(std::move(*entry));
  }

  // The whole set is checked before anything is sent, like a plan.
  std::vector<std::string> problems;
  TFleetPlan plan;
  std::map<std::string, std::int64_t> undoes;
  std::set<std::int64_t> seen;
  for (const TJournalEntry& entry : entries) {
    if (!seen.insert(entry.id).second) continue;
    if (!FRun.apply.force) {
      const std::string refusal = UndoRefusal(*journal, entry, error);
      if (!error.empty()) {
        err << "kvlctl: " << EscapeText(error) << "\n";
        return kExitDeviceFailure;
      }
      if (!refusal.empty()) {
        problems.push_back(refusal);
        continue;
      }
    }
    TPlanRow row{plan.rows.size() + 1, AddressAfter(entry), {}};
    if (std::string fieldsError = FieldsOfBefore(entry, row.fields); !fieldsError.empty()) {
      problems.push_back(fieldsError);
      continue;
    }
    if (!undoes.emplace(row.device, entry.id).second) {
      problems.push_back("changes " + std::to_string(undoes[row.device]) + " and " +
                         std::to_string(entry.id) + " are of the same unit at " + row.device +
                         ": undo them one at a time, newest first");
      continue;
    }
    plan.rows.push_back(std::move(row));
  }
  if (!problems.empty()) {
    err << "kvlctl: nothing was undone:\n";
    for (const std::string& problem : problems) err << EscapeText(problem) << "\n";
    return kExitUsage;
  }
  return ApplyCheckedPlan(plan, FRun, undoes, out, err);
}

}  // namespace kvl::cli
