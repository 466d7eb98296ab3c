/*
 * Changes the password of the units found at the given targets and reports a row for each.
 * DefineOptions binds the members, Validate expands the targets into FAddresses, and Run works
 * from those addresses, so the three must be called in this order. Run first settles what can fail
 * without a scan (known passwords, file path, journal, new password), then scans, and hands the
 * units it could read to one TChangeRun. The rows of unreadable units and of changed ones are
 * merged, sorted by address and printed as a table or JSON, and the worst row decides the exit
 * status. One interrupt flag cancels both the scan and the change.
 */
#include "PasswordCommand.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <utility>

#include "DeviceArguments.h"
#include "ExitCodes.h"
#include "InterruptFlag.h"
#include "KvlctlCommandLine.h"
#include "NewPasswordInput.h"
#include "ParamOutput.h"
#include "ProgressLine.h"
#include "TextTable.h"
#include "address/Targets.h"
#include "change/ChangeRun.h"
#include "change/PasswordChange.h"
#include "fleet/FleetScan.h"

namespace kvl::cli {

namespace {

// An address that answered but could not be read gets a row of its own; one
// that nothing answered at is no unit and gets none.
TPasswordChangeResult NotReadResult(const std::string& address, const TFleetRead& read) {
  return PasswordNothingSent(address, std::string(FleetReadStatusName(read.status)) + ": " +
                                          read.reason + "; nothing was sent");
}

}  // namespace

std::string TPasswordCommand::Synopsis() const {
  return "password TARGET... [--jobs N] [--json] [--journal FILE | --no-journal]";
}

std::string TPasswordCommand::Help() const {
  return "  password TARGET...  change the password of every unit found at the targets\n"
         "                      (as scan finds them) to one line read from standard\n"
         "                      input (typed twice without echo on a terminal; never\n"
         "                      given on the command line). For each unit the entry\n"
         "                      \"ADDRESS PASSWORD\" is written to the password file first,\n"
         "                      then the unit's settings are posted unchanged with the\n"
         "                      new password and read back with it, then with its old\n"
         "                      password, which it must refuse; only then is its old\n"
         "                      entry removed. Each rewrite of the file holds the lock\n"
         "                      on PASSWORDS.lock beside it, so runs at once lose no\n"
         "                      entries. The posts are journaled as one batch\n"
         "                      (\"password: changed\", never the password). A line per\n"
         "                      unit: changed, unverified (not read back, the old\n"
         "                      password still works, or another program dropped the\n"
         "                      new entry: both entries stay) or failed with the\n"
         "                      reason, then the totals. Exit 0 when every unit\n"
         "                      changed, 1 when any failed or the journal cannot be\n"
         "                      written, else 3\n"
         "  --jobs N            change at most N units at once: 1 to " +
         std::to_string(kMaxJobs) + " (default " + std::to_string(kDefaultPlanJobs) +
         ")\n"
         "  --json              print one JSON array of objects: device, status, reason\n" +
         JournalOptionsHelp(true);
}

void TPasswordCommand::DefineOptions(CLI::App& app) {
  AddFlagOption(app, "--json", FJson);
  AddJobsOption(app, FJobs);
  app.add_option("TARGET", FTargets);
  FJournal.Define(app);
}

// Checks that there is a target before it expands anything, and fills FAddresses only when the
// whole list expands, so Run never starts on part of the targets.
TUsageError TPasswordCommand::Validate() {
  if (FTargets.empty()) return {"password needs at least one TARGET"};
  if (TUsageError error = FJournal.Validate(); !error.message.empty()) return error;
  TTargetList list = ExpandTargets(FTargets);
  if (!list.Ok()) return {list.message, false};
  FAddresses = std::move(list.addresses);
  return {};
}

int TPasswordCommand::Run(std::ostream& out, std::ostream& err) {
  std::optional<TDevicePasswords> passwords = ResolvePasswords(err);
  if (!passwords) return kExitUsage;
  // ChangePassword gets this path for the new entries, so a run without one ends here, before the
  // prompt and the scan.
  const std::string path = PasswordFilePath();
  if (path.empty()) {
    err << "kvlctl: no place for the password file: set KVL_PASSWORD_FILE, XDG_CONFIG_HOME or "
           "HOME; nothing was changed\n";
    return kExitUsage;
  }
  // Declared before the run and the scan options, which keep a pointer to its flag, so that it
  // outlives them. While a terminal prompt is open, ReadNewPassword installs its own handler, so
  // Ctrl+C there ends the program instead of raising this flag.
  const TInterruptFlag interrupt;
  TChangeRunOptions options;
  options.program = "kvlctl password";
  options.journalPath = FJournal.ForChanges();
  // Even a single unit makes a batch, unlike WhenSeveral.
  options.batch = TChangeBatch::Always;
  // Not moved from, because ScanFleet below needs the same passwords.
  options.apply.passwords = *passwords;
  options.apply.exchange.stallTimeout = kDefaultStallTimeout;
  options.apply.exchange.totalTimeout = kDefaultTotalTimeout;
  options.jobs = FJobs;
  options.cancel = &interrupt.Flag();
  TChangeRun run(std::move(options));
  // Before the password is asked for: without a journal nothing is changed.
  if (const std::string error = run.Open(); !error.empty()) {
    WriteJournalUnusable(err, error);
    return kExitDeviceFailure;
  }
  // Read before the scan, so that an empty, too long or differently retyped password ends the run
  // before the addresses are scanned.
  const std::optional<std::string> newPassword = ReadNewPassword(stdin, err);
  if (!newPassword) return kExitUsage;

  TScanOptions scan;
  scan.cancel = &interrupt.Flag();
  scan.exchange.stallTimeout = kDefaultStallTimeout;
  scan.exchange.totalTimeout = kDefaultTotalTimeout;
  const TFleetOutcome<TFleetRead> found = ScanFleet(FAddresses, *passwords, scan);

  std::vector<std::string> units;
  std::vector<TPasswordChangeResult> results;
  // Sorts the entries into units to change and rows already decided. Of five addresses, with three
  // Found, one NoAnswer and one with another status, three go to units, one row goes to results
  // and one is dropped, so the report counts four units. An entry without a result is dropped as
  // well.
  for (const TFleetEntry<TFleetRead>& entry : found.entries) {
    if (!entry.result || entry.result->status == TFleetReadStatus::NoAnswer) continue;
    if (entry.result->status == TFleetReadStatus::Found) {
      units.push_back(entry.address);
    } else {
      results.push_back(NotReadResult(entry.address, *entry.result));
    }
  }

  TProgressLine progress("changed");
  TPasswordEvents events;
  // The callbacks hold references to progress and err, so both must live until ChangePassword
  // returns.
  events.onProgress = [&progress](const TFleetProgress& now) { progress.Update(now); };
  events.onFewerJobs = [&err](std::size_t jobs) {
    err << "kvlctl: note: the limit of open files allows only " << jobs
        << " units at once; the change goes on with these\n";
  };
  TPasswordRunResult changed = run.ChangePassword(units, *newPassword, path, events);
  progress.Finish();
  for (TPasswordChangeResult& result : changed.units) results.push_back(std::move(result));
  // The rows of unreadable units were added first, so this sort puts them among the others by
  // address. It is stable: rows that compare equal keep the order in which they were added.
  std::stable_sort(results.begin(), results.end(),
                   [](const auto& a, const auto& b) { return AddressLess(a.device, b.device); });

  std::size_t counts[3] = {0, 0, 0};
  // The status value is the index, so the enum must keep 0 for changed, 1 for unverified and 2 for
  // failed; the totals and the exit status below read the counts by these numbers. A further
  // status would need a larger array.
  for (const TPasswordChangeResult& result : results) ++counts[static_cast<int>(result.status)];
  if (FJson) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const TPasswordChangeResult& result : results) {
      nlohmann::ordered_json row;
      row["device"] = result.device;
      row["status"] = std::string(PasswordChangeStatusName(result.status));
      // Invalid UTF-8 in a reason would make the JSON library throw in WriteJson, after the change
      // was made, so the text is converted here.
      row["reason"] = JsonText(result.reason);
      array.push_back(std::move(row));
    }
    WriteJson(out, array);
  } else {
    std::vector<std::vector<std::string>> rows;
    for (const TPasswordChangeResult& result : results) {
      rows.push_back(
          {result.device, std::string(PasswordChangeStatusName(result.status)), result.reason});
    }
    WriteTextTable(out, rows);
    out << results.size() << " units: " << counts[0] << " changed, " << counts[1] << " unverified, "
        << counts[2] << " failed\n";
  }
  // An interrupted run still reports the rows it has, and its exit status takes precedence over
  // the counts. The flush puts the report ahead of the message when both streams go to one
  // terminal.
  if (interrupt.Raised()) {
    out.flush();
    err << "kvlctl: interrupted\n";
    return kExitInterrupted;
  }
  // A failure outranks an unverified unit: 8 changed, 1 unverified and 1 failed give
  // kExitDeviceFailure.
  if (counts[2] > 0) return kExitDeviceFailure;
  if (counts[1] > 0) return kExitNotVerified;
  return kExitOk;
}

}  // namespace kvl::cli
