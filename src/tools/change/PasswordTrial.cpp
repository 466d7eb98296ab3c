/*
 * Reads a unit with one given password and puts that password first in the file only when the read
 * finds the unit.
 */
#include "PasswordTrial.h"

namespace kvl {

TPasswordTrial TryUnitPassword(const std::string& address, const std::string& password,
                               TPasswordFileEditor& file, const TExchangeOptions& exchange) {
  TPasswordTrial trial;
  trial.read = ReadFleetUnit(address, {password}, exchange);
  if (trial.read.status == TFleetReadStatus::Found) {
    trial.fileError = file.PutFirst(address, password);
  }
  return trial;
}

}  // namespace kvl
