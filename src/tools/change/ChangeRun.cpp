/*
 * Carries out changes of settings or passwords on one or many units and records what is posted in
 * the journal of changes. Apply and RunPlan both end in RunApplies, which gives each unit to the
 * fleet's workers; an undo is first turned into a plan and then takes the plan's path, while a
 * password change runs a fleet of its own and a form post uses none. Fleet runs refuse every unit
 * when a journal is set but cannot be opened, whereas a form is posted regardless. The journal
 * stays open between calls, but each recorded run replaces the recorder, so one object serves one
 * run at a time.
 */
#include "ChangeRun.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "fleet/DescriptorBudget.h"
#include "fleet/PlanGuards.h"
#include "journal/JournalRecorder.h"
#include "journal/UndoState.h"
#include "settings/RecordDiff.h"

namespace kvl {

namespace {

// The results in the order given; a unit that a cancel kept from its turn
// gets `notRun`, told to the listener as every other unit's end is.
template <typename TUnitResult>
std::vector<TUnitResult> ResultsOf(TFleetOutcome<TUnitResult>& outcome,
                                   TUnitResult (*notRun)(const std::string& device),
                                   const TChangeEvents<TUnitResult>& events) {
  // Results are moved out of the entries, so the fleet's outcome must not be read for them
  // afterwards.
  std::vector<TUnitResult> results;
  results.reserve(outcome.entries.size());
  for (TFleetEntry<TUnitResult>& entry : outcome.entries) {
    if (entry.result) {
      results.push_back(std::move(*entry.result));
      continue;
    }
    // Units with a result were already told to the listener by the onResult hook of HooksOf; only
    // those filled in here still have to be.
    results.push_back(notRun(entry.address));
    if (events.onUnit) events.onUnit(results.back());
  }
  return results;
}

// The onResult hook holds a reference to `events`, so the listener must outlive the fleet's run.
// It also dereferences the entry's result unchecked and so counts on being called only for entries
// that have one.
template <typename TUnitResult>
TFleetHooks<TUnitResult> HooksOf(const TChangeEvents<TUnitResult>& events,
                                 std::function<bool(const TUnitResult&)> isFound) {
  TFleetHooks<TUnitResult> hooks;
  hooks.isFound = std::move(isFound);
  if (events.onUnit) {
    hooks.onResult = [&events](std::size_t, const TFleetEntry<TUnitResult>& entry) {
      events.onUnit(*entry.result);
    };
  }
  hooks.onProgress = events.onProgress;
  return hooks;
}

// The fleet's isFound test for settings. An unverified post passes, as does a unit that needed no
// post; a mismatch, a failure and a refusal do not.
bool ApplyCounts(const TApplyResult& result) {
  return result.Status() == TApplyStatus::Verified || result.Status() == TApplyStatus::Unverified ||
         result.Status() == TApplyStatus::Unchanged;
}

// A unit of a run refused whole: nothing was sent to it.
TApplyResult RefusedResult(const std::string& device, std::string why) {
  TApplyResult result;
  result.device = device;
  result.outcome = TApplyOutcome::RunRefused;
  result.detail = std::move(why);
  result.reason = ApplyResultText(result, TLanguage::English);
  return result;
}

// A unit of a run whose journal cannot be used: nothing was posted.
TApplyResult NotRecordedResult(const std::string& device, const std::string& error,
                               TLanguage language) {
  TApplyResult result;
  result.device = device;
  result.outcome = TApplyOutcome::NotRecorded;
  result.detail = JournalUnusableText(error, language);
  // The reason stays English for kvlctl even when the detail above it is in the windows' Russian.
  result.reason = ApplyResultText(result, TLanguage::English);
  return result;
}

// Every row of a plan the guards refused: its own problems, or the rows that
// refused the plan.
std::vector<TApplyResult> RefusedRows(const TFleetPlan& plan,
                                      const std::vector<TPlanProblem>& problems,
                                      TLanguage language) {
  std::vector<std::size_t> refusingRows;
  for (const TPlanProblem& problem : problems) {
    // Only neighbouring repeats are dropped, so this relies on the problems of one row standing
    // together: rows 2, 2, 5 are listed as 2, 5.
    if (refusingRows.empty() || refusingRows.back() != problem.row) {
      refusingRows.push_back(problem.row);
    }
  }
  std::vector<TApplyResult> results;
  for (const TPlanRow& row : plan.rows) {
    std::string why;
    for (const TPlanProblem& problem : problems) {
      // A row with several problems shows them all in one text: "a" and "b" become "a; b".
      if (problem.row == row.row) why += (why.empty() ? "" : "; ") + problem.message;
    }
    if (why.empty()) why = PlanRefusedByRowsText(refusingRows, language);
    results.push_back(RefusedResult(row.device, std::move(why)));
  }
  return results;
}

// Every change of a refused undo, at its unit's address after it: its own
// problems, or the changes that refused the undo.
std::vector<TApplyResult> RefusedChanges(const std::vector<TJournalEntry>& entries,
                                         const std::vector<TUndoProblem>& problems,
                                         TLanguage language) {
  std::string refusing;
  for (const TUndoProblem& problem : problems) {
    // Gathered before the loop over the entries, because each change without a problem of its own
    // names the ones that have: problems of changes 4 and 7 give "4, 7".
    refusing += (refusing.empty() ? "" : ", ") + std::to_string(problem.id);
  }
  std::vector<TApplyResult> results;
  for (const TJournalEntry& entry : entries) {
    std::string why;
    for (const TUndoProblem& problem : problems) {
      if (problem.id == entry.id) why += (why.empty() ? "" : "; ") + problem.message;
    }
    if (why.empty()) {
      why = (language == TLanguage::English ? "the undo is refused for its changes "
                                            : "отмена отклонена целиком из-за изменений ") +
            refusing;
    }
    results.push_back(RefusedResult(AddressAfter(entry), std::move(why)));
  }
  return results;
}

// The units of a refused run go to the listener as every other unit's end.
template <typename TUnitResult>
void TellRefused(const TChangeEvents<TUnitResult>& events,
                 const TChangeRunResult<TUnitResult>& result) {
  if (!events.onUnit) return;
  for (const TUnitResult& unit : result.units) events.onUnit(unit);
}

// ResultsOf takes a plain function pointer, so this can carry nothing of the run, such as its
// language.
TPasswordChangeResult PasswordNotRun(const std::string& device) {
  return PasswordNothingSent(device, "interrupted before its turn");
}

}  // namespace

// Each count sits at the numeric value of its TApplyStatus, so the order of the enumerators
// matters to whoever reads the array: two Verified and one Failed give 2 at index 0 and 1 at index
// 3.
TApplyCounts CountApplyStatuses(const std::vector<TApplyResult>& results) {
  TApplyCounts counts = {};
  for (const TApplyResult& result : results) ++counts[static_cast<std::size_t>(result.Status())];
  return counts;
}

TChangeRun::TChangeRun(TChangeRunOptions options) : FOptions(std::move(options)) {
  // The run's cancel flag is handed to the exchanges too, unless the caller gave them a flag of
  // their own.
  if (FOptions.apply.exchange.cancel == nullptr) FOptions.apply.exchange.cancel = FOptions.cancel;
}

// Defaulted here, where the recorder's full type is included, so that destroying the owned
// recorder compiles even where only a declaration of it is seen.
TChangeRun::~TChangeRun() = default;

// Lets a caller learn of an unusable journal before starting a run, which then finds it already
// open. An empty text also comes back on a dry run or when no journal is set.
std::string TChangeRun::Open() {
  std::string error;
  UseJournal(error);
  return error;
}

bool TChangeRun::Cancelled() const {
  return FOptions.cancel != nullptr && FOptions.cancel->load();
}

// True means that the run may go on, not that a journal is open: a dry run or a run without a
// journal path passes with FJournal still null, and Recorder then gives no recorder.
bool TChangeRun::UseJournal(std::string& error) {
  if (FOptions.apply.dryRun) return true;
  return OpenJournal(TJournalAccess::Write, error);
}

// An open journal is kept whatever access is asked for, so the first successful call settles it.
// The callers do not clash: Undo asks for Read only on a dry run, when UseJournal opens nothing.
// After a failure FJournal is null and the next call tries again.
bool TChangeRun::OpenJournal(TJournalAccess access, std::string& error) {
  if (FJournal || !FOptions.journalPath) return true;
  FJournal = TChangeJournal::Open(*FOptions.journalPath, access, error);
  return FJournal != nullptr;
}

// Null means that nothing is to be recorded, and `batch` is then left as it was. One unit gets an
// empty batch unless the option is Always; two units share a new id. The new recorder replaces the
// last one, so a pointer from an earlier call must no longer be in use.
TApplyRecorder* TChangeRun::Recorder(std::size_t units, std::string& batch) {
  if (!FJournal || FOptions.apply.dryRun) return nullptr;
  const bool several = FOptions.batch == TChangeBatch::Always || units > 1;
  batch = several ? NewBatchId() : std::string();
  FRecorder = std::make_unique<TJournalRecorder>(*FJournal, FOptions.program, batch);
  return FRecorder.get();
}

template <typename TUnitResult>
TFleetOptions TChangeRun::FleetFor(std::size_t units,
                                   const TChangeEvents<TUnitResult>& events) const {
  TFleetOptions fleet;
  fleet.cancel = FOptions.cancel;
  // Never more jobs than units and never fewer than one: 8 jobs for 3 units give 3, and 0 jobs or
  // no units give 1.
  fleet.jobs = std::max<std::size_t>(1, std::min(FOptions.jobs, units));
  // Each unit in flight holds descriptors: ask for them, and change fewer
  // units at once when this computer allows no more.
  const std::size_t wanted = fleet.jobs * kDescriptorsPerExchange;
  if (const std::size_t room = ReserveDescriptors(wanted); room < wanted) {
    // Rounded down to whole exchanges: when 8 jobs are wanted and the room holds five exchanges
    // and a part of a sixth, 5 run at once. Room for less than one still leaves one job, so that
    // the run can proceed.
    fleet.jobs = std::max<std::size_t>(1, room / kDescriptorsPerExchange);
    if (events.onFewerJobs) events.onFewerJobs(fleet.jobs);
  }
  return fleet;
}

// Unlike a plan, the units are judged one by one: the guards go into the context, so each apply
// checks its own move and a refused address stops that unit alone.
TApplyRunResult TChangeRun::Apply(const std::vector<TUnitFields>& units,
                                  const TApplyEvents& events) {
  TApplyRunResult result;
  // Listing the interfaces and probing new addresses is network work: it
  // happens on the run's thread, before any unit starts.
  const TGuardOptions guards = DefaultGuardOptions();
  if (!UseJournal(result.journalError)) {
    RefuseForJournal(units, events, result);
    return result;
  }
  TApplyContext context;
  // The context only points at `guards`, which must stay in this frame until RunApplies returns.
  context.localNetworks = &guards.networks;
  context.guards = &guards;
  context.recorder = Recorder(units.size(), result.batch);
  RunApplies(units, context, events, result);
  return result;
}

// A plan differs from an undo only in what is left out here: no links to undone changes and no
// condition on the record a unit must hold.
TApplyRunResult TChangeRun::ApplyPlan(const TFleetPlan& plan, const TApplyEvents& events) {
  return RunPlan(plan, events, nullptr, {});
}

TApplyRunResult TChangeRun::RunPlan(
    const TFleetPlan& plan, const TApplyEvents& events, const TUndoPlan* undo,
    std::function<std::string(const std::string&, const TSettingsRecord&)> precondition) {
  TApplyRunResult result;
  const TGuardOptions guards = DefaultGuardOptions();
  // The guards decide over the whole plan at once (a swap of two rows'
  // addresses, say), so a move they refuse refuses the plan before any unit
  // is posted to; no unit's apply checks its move again.
  result.moves = CheckPlanMoves(plan, guards, FOptions.apply.force, FOptions.apply.language);
  if (!result.moves.empty()) {
    result.refusal = TRunRefusal::AddressMoves;
    result.units = RefusedRows(plan, result.moves, FOptions.apply.language);
    TellRefused(events, result);
    return result;
  }
  std::vector<TUnitFields> units;
  units.reserve(plan.rows.size());
  for (const TPlanRow& row : plan.rows) units.push_back({row.device, row.fields});
  // Comes after the guards, so a plan they refuse does not open a journal. For an undo that was
  // not a dry run it is already open, and this call changes nothing.
  if (!UseJournal(result.journalError)) {
    RefuseForJournal(units, events, result);
    return result;
  }
  TApplyContext context;
  context.localNetworks = &guards.networks;
  context.recorder = Recorder(plan.rows.size(), result.batch);
  context.precondition = std::move(precondition);
  if (FRecorder && undo != nullptr) {
    // Done before any unit starts, so that no worker can record its post before the recorder knows
    // which change that post puts back.
    for (const auto& [device, undone] : undo->undoes) FRecorder->SetUndoes(device, undone.id);
  }
  RunApplies(units, context, events, result);
  return result;
}

// The caller must have put the error into `result` already, since each unit's detail is made from
// it.
void TChangeRun::RefuseForJournal(const std::vector<TUnitFields>& units, const TApplyEvents& events,
                                  TApplyRunResult& result) const {
  result.refusal = TRunRefusal::JournalUnusable;
  for (const TUnitFields& unit : units) {
    result.units.push_back(
        NotRecordedResult(unit.device, result.journalError, FOptions.apply.language));
  }
  TellRefused(events, result);
}

void TChangeRun::RunApplies(const std::vector<TUnitFields>& units, const TApplyContext& context,
                            const TApplyEvents& events, TApplyRunResult& result) {
  std::vector<std::string> devices;
  // The fleet hands its workers only an address, so the fields are found again through this map.
  // It points into `units`, which must stay unchanged until the fleet is done, and keeps the first
  // fields given for an address.
  std::unordered_map<std::string, const TUnitFields*> unitOf;
  devices.reserve(units.size());
  for (const TUnitFields& unit : units) {
    devices.push_back(unit.device);
    unitOf.emplace(unit.device, &unit);
  }
  TFleetOutcome<TApplyResult> outcome = RunFleet<TApplyResult>(
      devices,
      [&](const std::string& device) {
        if (events.onWriting) events.onWriting(device);
        // Workers share the map without a lock: at() only looks up, where operator[] could insert.
        return ApplyDeviceSettings(device, unitOf.at(device)->fields, FOptions.apply, context);
      },
      FleetFor(units.size(), events), HooksOf<TApplyResult>(events, ApplyCounts));
  result.cancelled = outcome.cancelled;
  result.units = ResultsOf(outcome, &NotRunResult, events);
}

// Collects the entries, builds one plan that puts them back, checks it against the journal and
// then against the units, and passes it to RunPlan. Refusals made before that plan exists, such as
// for an unknown id, carry no unit results, so the listener hears of no unit.
TApplyRunResult TChangeRun::Undo(const TUndoRequest& request, const TApplyEvents& events) {
  TApplyRunResult result;
  const bool english = FOptions.apply.language == TLanguage::English;
  // An undo works from the journal: without one, nothing is posted.
  if (!FOptions.journalPath) {
    result.refusal = TRunRefusal::JournalUnusable;
    result.journalError = english ? "no journal of changes is set: there is nothing to undo"
                                  : "журнал изменений не задан: отменять нечего";
    return result;
  }
  // A dry run of an undo reads the journal too, and writes nothing to it.
  if (!OpenJournal(FOptions.apply.dryRun ? TJournalAccess::Read : TJournalAccess::Write,
                   result.journalError)) {
    result.refusal = TRunRefusal::JournalUnusable;
    return result;
  }
  // Each change as the journal holds it now, not as a caller listed it.
  std::vector<TJournalEntry> entries;
  // A batch and single ids may come in one request: the batch's entries are taken first, then the
  // ids in the order given.
  if (request.batch) {
    TJournalQuery query;
    query.batch = *request.batch;
    if (!FJournal->Find(query, entries, result.journalError)) {
      result.refusal = TRunRefusal::JournalUnusable;
      return result;
    }
    // A batch without entries ends the undo even when ids were given too. The problem carries 0 as
    // its id, as there is no change to name.
    if (entries.empty()) {
      result.refusal = TRunRefusal::UndoRefused;
      result.undoProblems.push_back(
          {0,
           {},
           (english ? "the journal has no batch " : "в журнале нет пакета ") + *request.batch});
      return result;
    }
  }
  for (const std::int64_t id : request.ids) {
    std::optional<TJournalEntry> entry;
    // False is a failure of the journal itself; an id it does not hold is a true return with an
    // empty entry.
    if (!FJournal->Get(id, entry, result.journalError)) {
      result.refusal = TRunRefusal::JournalUnusable;
      return result;
    }
    if (entry) {
      entries.push_back(std::move(*entry));
    } else {
      // Unknown ids are gathered through the whole loop, so that the caller hears of all of them
      // at once; a single one refuses the undo.
      result.undoProblems.push_back(
          {id,
           {},
           (english ? "the journal has no change " : "в журнале нет изменения ") +
               std::to_string(id)});
    }
  }
  if (!result.undoProblems.empty()) {
    result.refusal = TRunRefusal::UndoRefused;
    return result;
  }
  // The whole set is checked before anything is sent, like a plan.
  TUndoPlan undo;
  // Two different ends are kept apart: a false return is a journal that failed, while Ok() below
  // tells whether the changes themselves may be undone.
  if (!BuildUndoPlan(*FJournal, entries, FOptions.apply.force, FOptions.apply.language, undo,
                     result.journalError)) {
    result.refusal = TRunRefusal::JournalUnusable;
    return result;
  }
  if (!undo.Ok()) {
    result.refusal = TRunRefusal::UndoRefused;
    result.undoProblems = std::move(undo.problems);
    result.units = RefusedChanges(entries, result.undoProblems, FOptions.apply.language);
    TellRefused(events, result);
    return result;
  }
  // An undo never overwrites a change made outside the journal, nor goes to
  // another unit that took the address since: every unit is read first and
  // must hold what its change left, and each apply checks it again just
  // before its own post.
  std::function<std::string(const std::string&, const TSettingsRecord&)> precondition;
  // With `force` the units are not read beforehand and `precondition` stays empty, so neither of
  // the two checks takes place.
  if (!FOptions.apply.force) {
    result.undoProblems =
        CheckUndoUnits(undo, FOptions.apply, FleetFor(undo.plan.rows.size(), events));
    // Looked at before the problems, so that a check cut short by a cancel is reported as
    // cancelled and not as a refused undo.
    if (Cancelled()) {
      result.cancelled = true;
      for (const TPlanRow& row : undo.plan.rows) result.units.push_back(NotRunResult(row.device));
      TellRefused(events, result);
      return result;
    }
    if (!result.undoProblems.empty()) {
      result.refusal = TRunRefusal::UndoRefused;
      result.units = RefusedChanges(entries, result.undoProblems, FOptions.apply.language);
      TellRefused(events, result);
      return result;
    }
    precondition = UndoPrecondition(undo, FOptions.apply.language);
  }
  return RunPlan(undo.plan, events, &undo, std::move(precondition));
}

// Posts the form's lines as they stand, on the calling thread, with no address guards and no read
// back. A journal that cannot be opened or written does not stop the post: its error is only
// returned in journalError, without a refusal.
TApplyRunResult TChangeRun::PostForm(const TFormPost& form) {
  TApplyRunResult result;
  TApplyResult post;
  post.device = form.device;
  post.kind = KindFieldValue(form.kind);
  post.before = form.before;
  post.wanted = form.wanted;
  // Without the record read there is nothing to compare: the entry still
  // says what was posted.
  post.changes = DiffRecords(form.before.value_or(TSettingsRecord()), form.wanted);
  post.postedLines = MaskedPostedLines(form.lines);
  std::int64_t ticket = 0;
  bool recorded = false;
  if (UseJournal(result.journalError)) {
    if (TApplyRecorder* recorder = Recorder(1, result.batch)) {
      // Begin comes before the send, so the journal already holds the change if the program ends
      // during the post. The ticket ties this entry to the Finish below.
      recorded = recorder->Begin(post, ticket, result.journalError);
    }
  }
  TExchangeOutcome outcome;
  SendDeviceSettings(form.device, form.password, form.lines, FOptions.apply.exchange, &outcome);
  // Nothing is read back here, so even an answered post is only NotVerified.
  if (outcome.kind == TOutcomeKind::Answered) {
    post.outcome = TApplyOutcome::NotVerified;
  } else {
    post.outcome = TApplyOutcome::PostFailed;
    post.exchange = outcome;
    post.detail = DeviceMessage(outcome);
  }
  post.reason = ApplyResultText(post, TLanguage::English);
  // Only an entry that Begin made is completed; `recorded` also implies that FRecorder is set. The
  // outcome and the reason are filled in by now because Finish is given the whole result.
  if (recorded) {
    if (std::string error = FRecorder->Finish(ticket, post); !error.empty()) {
      result.journalError = std::move(error);
    }
  }
  result.units.push_back(std::move(post));
  return result;
}

// Changes the password on each device through a fleet, with the file's editor and the context
// shared by all of them. When the journal cannot be used, each device gets a refused result and
// nothing is sent.
TPasswordRunResult TChangeRun::ChangePassword(const std::vector<std::string>& devices,
                                              const std::string& newPassword,
                                              const std::string& passwordFile,
                                              const TPasswordEvents& events) {
  TPasswordRunResult result;
  if (!UseJournal(result.journalError)) {
    result.refusal = TRunRefusal::JournalUnusable;
    for (const std::string& device : devices) {
      TPasswordChangeResult refused = PasswordNothingSent(device, {});
      // The text on the next line is made from the whole result, so the apply part has to be in
      // place first.
      refused.apply = NotRecordedResult(device, result.journalError, FOptions.apply.language);
      refused.reason = PasswordChangeText(refused, TLanguage::English);
      result.units.push_back(std::move(refused));
    }
    TellRefused(events, result);
    return result;
  }
  TApplyContext context;
  context.recorder = Recorder(devices.size(), result.batch);
  // One editor serves the whole run, so that every worker reaches the password file through the
  // same object.
  TPasswordFileEditor file(passwordFile);
  TFleetOutcome<TPasswordChangeResult> outcome = RunFleet<TPasswordChangeResult>(
      devices,
      [&](const std::string& device) {
        if (events.onWriting) events.onWriting(device);
        return ChangeUnitPassword(device, newPassword, file, FOptions.apply, context);
      },
      FleetFor(devices.size(), events),
      HooksOf<TPasswordChangeResult>(events, [](const TPasswordChangeResult& result) {
        // Stricter than the test for settings: only a status of Changed counts.
        return result.status == TPasswordChangeStatus::Changed;
      }));
  result.cancelled = outcome.cancelled;
  result.units = ResultsOf(outcome, &PasswordNotRun, events);
  return result;
}

}  // namespace kvl
