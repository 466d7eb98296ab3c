#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ChangeJournal.h"
#include "common/Language.h"
#include "fleet/FleetPlan.h"

namespace kvl {

// The address at which the unit of a change is to be found after it.
std::string AddressAfter(const TJournalEntry& entry);

// Why the change cannot be undone now, or "" when it can: a change whose
// outcome is unknown or that failed, one already undone, or one after which
// another change (not itself undone, nor an undo of a change after it)
// touched the same unit. `error` is set when the journal cannot be read.
std::string UndoRefusal(TChangeJournal& journal, const TJournalEntry& entry, TLanguage language,
                        std::string& error);

// One change that cannot be undone, and why.
struct TUndoProblem {
  std::int64_t id = 0;
  std::string device;  // the unit's address after the change
  std::string message;
};

// The change that one row of an undo puts back, and what its unit must hold
// for it (UndoStateRefusal): what the change left.
struct TUndoneChange {
  std::int64_t id = 0;
  // The record read back after the change, else the one posted.
  TSettingsRecord left;
  // The fields compared: the kind and those the change changed; every field
  // when the change moved the unit or its undo moves it back, since at an
  // address only the whole record tells apart another unit that took it.
  std::vector<std::string_view> fields;
  bool wholeRecord = false;
};

// An undo of journaled changes as a plan: per change, a row that posts its
// unit's kind and the fields the change changed, with their values before
// it, at the unit's address after it.
struct TUndoPlan {
  TFleetPlan plan;
  // The change that the row of each device puts back.
  std::map<std::string, TUndoneChange> undoes;
  // Nothing may be posted while any.
  std::vector<TUndoProblem> problems;

  bool Ok() const { return problems.empty(); }
};

// The undo of `entries` (each once; entries read with their records), the
// whole set checked before anything is sent; `force` skips the refusals of
// UndoRefusal and the lack of a record after a change (nothing to compare
// the unit with); the problems are in `language`. False, with `error`, when
// the journal cannot be read.
bool BuildUndoPlan(TChangeJournal& journal, const std::vector<TJournalEntry>& entries, bool force,
                   TLanguage language, TUndoPlan& undo, std::string& error);

}  // namespace kvl
