/*
 * Changes a unit's password in an order that keeps the file ahead of the unit: the new entry is
 * written first, then the settings are posted, and old entries go only after a verified read-back.
 * The result gathers the outcome of each step, and PasswordChangeText derives its wording from
 * those fields, so they must be set before it is called.
 */
#include "PasswordChange.h"

#include "settings/ApplyText.h"

namespace kvl {

std::string_view PasswordChangeStatusName(TPasswordChangeStatus status) {
  switch (status) {
    case TPasswordChangeStatus::Changed:
      return "changed";
    case TPasswordChangeStatus::Unverified:
      return "unverified";
    case TPasswordChangeStatus::Failed:
      break;
  }
  return "failed";
}

std::string PasswordChangeText(const TPasswordChangeResult& result, TLanguage language) {
  const bool english = language == TLanguage::English;
  // Without an apply result the change stopped at the password file, so fileError holds the
  // reason.
  if (!result.apply) {
    return (english ? "nothing was sent: " : "ничего не отправлено: ") + result.fileError;
  }
  const std::string text = ApplyResultText(*result.apply, language);
  const std::string bothStay = english ? "; both entries stay in the password file"
                                       : "; обе записи остаются в файле паролей";
  switch (result.status) {
    case TPasswordChangeStatus::Changed:
      if (result.fileError.empty()) return english ? "changed" : "пароль изменён";
      return (english ? "changed, but the old entry stays: "
                      : "пароль изменён, но прежняя запись осталась: ") +
             result.fileError;
    case TPasswordChangeStatus::Unverified:
      return text + bothStay;
    case TPasswordChangeStatus::Failed:
      break;
  }
  // After a failed post both passwords are still named as kept; the other failures here are
  // reported as having posted nothing.
  if (result.apply->outcome == TApplyOutcome::PostFailed) return text + bothStay;
  // The Russian texts of these ends say so already.
  return english ? text + "; nothing was posted" : text;
}

TPasswordChangeResult ChangeUnitPassword(const std::string& address, const std::string& newPassword,
                                         TPasswordFileEditor& file, TApplyOptions options,
                                         const TApplyContext& context) {
  TPasswordChangeResult result{address, TPasswordChangeStatus::Failed, {}, std::nullopt, {}};
  // An empty string means success. On an error the function returns before contacting the unit,
  // which would otherwise get a password the file lacks.
  if (std::string error = file.PutFirst(address, newPassword); !error.empty()) {
    result.fileError = std::move(error);
    result.reason = PasswordChangeText(result, TLanguage::English);
    return result;
  }
  // These three override whatever the caller set: a dry run would post nothing, and without
  // verification the old entry could not be removed.
  options.newPassword = newPassword;
  options.dryRun = false;
  options.verify = true;
  result.apply = ApplyDeviceSettings(address, {}, options, context);
  switch (result.apply->outcome) {
    case TApplyOutcome::Verified:
      result.status = TPasswordChangeStatus::Changed;
      // An error here leaves the status at Changed, since the unit already has the new password;
      // the text then adds that the old entry stays.
      result.fileError = file.KeepOnly(address, newPassword);
      break;
    case TApplyOutcome::NoAnswer:
    case TApplyOutcome::Mismatch:
    case TApplyOutcome::ReadBackNotShown:
    case TApplyOutcome::NotVerified:
    case TApplyOutcome::NotVerifiedDhcp:
      result.status = TPasswordChangeStatus::Unverified;
      break;
    default:
      break;
  }
  result.reason = PasswordChangeText(result, TLanguage::English);
  return result;
}

}  // namespace kvl
