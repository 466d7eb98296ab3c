#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PasswordChange.h"
#include "UnitFields.h"
#include "apply/AddressGuards.h"
#include "apply/ApplyText.h"
#include "apply/ApplyVerify.h"
#include "common/ParamList.h"
#include "fleet/FleetEngine.h"
#include "fleet/FleetPlan.h"
#include "journal/ChangeJournal.h"
#include "journal/UndoPlan.h"

namespace kvl {

class TJournalRecorder;

// Whether the changes of one run form a batch in the journal (undo --batch).
enum class TChangeBatch {
  WhenSeveral,  // a run of more than one unit's changes is one batch
  Always,       // every run is one batch, a plan of one row too
};

// How a run of changes is made: values only. The run owns what the changes
// share (the journal and its recorder, the address guards, the descriptors),
// so that every program makes a change the same way.
struct TChangeRunOptions {
  // How the journal names the program's changes: "kvlctl apply", "kvl-fleet".
  std::string program;
  // The journal of changes; none: the changes are not journaled.
  std::optional<std::string> journalPath;
  TChangeBatch batch = TChangeBatch::WhenSeveral;
  // Each unit's apply; its language is the run's.
  TApplyOptions apply;
  // At most this many units at once.
  std::size_t jobs = 16;
  // When set and true, no further unit starts and the exchanges in flight end
  // within about a second. The caller's flag, read for the run's lifetime.
  const std::atomic<bool>* cancel = nullptr;
};

// Why a run sent nothing at all.
enum class TRunRefusal {
  None,
  JournalUnusable,  // the journal cannot be opened or read
  AddressMoves,     // the address guards refused moves of the plan
  UndoRefused,      // a change cannot be undone (or is not in the journal)
};

// What a run hears while it goes, from the threads of the run.
template <typename TUnitResult>
struct TChangeEvents {
  // A unit's change starts: called from the unit's own thread, so from
  // several at once.
  std::function<void(const std::string& device)> onWriting;
  // The rest come one call at a time and need no lock of their own.
  // A unit's change ended, or was refused, or a cancel kept it from its
  // turn: once for every unit of the run.
  std::function<void(const TUnitResult& result)> onUnit;
  TFleetProgressCallback onProgress;
  // This computer allows fewer descriptors than the jobs need: the run goes
  // on with this many units at once.
  std::function<void(std::size_t jobs)> onFewerJobs;
};

template <typename TUnitResult>
struct TChangeRunResult {
  TRunRefusal refusal = TRunRefusal::None;
  // JournalUnusable: the journal's own words.
  std::string journalError;
  // AddressMoves: the rows the guards refused, in row order, in the run's
  // language; UndoRefused: the changes that cannot be undone.
  std::vector<TPlanProblem> moves;
  std::vector<TUndoProblem> undoProblems;
  // The journal's batch of the run's changes; "" for none.
  std::string batch;
  // One per unit in the order given; a unit that a cancel kept from its turn
  // has the result of a unit not run. A refused run has a result for each
  // unit it knows, saying why nothing was sent to it: none when the journal
  // could not give the changes of an undo.
  std::vector<TUnitResult> units;
  // A cancel cut the run short.
  bool cancelled = false;

  bool Refused() const { return refusal != TRunRefusal::None; }
};

using TApplyRunResult = TChangeRunResult<TApplyResult>;
using TPasswordRunResult = TChangeRunResult<TPasswordChangeResult>;
using TApplyEvents = TChangeEvents<TApplyResult>;
using TPasswordEvents = TChangeEvents<TPasswordChangeResult>;

// The units of each status in a run's results (indexed by TApplyStatus).
TApplyCounts CountApplyStatuses(const std::vector<TApplyResult>& results);

// The configurator window's Apply: the form lines of its controls, posted as
// they are.
struct TFormPost {
  std::string device;
  TKvlType kind = kvlUnknown;
  // The unit's record as read at the connect; none when it cannot be shown.
  std::optional<TSettingsRecord> before;
  // The record of the controls.
  TSettingsRecord wanted;
  ParamList lines;
  // Authorises the post; the lines carry the password the unit keeps.
  std::string password;
};

// Which changes an undo puts back: journal ids, or every change of a batch.
struct TUndoRequest {
  std::vector<std::int64_t> ids;
  std::optional<std::string> batch;
};

// The one way a program changes units: an apply of given fields, a plan,
// an undo of journaled changes or a password change, each journaled, guarded
// and many units at once in the same way. One run object serves one
// operation; the journal opens once, at Open or the operation's start.
class TChangeRun {
 public:
  explicit TChangeRun(TChangeRunOptions options);
  ~TChangeRun();
  TChangeRun(const TChangeRun&) = delete;
  TChangeRun& operator=(const TChangeRun&) = delete;

