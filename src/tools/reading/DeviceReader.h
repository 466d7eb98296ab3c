#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ParamList.h"
#include "exchange/HttpExchange.h"

namespace kvl {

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

// Fetches "uiadvanced.html" and "status" with the password the caller read
// for this connect, stores "KVLTYPE" and the 55 parameters in `params`
// (replacing what it held) and returns true. On failure, a page with a value
// longer than kMaxParamValueBytes and running out of memory included, reports
// exactly one message (DeviceMessage of the outcome) and leaves `params`
// untouched. `outcome`, when given, says what happened: Answered on success.
bool ReadDeviceSettings(const std::string& address, const std::string& password, ParamList& params,
                        const TMessageReporter& report, const TExchangeOptions& options = {},
                        TExchangeOutcome* outcome = nullptr);

// "KVLCK", "KVLOK" or "KVLUNK" from the markers of the status page.
void DetectKvlType(const std::string& statusPage, std::string& kind);

TKvlType KvlTypeFromParams(const ParamList& params);

}  // namespace kvl
