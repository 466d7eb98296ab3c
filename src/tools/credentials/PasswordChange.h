#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "DevicePasswords.h"
#include "PasswordFileEditor.h"
#include "settings/ApplyVerify.h"

namespace kvl {

enum class TPasswordChangeStatus {
  Changed,     // posted and read back with the new password; the old entry removed
  Unverified,  // posted, but not read back with it: both entries stay
  Failed,      // not posted, or the post failed: both entries stay
};

// "changed", "unverified" or "failed".
std::string_view PasswordChangeStatusName(TPasswordChangeStatus status);

struct TPasswordChangeResult {
  std::string device;
  TPasswordChangeStatus status = TPasswordChangeStatus::Failed;
  // One line in English (PasswordChangeText); never a password.
  std::string reason;
  // The apply that posted the new password, once the file held its entry.
  std::optional<TApplyResult> apply;
  // Why the password file could not be rewritten (its own words), when it
  // could not: before the post (nothing was sent) or after it (the old
  // entry stays).
  std::string fileError;
};

// The line of a result in the language: "changed", or what failed and what
// the password file holds now.
std::string PasswordChangeText(const TPasswordChangeResult& result, TLanguage language);

// Changes the password of the unit at `address` so that a crash at any point
// leaves a password that works for it in the file:
//   1. the entry "ADDRESS NEW" goes into the file before every other entry
//      that holds the address, before anything is sent;
//   2. the unit is read with its candidates (options.passwords) and its
//      settings are posted unchanged with the new password;
//   3. the unit is read back with the new password; only then are the other
//      entries naming only this address removed (ranges and the setting stay).
// The new password must have passed PasswordEntryProblem. Safe to call from
// several threads at once with one editor.
TPasswordChangeResult ChangeUnitPassword(const std::string& address, const std::string& newPassword,
                                         TPasswordFileEditor& file, TApplyOptions options,
                                         const TApplyContext& context = {});

}  // namespace kvl
