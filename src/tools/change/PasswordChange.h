#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apply/ApplyVerify.h"
#include "credentials/DevicePasswords.h"
#include "credentials/PasswordFileEditor.h"

namespace kvl {

enum class TPasswordChangeStatus {
  Changed,     // posted, read back with the new password, the old one refused,
               // the new entry first in the file and the old entry removed
  Unverified,  // posted, but not read back with it, or the old one still
               // works, or the file had lost the new entry: both entries stay
  Failed,      // not posted, or the post failed (both entries stay), or the
               // file does not hold the new entry after the post
};

// "changed", "unverified" or "failed".
std::string_view PasswordChangeStatusName(TPasswordChangeStatus status);

// What came to light after the unit was read back with the new password.
enum class TPasswordAfterPost {
  Done,          // the old passwords are refused; the new entry is first
  OldTaken,      // the unit still takes an old password: it may take any
  OldUnknown,    // a read with an old password failed otherwise (oldCheck)
  EntryPutBack,  // another program had rewritten the file without the new
                 // entry; it is first again
  EntryNotHeld,  // the file does not hold the new entry (fileError)
};

struct TPasswordChangeResult {
  std::string device;
  TPasswordChangeStatus status = TPasswordChangeStatus::Failed;
  // One line in English (PasswordChangeText); never a password.
  std::string reason;
  // The apply that posted the new password, once the file held its entry.
  std::optional<TApplyResult> apply;
  // Why the password file could not be rewritten (its own words), when it
  // could not: before the post (nothing was sent) or after it (the old
  // entry stays, or the new one is missing).
  std::string fileError;
  // After a verified post.
  TPasswordAfterPost afterPost = TPasswordAfterPost::Done;
  // The status and reason of the read with an old password (OldUnknown).
  std::string oldCheck;
};

// The result of a unit that was never posted to, and why.
TPasswordChangeResult PasswordNothingSent(const std::string& device, std::string reason);

// The line of a result in the language: "changed", or what failed and what
// the password file holds now.
std::string PasswordChangeText(const TPasswordChangeResult& result, TLanguage language);

// Changes the password of the unit at `address` so that a crash at any point
// leaves a password that works for it in the file:
//   1. the entry "ADDRESS NEW" goes into the file before every other entry
//      that holds the address, before anything is sent;
//   2. the unit is read with its candidates (options.passwords) and its
//      settings are posted unchanged with the new password;
//   3. the unit is read back with the new password, then with each of its
//      other candidates alone, which it must refuse: a unit that takes any
//      password tells nothing by taking the new one;
//   4. only then are the other entries naming only this address removed
//      (ranges and the setting stay), once the file, under its lock, still
//      holds the new entry first; a file another program rewrote without it
//      gets it back first, and the change is not reported changed.
// The new password must have passed PasswordEntryProblem. Safe to call from
// several threads at once with one editor.
TPasswordChangeResult ChangeUnitPassword(const std::string& address, const std::string& newPassword,
                                         TPasswordFileEditor& file, TApplyOptions options,
                                         const TApplyContext& context = {});

}  // namespace kvl
