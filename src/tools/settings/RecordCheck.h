#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "SettingsRecord.h"
#include "common/Language.h"

namespace kvl {

// The messages below are kvlctl's English by default; the windows ask for
// Russian. Field names and values stay as a plan file writes them.

// What a field accepts, as the messages and the help say it ("dhcp or static").
std::string FieldValuesText(std::string_view name, TLanguage language = TLanguage::English);

// Checks a field that a user gives against its table, before any traffic: the
// name must be a field of the record and the value one that the field takes.
// Returns "" when accepted, else one line naming the field and what it accepts.
std::string CheckFieldValue(std::string_view name, std::string_view value,
                            TLanguage language = TLanguage::English);

enum class TMergeOutcome {
  Accepted,
  KindDiffers,  // the given "kind" is not the unit's
  NotOfKind,    // a given field that a unit of this kind does not have
  RuleBroken,   // a given value breaks a rule of the window's checks
};

struct TMergeResult {
  TMergeOutcome outcome = TMergeOutcome::Accepted;
  std::string message;     // one line naming the field and the rule, unless accepted
  TSettingsRecord merged;  // the unit's record with the given fields put in
};

// Puts the fields a user gives (each already accepted by CheckFieldValue; a
// later one of the same name wins) over the record read from the unit, as
// edited controls over the values shown, and checks the result with the rules
// the window colours by. Fields not given keep the unit's values and are not
// checked, as untouched controls are written back as read.
TMergeResult MergeUserFields(const TSettingsRecord& unit, const std::vector<TSettingsField>& given,
                             TLanguage language = TLanguage::English);

}  // namespace kvl
