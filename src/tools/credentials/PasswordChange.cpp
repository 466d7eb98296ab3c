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

TPasswordChangeResult ChangeUnitPassword(const std::string& address, const std::string& newPassword,
                                         TPasswordFileEditor& file, TApplyOptions options) {
  TPasswordChangeResult result{address, TPasswordChangeStatus::Failed, {}};
  if (std::string error = file.PutFirst(address, newPassword); !error.empty()) {
    result.reason = "nothing was sent: " + error;
    return result;
  }
  options.newPassword = newPassword;
  options.dryRun = false;
  options.verify = true;
  const TApplyResult apply = ApplyDeviceSettings(address, {}, options);
  const std::string text = ApplyResultText(apply, TLanguage::English);
  switch (apply.outcome) {
    case TApplyOutcome::Verified:
      break;
    case TApplyOutcome::NoAnswer:
    case TApplyOutcome::Mismatch:
    case TApplyOutcome::ReadBackNotShown:
    case TApplyOutcome::NotVerified:
    case TApplyOutcome::NotVerifiedDhcp:
      result.status = TPasswordChangeStatus::Unverified;
      result.reason = text + "; both entries stay in the password file";
      return result;
    case TApplyOutcome::PostFailed:
      result.reason = text + "; both entries stay in the password file";
      return result;
    default:
      result.reason = text + "; nothing was posted";
      return result;
  }
  if (std::string error = file.KeepOnly(address, newPassword); !error.empty()) {
    result.status = TPasswordChangeStatus::Changed;
    result.reason = "changed, but the old entry stays: " + error;
    return result;
  }
  result.status = TPasswordChangeStatus::Changed;
  result.reason = "changed";
  return result;
}

}  // namespace kvl
