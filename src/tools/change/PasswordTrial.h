#pragma once

#include <string>

#include "credentials/PasswordFileEditor.h"
#include "exchange/HttpExchange.h"
#include "fleet/FleetReader.h"

namespace kvl {

// A unit read with a password someone typed for it.
struct TPasswordTrial {
  // The read with that password alone; Found when the unit accepted it.
  TFleetRead read;
  // Why the password file did not keep a password the unit accepted (the
  // file's own words); "" when it did or the unit refused it.
  std::string fileError;
};

// Reads the unit at `address` with `password` alone, tried as any password
// is (the retry after a 401 included), and, when the unit accepts it, puts
// the entry "ADDRESS PASSWORD" before every entry that holds the address, so
// that every later read uses it first. A refused password is written
// nowhere. The password must have passed PasswordEntryProblem. Safe to call
// from several threads at once with one editor.
TPasswordTrial TryUnitPassword(const std::string& address, const std::string& password,
                               TPasswordFileEditor& file, const TExchangeOptions& exchange);

}  // namespace kvl
