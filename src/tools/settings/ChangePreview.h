#pragma once

#include <optional>
#include <string>
#include <vector>

#include "RecordDiff.h"
#include "SettingsRecord.h"

namespace kvl {

// What a change would do to one unit, worked out from the record last read
// from it, before anything is sent.
struct TUnitPreview {
  std::string device;
  bool known = false;   // a record of the unit was at hand
  std::string problem;  // why the given fields do not go with its record
  std::vector<TFieldChange> changes;
};

TUnitPreview PreviewUnitChange(const std::string& device,
                               const std::optional<TSettingsRecord>& held,
                               const std::vector<TSettingsField>& given);

// How many units a field's change touches.
struct TFieldCount {
  std::string field;
  std::size_t units = 0;

  bool operator==(const TFieldCount&) const = default;
};

// Per field that some unit's change touches, in table order.
std::vector<TFieldCount> CountFieldChanges(const std::vector<TUnitPreview>& units);

}  // namespace kvl
