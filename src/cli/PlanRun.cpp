#include "PlanRun.h"

#include <algorithm>

#include "ApplyCommand.h"
#include "DeviceArguments.h"
#include "ExitCodes.h"
#include "InterruptFlag.h"
#include "ParamOutput.h"
#include "ProgressLine.h"
#include "TextTable.h"
#include "common/TextEscape.h"
#include "fleet/DescriptorBudget.h"
#include "fleet/FleetPlan.h"
#include "fleet/PlanGuards.h"
#include "journal/JournalRecorder.h"
#include "journal/UndoState.h"
#include "settings/ApplyText.h"

namespace kvl::cli {

namespace {

// A row's result; a cancel that kept it from its turn leaves none.
TApplyResult RowResult(TFleetEntry<TApplyResult>& entry) {
  if (!entry.result) return NotRunResult(entry.address);
  return std::move(*entry.result);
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
    reason += "; " + MismatchText(m, TLanguage::English);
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
  TApplyCounts counts = {};
  for (const TApplyResult& result : results) {
    table.push_back(
        {result.device, std::string(ApplyStatusName(result.Status())), ReasonLine(result)});
    ++counts[static_cast<std::size_t>(result.Status())];
  }
  WriteTextTable(out, table);
  out << ApplySummaryText(counts, TLanguage::English) << '\n';
  if (!batch.empty()) out << "batch " << batch << '\n';
}

// The problems of a refused plan in one text, written at once: standard error
// writes every piece it gets.
std::string RefusalText(const std::vector<TPlanProblem>& problems, std::size_t unlisted) {
  std::string text = "kvlctl: the plan is refused, nothing was sent:\n";
  for (const TPlanProblem& problem : problems) {
    if (problem.row > 0) text += "row " + std::to_string(problem.row) + ": ";
    AppendEscapedText(text, problem.message);
    text += '\n';
  }
  if (unlisted > 0) {
    text += "and " + std::to_string(unlisted) + " more problem" + (unlisted == 1 ? "" : "s") + "\n";
  }
  return text;
}

}  // namespace

int RunPlan(TPlanRunOptions options, std::ostream& out, std::ostream& err) {
  const TFleetPlan plan = LoadPlanFile(options.path);
  if (!plan.Ok()) {
    err << RefusalText(plan.problems, plan.unlistedProblems) << std::flush;
    return kExitUsage;
  }
  return ApplyCheckedPlan(plan, std::move(options), out, err);
}

void WriteUndoRefusal(std::ostream& err, const std::vector<TUndoProblem>& problems) {
  std::string text = "kvlctl: nothing was undone:\n";
  for (const TUndoProblem& problem : problems) {
    AppendEscapedText(text, problem.message);
    text += '\n';
  }
  err << text << std::flush;
}

int ApplyCheckedPlan(const TFleetPlan& plan, TPlanRunOptions options, std::ostream& out,
                     std::ostream& err) {
  const TGuardOptions guards = DefaultGuardOptions();
  options.apply.localNetworks = &guards.networks;
  if (const std::vector<TPlanProblem> moves = CheckPlanMoves(plan, guards, options.apply.force);
      !moves.empty()) {
    err << RefusalText(moves, 0)
        << "kvlctl: --force moves units to addresses in use or off this computer's networks\n"
        << std::flush;
    return kExitUsage;
  }
  std::optional<TDevicePasswords> passwords = ResolvePasswords(err);
  if (!passwords) return kExitUsage;
  options.apply.passwords = std::move(*passwords);

  const TInterruptFlag interrupt;
  TFleetOptions fleet;
  fleet.jobs = std::min(options.jobs, plan.rows.size());
  // Each unit in flight holds descriptors: ask for them, and apply fewer at
  // once when this computer allows no more.
  const std::size_t wanted = fleet.jobs * kDescriptorsPerExchange;
  if (const std::size_t room = ReserveDescriptors(wanted); room < wanted) {
    fleet.jobs = std::max<std::size_t>(1, room / kDescriptorsPerExchange);
    err << "kvlctl: note: the limit of open files allows only " << fleet.jobs
        << " units at once; the plan goes on with these\n";
  }
  fleet.cancel = &interrupt.Flag();
  if (options.undo != nullptr && !options.apply.force) {
    const std::vector<TUndoProblem> changed = CheckUndoUnits(*options.undo, options.apply, fleet);
    if (interrupt.Raised()) {
      err << "kvlctl: interrupted\n";
      return kExitInterrupted;
    }
    if (!changed.empty()) {
      WriteUndoRefusal(err, changed);
      return kExitUsage;
    }
    options.apply.precondition = UndoPrecondition(*options.undo, TLanguage::English);
  }

  bool journalFailed = false;
  const std::unique_ptr<TChangeJournal> journal =
      options.apply.dryRun ? nullptr : options.journal.OpenForChanges(err, journalFailed);
  if (journalFailed) return kExitDeviceFailure;
  const std::string batch = journal && options.batch ? NewBatchId() : std::string();
  std::optional<TJournalRecorder> recorder;
  if (journal) {
    options.apply.recorder = &recorder.emplace(*journal, options.program, batch);
    if (options.undo != nullptr) {
      for (const auto& [device, undone] : options.undo->undoes)
        recorder->SetUndoes(device, undone.id);
    }
  }

  TProgressLine progress("applied");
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
