#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "JournalArguments.h"
#include "apply/ApplyVerify.h"
#include "change/ChangeRun.h"
#include "fleet/FleetPlan.h"
#include "journal/UndoPlan.h"

namespace kvl::cli {

struct TPlanRunOptions {
  std::string path;
  std::size_t jobs = 16;
  bool json = false;
  TApplyOptions apply;  // without the passwords, which Run resolves
  TJournalArguments journal;
  std::string program = "kvlctl apply --plan";  // as the journal names it
  bool batch = true;                            // whether the changes form one batch in the journal
};

// The run of changes that apply --plan and undo make: the journal as
// given, one batch when `batch`, the jobs, the cancel flag.
TChangeRunOptions PlanChangeOptions(const TPlanRunOptions& options,
                                    const std::atomic<bool>* cancel);

// `kvlctl apply --plan FILE`: checks the whole plan (every problem listed with
// its row, exit 2, nothing sent; the address guards included), records the
// plan as one batch in the journal, applies its rows as apply does, many units at
// once, and reports a line per row in plan order and the totals, or a JSON
// array of the objects of apply --json. Exit 0 when every row is verified or
// unverified by design, 1 when any failed or was refused, else 3 when any
// shows other values or did not answer after the post; 130 after Ctrl+C.
int RunPlan(TPlanRunOptions options, std::ostream& out, std::ostream& err);

// Runs `operation` (a plan or an undo of the change service) with Ctrl+C
// and the progress line, and reports its end as RunPlan does; the journal's
// and the guards' refusals included. The passwords are in options.apply.
int RunAndReportPlan(
    const TPlanRunOptions& options,
    const std::function<TApplyRunResult(TChangeRun& run, const TApplyEvents& events)>& operation,
    std::ostream& out, std::ostream& err);

// "kvlctl: nothing was undone:" and each problem on a line of its own.
void WriteUndoRefusal(std::ostream& err, const std::vector<TUndoProblem>& problems);

}  // namespace kvl::cli
