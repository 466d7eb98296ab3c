#pragma once

#include <string>
#include <vector>

#include "common/ParamList.h"
#include "exchange/HttpExchange.h"
#include "settings/SettingsRecord.h"

namespace kvl {

enum class TRecordRead {
  Read,        // the unit was read and its record made
  ReadFailed,  // the read failed; the message is the read's one message
  NotShown,    // a value cannot be shown; the message is the mapping's error
};

// A unit as read: its parameters and the record they show.
struct TUnitSettings {
  ParamList deviceParams;
  TSettingsRecord record;
};

// The text of a read or an apply that ran out of memory.
inline constexpr const char* kOutOfMemoryMessage = "out of memory";

// Reads the unit at `address` as the window's connect does, trying the
// candidate passwords as ReadDeviceSettings does, and makes its record. On
// failure `message` holds the one message and `unit` is untouched; `outcome`,
// when given, says what the read came to (Answered unless ReadFailed);
// `acceptedPassword`, when given, receives the password the unit took.
TRecordRead ReadSettingsRecord(const std::string& address,
                               const std::vector<std::string>& passwords, TUnitSettings& unit,
                               std::string& message, const TExchangeOptions& options = {},
                               TExchangeOutcome* outcome = nullptr,
                               std::string* acceptedPassword = nullptr);

}  // namespace kvl
