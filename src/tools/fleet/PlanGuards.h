#pragma once

#include <vector>

#include "FleetPlan.h"
#include "apply/AddressGuards.h"
#include "common/Language.h"

namespace kvl {

// The address guards over a whole plan, before any unit is posted to: a row
// whose new static ip is the device of another row (a swap, or a unit moved
// onto one the plan still has to reach) is a problem whatever `force` says;
// a new ip off this computer's networks, or at which a device answers, is a
// problem unless `force`. Problems in row order, worded in `language`.
std::vector<TPlanProblem> CheckPlanMoves(const TFleetPlan& plan, const TGuardOptions& options,
                                         bool force, TLanguage language = TLanguage::English);

}  // namespace kvl