  // Opens the journal now, as a command does before it asks for anything:
  // "" or the journal's own words. A dry run and a run without a journal
  // open nothing.
  std::string Open();

  // Writes each unit its fields: the address guards check each new ip
  // before the unit is posted to.
  TApplyRunResult Apply(const std::vector<TUnitFields>& units, const TApplyEvents& events = {});
  // Applies the rows of a checked plan after the guards of the whole plan:
  // a move they refuse refuses the run, with nothing sent.
  TApplyRunResult ApplyPlan(const TFleetPlan& plan, const TApplyEvents& events = {});
  // Puts back the record before each change asked for, as a plan of the
  // units at their addresses after the changes; the whole set is checked
  // first (UndoRefusal unless apply.force, then the guards of the plan), and,
  // unless apply.force, every unit is read and must hold what its change
  // left: the fields it changed, or its whole record when it moved.
  TApplyRunResult Undo(const TUndoRequest& request, const TApplyEvents& events = {});
  // Posts the window's form once, journaled, without reading the unit first
  // or back (the window never verified): the one unit's result is
  // "unverified" when the unit took the post, else "failed" with the
  // exchange. A journal that cannot be used does not stop the post, as the
  // window has always applied: its words are in journalError, and a journal
  // that could not be opened is tried again at the next post.
  TApplyRunResult PostForm(const TFormPost& form);
  // Changes the password of each unit (ChangeUnitPassword) with the file at
  // `passwordFile`. The new password must have passed PasswordEntryProblem.
  TPasswordRunResult ChangePassword(const std::vector<std::string>& devices,
                                    const std::string& newPassword, const std::string& passwordFile,
                                    const TPasswordEvents& events = {});

 private:
  // Opens the journal for writing unless open, not wanted or a dry run;
  // false when it cannot be.
  bool UseJournal(std::string& error);
  // Opens the journal unless open or not wanted; false when it cannot be.
  bool OpenJournal(TJournalAccess access, std::string& error);
  // A recorder of the run's batch for `units` changes, when journaled.
  TApplyRecorder* Recorder(std::size_t units, std::string& batch);
  // The jobs for `units`, fewer when this computer allows fewer descriptors.
  template <typename TUnitResult>
  TFleetOptions FleetFor(std::size_t units, const TChangeEvents<TUnitResult>& events) const;
  // A plan, or the plan of an undo (its changes journaled as undone, each
  // apply checked by the precondition).
  TApplyRunResult RunPlan(
      const TFleetPlan& plan, const TApplyEvents& events, const TUndoPlan* undo,
      std::function<std::string(const std::string&, const TSettingsRecord&)> precondition);
  bool Cancelled() const;
  // Every unit of a run whose journal cannot be used: nothing was posted.
  void RefuseForJournal(const std::vector<TUnitFields>& units, const TApplyEvents& events,
                        TApplyRunResult& result) const;
  // Applies each unit its fields, at most FOptions.jobs at once.
  void RunApplies(const std::vector<TUnitFields>& units, const TApplyContext& context,
                  const TApplyEvents& events, TApplyRunResult& result);

  TChangeRunOptions FOptions;
  std::unique_ptr<TChangeJournal> FJournal;
  std::unique_ptr<TJournalRecorder> FRecorder;
};

}  // namespace kvl
