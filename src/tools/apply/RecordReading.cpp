/*
 * Reads one unit over the network into a local pair of parameters and record, and turns a failed
 * read, a value that cannot be shown or exhausted memory into a status with one message.
 */
#include "RecordReading.h"

#include <new>

#include "reading/DeviceReader.h"

namespace kvl {

TRecordRead ReadSettingsRecord(const std::string& address,
                               const std::vector<std::string>& passwords, TUnitSettings& unit,
                               std::string& message, const TExchangeOptions& options,
                               TExchangeOutcome* outcome, std::string* acceptedPassword) {
  try {
    TUnitSettings read;
    std::string readMessage;
    if (!ReadDeviceSettings(
            address, passwords, read.deviceParams,
            [&readMessage](const std::string& text) { readMessage = text; }, options, outcome,
            acceptedPassword)) {
      message = readMessage;
      return TRecordRead::ReadFailed;
    }
    std::string error;
    if (!RecordFromDeviceParams(read.deviceParams, read.record, error)) {
      message = error;
      return TRecordRead::NotShown;
    }
    // Handed over only after both steps succeeded, which keeps the caller's unit as it was on each
    // failure.
    unit = std::move(read);
    message.clear();
    return TRecordRead::Read;
  } catch (const std::bad_alloc&) {
    // The read may have set the outcome before memory ran out, so it is overwritten to agree with
    // ReadFailed.
    if (outcome != nullptr) *outcome = {TOutcomeKind::LocalError, 0};
    message = kOutOfMemoryMessage;
    return TRecordRead::ReadFailed;
  }
}

}  // namespace kvl
