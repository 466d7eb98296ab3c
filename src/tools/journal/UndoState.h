#pragma once

#include <string>
#include <vector>

#include "UndoPlan.h"
#include "apply/ApplyVerify.h"
#include "fleet/FleetEngine.h"

namespace kvl {

// An undo posts to a unit only while it holds what the change to put back
// left: an undo never overwrites a change made outside the journal, nor goes
// to another unit that took the address since.

// Why the unit at `device`, holding `now`, keeps `undone` from being put
// back: the fields that differ, what the unit holds in them now and what the
// change left; "" when they agree.
std::string UndoStateRefusal(const std::string& device, const TUndoneChange& undone,
                             const TSettingsRecord& now, TLanguage language);

// The precondition (TApplyOptions::precondition) of the undo's applies: each
// unit must hold what its change left.
std::function<std::string(const std::string& address, const TSettingsRecord& record)>
UndoPrecondition(const TUndoPlan& undo, TLanguage language);

// Reads every unit of the undo as its apply does (options' passwords and
// exchange), at most fleet.jobs at once, and lists each one that does not
// hold what its change left, in options.language, so that the whole undo can
// be refused before anything is posted. A unit that cannot be read is not
// listed: its apply fails at the same read.
std::vector<TUndoProblem> CheckUndoUnits(const TUndoPlan& undo, TApplyOptions options,
                                         const TFleetOptions& fleet);

}  // namespace kvl
