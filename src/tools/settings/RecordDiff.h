#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "SettingsRecord.h"

namespace kvl {

// One field that an apply changes: what the unit holds and what it will hold.
struct TFieldChange {
  std::string field;
  std::string from;
  std::string to;

  bool operator==(const TFieldChange&) const = default;
};

// The change that a password change lists: records never hold the password,
// so the change says only that it was changed, never from what or to what.
inline constexpr std::string_view kPasswordChangeField = "password";
TFieldChange PasswordChangeMark();
bool IsPasswordChangeMark(const TFieldChange& change);

// The fields, in table order, whose values differ between what the unit holds
// and what is wanted. Records never hold the password, so neither does a diff.
std::vector<TFieldChange> DiffRecords(const TSettingsRecord& held, const TSettingsRecord& wanted);

// "name: old -> new"; an empty value is written "" so that a cleared field
// stays visible. The password change mark is "password: changed".
std::string ChangeLine(const TFieldChange& change);

// Every change's ChangeLine, joined by "; ", appended to `line`.
void AppendChangeLines(std::string& line, const std::vector<TFieldChange>& changes);

}  // namespace kvl
