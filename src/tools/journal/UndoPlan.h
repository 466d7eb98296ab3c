#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ChangeJournal.h"
#include "exchange/ExchangeOutcome.h"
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

// An undo of journaled changes as a plan: per change, a row that posts its
// unit's kind and the fields the change changed, with their values before
// it, at the unit's address after it.
struct TUndoPlan {
  TFleetPlan plan;
  // The change that the row of each device puts back.
  std::map<std::string, std::int64_t> undoes;
  // Nothing may be posted while any.
  std::vector<TUndoProblem> problems;

  bool Ok() const { return problems.empty(); }
};

// The undo of `entries` (each once; entries read with their records), the
// whole set checked before anything is sent; `force` skips the refusals of
// UndoRefusal; the problems are in `language`. False, with `error`, when the
// journal cannot be read.
bool BuildUndoPlan(TChangeJournal& journal, const std::vector<TJournalEntry>& entries, bool force,
                   TLanguage language, TUndoPlan& undo, std::string& error);

}  // namespace kvl
