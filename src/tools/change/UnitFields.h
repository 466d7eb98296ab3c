#pragma once

#include <string>
#include <vector>

#include "settings/SettingsRecord.h"

namespace kvl {

// The fields one unit is to get in an apply of given fields.
struct TUnitFields {
  std::string device;
  std::vector<TSettingsField> fields;
};

}  // namespace kvl
