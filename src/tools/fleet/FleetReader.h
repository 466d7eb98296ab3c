#pragma once

#include <string>
#include <vector>

#include "FleetEngine.h"
#include "common/ParamList.h"
#include "credentials/DevicePasswords.h"
#include "exchange/HttpExchange.h"

namespace kvl {

// What one address turned out to be when read as a unit.
enum class TFleetReadStatus {
  Found,      // a unit, read
  AuthError,  // answers but refuses the password
  NotAUnit,   // an HTTP server without the settings page
  NoAnswer,   // nothing accepted the connection on either port
  Error,      // anything else: a broken or stalled reply, no status page, or
              // a failure of this computer (then localError is set)
};

// "found", "auth-error", "not-a-unit", "no-answer" or "error".
const char* FleetReadStatusName(TFleetReadStatus status);

struct TFleetRead {
  TFleetReadStatus status = TFleetReadStatus::Error;
  std::string reason;        // the message of the read; empty when found
  TExchangeOutcome outcome;  // what happened: Answered when found
  ParamList params;          // as ReadDeviceSettings fills it; empty unless found
  // errno of a failure of this computer that kept the address from being
  // read; the status is then Error and the reason says so. 0 when none.
  int localError = 0;
};

// One read, exactly as the window's connect makes it, except that a failure
// of this computer is an Error with its own reason, never the unit's.
// `passwords` are the unit's candidates: auth-error only when each was refused.
TFleetRead ReadFleetUnit(const std::string& address, const std::vector<std::string>& passwords,
                         const TExchangeOptions& exchange);

// Reads every address. exchange.cancel, when unset, is taken from
// options.cancel so that a cancel also aborts the reads in flight; "found"
// counts the units read unless hooks.isFound says otherwise.
TFleetOutcome<TFleetRead> ReadFleet(const std::vector<std::string>& addresses,
                                    const TDevicePasswords& passwords, TExchangeOptions exchange,
                                    const TFleetOptions& options = {},
                                    TFleetHooks<TFleetRead> hooks = {});

}  // namespace kvl
