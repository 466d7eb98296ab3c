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
#include "credentials/PasswordChange.h"
#include "fleet/DescriptorBudget.h"
#include "fleet/FleetScan.h"
#include "fleet/Targets.h"
#include "journal/JournalRecorder.h"

namespace kvl::cli {

namespace {

// A unit that was never posted to.
TPasswordChangeResult NothingSentResult(const std::string& address, std::string reason) {
  TPasswordChangeResult result;
  result.device = address;
  result.status = TPasswordChangeStatus::Failed;
  result.reason = std::move(reason);
  return result;
}

// An address that answered but could not be read gets a row of its own; one
// that nothing answered at is no unit and gets none.
TPasswordChangeResult NotReadResult(const std::string& address, const TFleetRead& read) {
  return NothingSentResult(address, std::string(FleetReadStatusName(read.status)) + ": " +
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
  const std::string path = PasswordFilePath();
  if (path.empty()) {
    err << "kvlctl: no place for the password file: set KVL_PASSWORD_FILE, XDG_CONFIG_HOME or "
           "HOME; nothing was changed\n";
    return kExitUsage;
  }
  // Before the password is asked for: without a journal nothing is changed.
  bool journalFailed = false;
  const std::unique_ptr<TChangeJournal> journal = FJournal.OpenForChanges(err, journalFailed);
  if (journalFailed) return kExitDeviceFailure;
  const std::optional<std::string> newPassword = ReadNewPassword(stdin, err);
  if (!newPassword) return kExitUsage;

  const TInterruptFlag interrupt;
  TScanOptions scan;
  scan.cancel = &interrupt.Flag();
  scan.exchange.stallTimeout = kDefaultStallTimeout;
  scan.exchange.totalTimeout = kDefaultTotalTimeout;
  const TFleetOutcome<TFleetRead> found = ScanFleet(FAddresses, *passwords, scan);

  std::vector<std::string> units;
  std::vector<TPasswordChangeResult> results;
  for (const TFleetEntry<TFleetRead>& entry : found.entries) {
    if (!entry.result || entry.result->status == TFleetReadStatus::NoAnswer) continue;
    if (entry.result->status == TFleetReadStatus::Found) {
      units.push_back(entry.address);
    } else {
      results.push_back(NotReadResult(entry.address, *entry.result));
    }
  }

  TPasswordFileEditor file(path);
  TApplyOptions apply;
  apply.passwords = std::move(*passwords);
  apply.exchange.stallTimeout = kDefaultStallTimeout;
  apply.exchange.totalTimeout = kDefaultTotalTimeout;
  apply.exchange.cancel = &interrupt.Flag();
  std::optional<TJournalRecorder> recorder;
  if (journal) apply.recorder = &recorder.emplace(*journal, "kvlctl password", NewBatchId());
  TFleetOptions fleet;
  fleet.jobs = std::max<std::size_t>(1, std::min(FJobs, units.size()));
  const std::size_t wanted = fleet.jobs * kDescriptorsPerExchange;
  if (const std::size_t room = ReserveDescriptors(wanted); room < wanted) {
    fleet.jobs = std::max<std::size_t>(1, room / kDescriptorsPerExchange);
    err << "kvlctl: note: the limit of open files allows only " << fleet.jobs
        << " units at once; the change goes on with these\n";
  }
  fleet.cancel = &interrupt.Flag();
  TProgressLine progress("changed");
  TFleetHooks<TPasswordChangeResult> hooks;
  hooks.isFound = [](const TPasswordChangeResult& result) {
    return result.status == TPasswordChangeStatus::Changed;
  };
  hooks.onProgress = [&progress](const TFleetProgress& now) { progress.Update(now); };
  TFleetOutcome<TPasswordChangeResult> changed = RunFleet<TPasswordChangeResult>(
      units,
      [&](const std::string& address) {
        return ChangeUnitPassword(address, *newPassword, file, apply);
      },
      fleet, std::move(hooks));
  progress.Finish();
  for (TFleetEntry<TPasswordChangeResult>& entry : changed.entries) {
    results.push_back(entry.result
                          ? std::move(*entry.result)
                          : NothingSentResult(entry.address, "interrupted before its turn"));
  }
  std::stable_sort(results.begin(), results.end(),
                   [](const auto& a, const auto& b) { return AddressLess(a.device, b.device); });

  std::size_t counts[3] = {0, 0, 0};
  for (const TPasswordChangeResult& result : results) ++counts[static_cast<int>(result.status)];
  if (FJson) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const TPasswordChangeResult& result : results) {
      nlohmann::ordered_json row;
      row["device"] = result.device;
      row["status"] = std::string(PasswordChangeStatusName(result.status));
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
  if (interrupt.Raised()) {
    out.flush();
    err << "kvlctl: interrupted\n";
    return kExitInterrupted;
  }
  if (counts[2] > 0) return kExitDeviceFailure;
  if (counts[1] > 0) return kExitNotVerified;
  return kExitOk;
}

}  // namespace kvl::cli
