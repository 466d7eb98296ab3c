#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "JournalArguments.h"
#include "fleet/FleetPlan.h"
#include "journal/UndoPlan.h"
#include "settings/ApplyVerify.h"

namespace kvl::cli {

struct TPlanRunOptions {
  std::string path;
  std::size_t jobs = 16;
  bool json = false;
  TApplyOptions apply;  // without the passwords, which Run resolves
  TJournalArguments journal;
  std::string program = "kvlctl apply --plan";  // as the journal names it
  bool batch = true;                            // whether the changes form one batch in the journal
  // For an undo: the changes that its rows put back, journaled as undoes of
  // them; unless apply.force, every unit is read first and the whole undo is
  // refused (exit 2, nothing posted) when any does not hold what its change
  // left, and each apply checks it again before its post.
  const TUndoPlan* undo = nullptr;
};

// `kvlctl apply --plan FILE`: checks the whole plan (every problem listed with
// its row, exit 2, nothing sent; the address guards included), records the
// plan as one batch in the journal, applies its rows as apply does, many units at
// once, and reports a line per row in plan order and the totals, or a JSON
// array of the objects of apply --json. Exit 0 when every row is verified or
// unverified by design, 1 when any failed or was refused, else 3 when any
// shows other values or did not answer after the post; 130 after Ctrl+C.
int RunPlan(TPlanRunOptions options, std::ostream& out, std::ostream& err);

// RunPlan from the address guards on, for a plan already parsed and checked.
int ApplyCheckedPlan(const TFleetPlan& plan, TPlanRunOptions options, std::ostream& out,
                     std::ostream& err);

// "kvlctl: nothing was undone:" and each problem on a line of its own.
void WriteUndoRefusal(std::ostream& err, const std::vector<TUndoProblem>& problems);

}  // namespace kvl::cli
