#include "PlanRun.h"

#include "ApplyCommand.h"
#include "DeviceArguments.h"
#include "ExitCodes.h"
#include "InterruptFlag.h"
#include "ParamOutput.h"
#include "ProgressLine.h"
#include "TextTable.h"
#include "common/TextEscape.h"
#include "fleet/FleetPlan.h"
#include "fleet/PlanGuards.h"
#include "journal/JournalRecorder.h"

namespace kvl::cli {

namespace {

// A row that a cancel kept from its turn.
TApplyResult NotRunResult(const std::string& device) {
  TApplyResult result;
  result.device = device;
  result.outcome = TApplyOutcome::ReadFailed;
  result.reason = "not applied: interrupted before this unit's turn";
  return result;
}

// A row's result; a read that the interrupt cut short says so, since the
// error it ended with would send the user looking for a fault.
TApplyResult RowResult(TFleetEntry<TApplyResult>& entry) {
  if (!entry.result) return NotRunResult(entry.address);
  TApplyResult result = std::move(*entry.result);
  if (entry.end == TFleetTaskEnd::Cancelled && result.outcome == TApplyOutcome::ReadFailed)
    result.reason = "not applied: interrupted while reading the unit";
  return result;
}

int RowExitStatus(const TApplyResult& result) {
  switch (result.Status()) {
    case TApplyStatus::Failed:
    case TApplyStatus::Refused:
      return kExitDeviceFailure;
    case TApplyStatus::Mismatch:
      return kExitNotVerified;
    case TApplyStatus::Verified:
    case TApplyStatus::Unverified:
    case TApplyStatus::Unchanged:
      break;
  }
  return result.outcome == TApplyOutcome::NoAnswer ? kExitNotVerified : kExitOk;
}

std::string ReasonLine(const TApplyResult& result) {
  std::string reason = result.reason;
  for (const TFieldMismatch& m : result.mismatches) {
    reason += "; " + m.name + ": wanted " + m.wanted + ", unit has " + m.got;
  }
  return reason;
}

void WriteReport(std::ostream& out, const std::vector<TApplyResult>& results, bool dryRun,
                 const std::string& batch) {
  for (const TApplyResult& result : results) {
    for (const TFieldChange& change : result.changes) {
      out << EscapeText(result.device) << ": " << EscapeText(ChangeLine(change)) << '\n';
    }
  }
  if (dryRun) {
    for (const TApplyResult& result : results) {
      for (const TSettingsField& line : result.postedLines) {
        out << EscapeText(result.device) << ' ' << EscapeText(line.name) << '='
            << EscapeText(line.value) << '\n';
      }
    }
  }
  std::vector<std::vector<std::string>> table;
  std::size_t counts[6] = {};
  for (const TApplyResult& result : results) {
    table.push_back(
        {result.device, std::string(ApplyStatusName(result.Status())), ReasonLine(result)});
    ++counts[static_cast<std::size_t>(result.Status())];
  }
  WriteTextTable(out, table);
  out << results.size() << (results.size() == 1 ? " unit: " : " units: ");
  const TApplyStatus statuses[] = {TApplyStatus::Verified, TApplyStatus::Unverified,
                                   TApplyStatus::Mismatch, TApplyStatus::Failed,
                                   TApplyStatus::Refused,  TApplyStatus::Unchanged};
  for (std::size_t i = 0; i < std::size(statuses); ++i) {
    out << (i == 0 ? "" : ", ") << counts[static_cast<std::size_t>(statuses[i])] << ' '
        << ApplyStatusName(statuses[i]);
  }
  out << '\n';
  if (!batch.empty()) out << "batch " << batch << '\n';
}

void WriteProblems(std::ostream& err, const std::vector<TPlanProblem>& problems) {
  err << "kvlctl: the plan is refused, nothing was sent:\n";
  for (const TPlanProblem& problem : problems) {
    if (problem.row > 0) err << "row " << problem.row << ": ";
    err << EscapeText(problem.message) << '\n';
  }
}

}  // namespace

int RunPlan(TPlanRunOptions options, std::ostream& out, std::ostream& err) {
  const TFleetPlan plan = LoadPlanFile(options.path);
  if (!plan.Ok()) {
    WriteProblems(err, plan.problems);
    return kExitUsage;
  }
  return ApplyCheckedPlan(plan, std::move(options), {}, out, err);
}

int ApplyCheckedPlan(const TFleetPlan& plan, TPlanRunOptions options,
                     const std::map<std::string, std::int64_t>& undoes, std::ostream& out,
                     std::ostream& err) {
  const TGuardOptions guards = DefaultGuardOptions();
  options.apply.localNetworks = &guards.networks;
  if (const std::vector<TPlanProblem> moves = CheckPlanMoves(plan, guards, options.apply.force);
      !moves.empty()) {
    WriteProblems(err, moves);
    err << "kvlctl: --force moves units to addresses in use or off this computer's networks\n";
    return kExitUsage;
  }
  const std::optional<std::string> password = ResolvePassword(err);
  if (!password) return kExitUsage;
  options.apply.password = *password;
  bool journalFailed = false;
  const std::unique_ptr<TChangeJournal> journal =
      options.apply.dryRun ? nullptr : options.journal.OpenForChanges(err, journalFailed);
  if (journalFailed) return kExitDeviceFailure;
  const std::string batch = journal && options.batch ? NewBatchId() : std::string();
  std::optional<TJournalRecorder> recorder;
  if (journal) {
    options.apply.recorder = &recorder.emplace(*journal, options.program, batch);
    for (const auto& [device, id] : undoes) recorder->SetUndoes(device, id);
  }

  const TInterruptFlag interrupt;
  TProgressLine progress("applied");
  TFleetOptions fleet;
  fleet.jobs = options.jobs;
  fleet.cancel = &interrupt.Flag();
  TFleetHooks<TApplyResult> hooks;
  hooks.onProgress = [&progress](const TFleetProgress& now) { progress.Update(now); };
  TFleetOutcome<TApplyResult> outcome = ApplyPlan(plan, options.apply, fleet, std::move(hooks));
  progress.Finish();

  std::vector<TApplyResult> results;
  results.reserve(outcome.entries.size());
  bool anyFailed = false;
  bool anyNotVerified = false;
  for (TFleetEntry<TApplyResult>& entry : outcome.entries) {
    results.push_back(RowResult(entry));
    const int rowStatus = RowExitStatus(results.back());
    anyFailed = anyFailed || rowStatus == kExitDeviceFailure;
    anyNotVerified = anyNotVerified || rowStatus == kExitNotVerified;
  }
  const int status = anyFailed ? kExitDeviceFailure : anyNotVerified ? kExitNotVerified : kExitOk;
  if (options.json) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const TApplyResult& result : results) {
      array.push_back(ApplyResultJson(result));
      array.back()["batch"] =
          batch.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(batch);
    }
    WriteJson(out, array);
  } else {
    WriteReport(out, results, options.apply.dryRun, batch);
  }
  if (interrupt.Raised()) {
    out.flush();
    err << "kvlctl: interrupted\n";
    return kExitInterrupted;
  }
  return status;
}

}  // namespace kvl::cli
