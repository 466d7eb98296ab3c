/*
 * Runs a set of changes through a TChangeRun and turns its result into a report and an exit
 * status. RunPlan loads the plan, refuses it if it has problems, resolves the passwords and passes
 * the work as a callback to RunAndReportPlan. That function owns the interrupt flag, the progress
 * line and the run, calls the operation once, and then either explains a refusal on the error
 * stream or writes the rows. Other operations on a TChangeRun can share the same ending by passing
 * their own callback.
 */
#include "PlanRun.h"

#include <algorithm>

#include "ApplyCommand.h"
#include "DeviceArguments.h"
#include "ExitCodes.h"
#include "InterruptFlag.h"
#include "ParamOutput.h"
#include "ProgressLine.h"
#include "TextTable.h"
#include "apply/ApplyText.h"
#include "common/TextEscape.h"
#include "fleet/FleetPlan.h"

namespace kvl::cli {

namespace {

// The status alone does not decide: a result that falls out of the switch still counts as not
// verified when its outcome is NoAnswer, which separates a unit that went silent from one left
// unverified by design.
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

// Appends each mismatch to the reason after a semicolon, so two mismatches give "reason; first;
// second" in one table cell.
std::string ReasonLine(const TApplyResult& result) {
  std::string reason = result.reason;
  for (const TFieldMismatch& m : result.mismatches) {
    reason += "; " + MismatchText(m, TLanguage::English);
  }
  return reason;
}

// Goes from detail to totals: the changes of all units, in a dry run the lines of the posts, then
// a table row per result, the summary, and the batch when there is one.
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
  for (const TApplyResult& result : results) {
    table.push_back(
        {result.device, std::string(ApplyStatusName(result.Status())), ReasonLine(result)});
  }
  WriteTextTable(out, table);
  out << ApplySummaryText(CountApplyStatuses(results), TLanguage::English) << '\n';
  if (!batch.empty()) out << "batch " << batch << '\n';
}

// The problems of a refused plan in one text, written at once: standard error
// writes every piece it gets.
std::string RefusalText(const std::vector<TPlanProblem>& problems, std::size_t unlisted) {
  std::string text = "kvlctl: the plan is refused, nothing was sent:\n";
  for (const TPlanProblem& problem : problems) {
    // A row of zero marks a problem that belongs to no single row, so it gets no prefix.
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

// The run keeps the cancel pointer, so the flag must outlive the run made from these options.
TChangeRunOptions PlanChangeOptions(const TPlanRunOptions& options,
                                    const std::atomic<bool>* cancel) {
  TChangeRunOptions run;
  run.program = options.program;
  run.journalPath = options.journal.ForChanges();
  run.batch = options.batch ? TChangeBatch::Always : TChangeBatch::WhenSeveral;
  run.apply = options.apply;
  run.jobs = options.jobs;
  run.cancel = cancel;
  return run;
}

// Takes the options by value because it puts the passwords into its own copy. The plan is checked
// first, so a faulty one is reported before any passwords are resolved.
int RunPlan(TPlanRunOptions options, std::ostream& out, std::ostream& err) {
  const TFleetPlan plan = LoadPlanFile(options.path);
  if (!plan.Ok()) {
    err << RefusalText(plan.problems, plan.unlistedProblems) << std::flush;
    return kExitUsage;
  }
  std::optional<TDevicePasswords> passwords = ResolvePasswords(err);
  if (!passwords) return kExitUsage;
  options.apply.passwords = std::move(*passwords);
  return RunAndReportPlan(
      options,
      [&plan](TChangeRun& run, const TApplyEvents& events) { return run.ApplyPlan(plan, events); },
      out, err);
}

void WriteUndoRefusal(std::ostream& err, const std::vector<TUndoProblem>& problems) {
  std::string text = "kvlctl: nothing was undone:\n";
  for (const TUndoProblem& problem : problems) {
    AppendEscapedText(text, problem.message);
    text += '\n';
  }
  err << text << std::flush;
}

int RunAndReportPlan(
    const TPlanRunOptions& options,
    const std::function<TApplyRunResult(TChangeRun& run, const TApplyEvents& events)>& operation,
    std::ostream& out, std::ostream& err) {
  // Declared before the run, which points to its flag, and so destroyed after it.
  const TInterruptFlag interrupt;
  TChangeRun run(PlanChangeOptions(options, &interrupt.Flag()));
  TProgressLine progress("applied");
  TApplyEvents events;
  events.onProgress = [&progress](const TFleetProgress& now) { progress.Update(now); };
  events.onFewerJobs = [&err](std::size_t jobs) {
    err << "kvlctl: note: the limit of open files allows only " << jobs
        << " units at once; the plan goes on with these\n";
  };
  const TApplyRunResult ran = operation(run, events);
  progress.Finish();
  // A refusal returns before anything is written to out, so a reader of the JSON gets no array in
  // that case. An unusable journal gives kExitDeviceFailure; the other refusals count as usage
  // errors.
  switch (ran.refusal) {
    case TRunRefusal::None:
      break;
    case TRunRefusal::JournalUnusable:
      WriteJournalUnusable(err, ran.journalError);
      return kExitDeviceFailure;
    case TRunRefusal::AddressMoves:
      err << RefusalText(ran.moves, 0)
          << "kvlctl: --force moves units to addresses in use or off this computer's networks\n"
          << std::flush;
      return kExitUsage;
    case TRunRefusal::UndoRefused:
      WriteUndoRefusal(err, ran.undoProblems);
      return kExitUsage;
  }

  // Two flags instead of the highest code, because the numbers do not rank by severity: rows with
  // 0, 3 and 1 must give 1, as a failure outranks a row not verified.
  bool anyFailed = false;
  bool anyNotVerified = false;
  for (const TApplyResult& result : ran.units) {
    const int rowStatus = RowExitStatus(result);
    anyFailed = anyFailed || rowStatus == kExitDeviceFailure;
    anyNotVerified = anyNotVerified || rowStatus == kExitNotVerified;
  }
  const int status = anyFailed ? kExitDeviceFailure : anyNotVerified ? kExitNotVerified : kExitOk;
  if (options.json) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const TApplyResult& result : ran.units) {
      array.push_back(ApplyResultJson(result));
      // Each object carries the batch, null when there is none, so the key is present either way.
      array.back()["batch"] =
          ran.batch.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(ran.batch);
    }
    WriteJson(out, array);
  } else {
    WriteReport(out, ran.units, options.apply.dryRun, ran.batch);
  }
  // The report is written even after an interrupt, but kExitInterrupted then replaces the status
  // worked out from the rows.
  if (interrupt.Raised()) {
    out.flush();
    err << "kvlctl: interrupted\n";
    return kExitInterrupted;
  }
  return status;
}

}  // namespace kvl::cli
