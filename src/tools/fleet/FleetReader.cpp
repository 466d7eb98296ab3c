/*
 * Reads units and sorts each result into a TFleetReadStatus. ReadFleet gives RunFleet a task that
 * calls ReadFleetUnit for an address, and ReadFleetUnit wraps ReadDeviceSettings, telling failures
 * of this computer from those of the unit. StatusOf is consulted only for a failed read without a
 * local error.
 */
#include "FleetReader.h"

#include "common/LocalFailure.h"
#include "reading/DeviceReader.h"

namespace kvl {

namespace {

TFleetReadStatus StatusOf(const TExchangeOutcome& outcome) {
  switch (outcome.kind) {
    case TOutcomeKind::Answered:
      return TFleetReadStatus::Found;
    case TOutcomeKind::PasswordRefused:
      return TFleetReadStatus::AuthError;
    case TOutcomeKind::NotFound:
      return TFleetReadStatus::NotAUnit;
    case TOutcomeKind::NoAnswer:
      return TFleetReadStatus::NoAnswer;
    // Kinds not named above count as a plain error.
    default:
      return TFleetReadStatus::Error;
  }
}

}  // namespace

const char* FleetReadStatusName(TFleetReadStatus status) {
  switch (status) {
    case TFleetReadStatus::Found:
      return "found";
    case TFleetReadStatus::AuthError:
      return "auth-error";
    case TFleetReadStatus::NotAUnit:
      return "not-a-unit";
    case TFleetReadStatus::NoAnswer:
      return "no-answer";
    case TFleetReadStatus::Error:
      break;
  }
  return "error";
}

TFleetRead ReadFleetUnit(const std::string& address, const std::string& password,
                         const TExchangeOptions& exchange) {
  TFleetRead read;
  // Works on a copy, because localError must point into this call's own result while the caller's
  // options may serve other reads.
  TExchangeOptions options = exchange;
  options.localError = &read.localError;
  const bool ok = ReadDeviceSettings(
      address, password, read.params,
      [&read](const std::string& message) { read.reason = message; }, options, &read.outcome);
  if (ok) {
    // A local error noted on the way no longer matters once the read has succeeded.
    read.localError = 0;
    read.status = TFleetReadStatus::Found;
  } else if (read.localError != 0) {
    // Tested before the outcome, so that a failure here is not blamed on the unit; its reason
    // replaces the message of the read.
    read.status = TFleetReadStatus::Error;
    read.reason = LocalFailureReason(read.localError);
  } else {
    read.status = StatusOf(read.outcome);
  }
  return read;
}

TFleetOutcome<TFleetRead> ReadFleet(const std::vector<std::string>& addresses,
                                    const std::string& password, TExchangeOptions exchange,
                                    const TFleetOptions& options, TFleetHooks<TFleetRead> hooks) {
  // A cancel flag set by the caller in exchange is kept.
  if (exchange.cancel == nullptr) exchange.cancel = options.cancel;
  if (!hooks.isFound) {
    hooks.isFound = [](const TFleetRead& read) { return read.status == TFleetReadStatus::Found; };
  }
  return RunFleet<TFleetRead>(
      addresses,
      [&](const std::string& address) { return ReadFleetUnit(address, password, exchange); },
      options, hooks);
}

}  // namespace kvl
