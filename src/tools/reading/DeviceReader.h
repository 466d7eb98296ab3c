#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/ParamList.h"
#include "exchange/HttpExchange.h"

namespace kvl {

// The two pages a read fetches, in this order.
inline constexpr const char* kSettingsPage = "uiadvanced.html";
inline constexpr const char* kStatusPage = "status";

enum TKvlType { kvlOK = 0, kvlCK = 1, kvlUnknown = 2 };

// Shows one message to the user; the window uses a modal box, kvlctl standard error.
using TMessageReporter = std::function<void(const std::string& message)>;

enum class TParamSource { Input, Select };

struct TReadingEntry {
  const char* name;
  TParamSource source;
};

// The 55 device parameters of a read, in the order they are stored.
const std::vector<TReadingEntry>& ReadingList();

// No real unit writes a value anywhere near this long; a page with a longer
// one is not a settings page, and refusing it keeps a read's memory small.
inline constexpr std::size_t kMaxParamValueBytes = 4096;

// Fetches "uiadvanced.html" and "status", stores "KVLTYPE" and the 55
// parameters in `params` (replacing what it held) and returns true. Each of
// `passwords` (the unit's candidates, in order; at least one) is tried as the
// exchange tries any password, its retry after a 401 included, until the unit
// accepts one; `acceptedPassword`, when given, receives that one on success.
// On failure, a page with a value longer than kMaxParamValueBytes and running
// out of memory included, reports exactly one message (DeviceMessage of the
// outcome; a refused password only when every candidate was refused) and
// leaves `params` untouched. `outcome`, when given, says what happened:
// Answered on success.
bool ReadDeviceSettings(const std::string& address, const std::vector<std::string>& passwords,
                        ParamList& params, const TMessageReporter& report,
                        const TExchangeOptions& options = {}, TExchangeOutcome* outcome = nullptr,
                        std::string* acceptedPassword = nullptr);

// "KVLCK", "KVLOK" or "KVLUNK" from the markers of the status page.
void DetectKvlType(const std::string& statusPage, std::string& kind);

TKvlType KvlTypeFromParams(const ParamList& params);

}  // namespace kvl
