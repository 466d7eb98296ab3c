#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

// Why consecutive addresses cannot be given.
enum class TRenumberProblem {
  None,
  BadStart,     // the first address or the mask is not valid for a unit
  PastNetwork,  // the range runs into the broadcast address or out of the network
  Taken,        // an address of the range is held by another unit
};

// The addresses for a renumbering of several units, or why there are none.
struct TRenumbering {
  // One per unit, in the order of the units; empty when refused.
  std::vector<std::string> addresses;
  TRenumberProblem problem = TRenumberProblem::None;
  std::string address;  // the address that is refused
  std::string holder;   // for Taken: the unit that holds it

  bool Ok() const { return problem == TRenumberProblem::None; }
};

// Gives units[i] the address first + i, as technicians commission a row of
// units, so that no address goes to two units. Every address must be a host
// address of first's network under mask. `held` maps the addresses that units
// hold now to those units; an address held by a unit other than the one it
// would go to is refused (a unit may keep its own).
TRenumbering NumberConsecutively(std::string_view first, std::string_view mask,
                                 const std::vector<std::string>& units,
                                 const std::map<std::string, std::string>& held);

}  // namespace kvl
