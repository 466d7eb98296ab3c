/*
 * Replaces a unit's password in steps that each depend on the one before: file entry, post with
 * read-back, trial of the old passwords, removal of the old entries. One TPasswordChangeResult
 * carries the state through them, and the step that stops the change decides which of its fields
 * are set. The text functions later rebuild the line from those fields, in English or Russian, so
 * they must run after the last field is filled.
 */
#include "PasswordChange.h"

#include <algorithm>
#include <vector>

#include "apply/ApplyText.h"
#include "fleet/FleetReader.h"

namespace kvl {

std::string_view PasswordChangeStatusName(TPasswordChangeStatus status) {
  switch (status) {
    case TPasswordChangeStatus::Changed:
      return "changed";
    case TPasswordChangeStatus::Unverified:
      return "unverified";
    case TPasswordChangeStatus::Failed:
      // Failed shares the return below the switch, so a value outside the enum also reads as
      // "failed".
      break;
  }
  return "failed";
}

namespace {

// The line of a verified post, by what came after it.
std::string AfterPostText(const TPasswordChangeResult& result, bool english) {
  const std::string bothStay = english ? "; both entries stay in the password file"
                                       : "; обе записи остаются в файле паролей";
  switch (result.afterPost) {
    case TPasswordAfterPost::Done:
      // A file error here does not undo the change: the new entry is first, and only the removal
      // of the old one failed.
      if (result.fileError.empty()) return english ? "changed" : "пароль изменён";
      return (english ? "changed, but the old entry stays: "
                      : "пароль изменён, но прежняя запись осталась: ") +
             result.fileError;
    case TPasswordAfterPost::OldTaken:
      return (english ? "the new password works, but so does the old one: the unit may take any "
                        "password"
                      : "новый пароль действует, но и прежний тоже: устройство, возможно, "
                        "принимает любой пароль") +
             bothStay;
    case TPasswordAfterPost::OldUnknown:
      return (english ? "the new password works, but whether the old one is refused is unknown: "
                      : "новый пароль действует, но отвергается ли прежний, неизвестно: ") +
             result.oldCheck + bothStay;
    case TPasswordAfterPost::EntryPutBack:
      return english ? "changed, but another program had rewritten the password file without the "
                       "new entry: it is first again, and the old entries stay"
                     : "пароль изменён, но другая программа переписала файл паролей без новой "
                       "записи: она снова первая, прежние записи остались";
    case TPasswordAfterPost::EntryNotHeld:
      break;
  }
  return (english ? "changed on the unit, but the password file does not hold the new password: "
                  : "пароль устройства изменён, но в файле паролей нового пароля нет: ") +
         result.fileError;
}

// How the unit answers each of its other candidates alone, once it took the
// new password: the first it takes, else the first read that tells nothing.
void CheckOldPasswords(const std::string& address, const std::string& newPassword,
                       const TApplyOptions& options, TPasswordChangeResult& result) {
  std::vector<std::string> checked;
  for (const std::string& old : options.passwords.For(address)) {
    // The new password would be taken and count as an old one, and a repeat would cost a second
    // read. Candidates new, a, a, b give two reads: a, then b.
    if (old == newPassword || std::find(checked.begin(), checked.end(), old) != checked.end()) {
      continue;
    }
    checked.push_back(old);
    const TFleetRead read = ReadFleetUnit(address, {old}, options.exchange);
    // A refusal is the wanted answer; when every read ends so, or there is no other candidate,
    // afterPost stays Done.
    if (read.status == TFleetReadStatus::AuthError) continue;
    if (read.status == TFleetReadStatus::Found) {
      result.afterPost = TPasswordAfterPost::OldTaken;
      return;
    }
    // The first unclear read is kept, but the loop goes on, because a later candidate may still be
    // taken. If a gives no clear answer and b is Found, the result is OldTaken.
    if (result.afterPost == TPasswordAfterPost::Done) {
      result.afterPost = TPasswordAfterPost::OldUnknown;
      result.oldCheck = std::string(FleetReadStatusName(read.status)) + ": " + read.reason;
    }
  }
}

}  // namespace

std::string PasswordChangeText(const TPasswordChangeResult& result, TLanguage language) {
  const bool english = language == TLanguage::English;
  if (!result.apply) {
    return (english ? "nothing was sent: " : "ничего не отправлено: ") + result.fileError;
  }
  // Decided before the status is looked at, because a verified post can end as Changed, Unverified
  // or Failed, and only afterPost tells which line fits.
  if (result.apply->outcome == TApplyOutcome::Verified) return AfterPostText(result, english);
  const std::string text = ApplyResultText(*result.apply, language);
  const std::string bothStay = english ? "; both entries stay in the password file"
                                       : "; обе записи остаются в файле паролей";
  if (result.status == TPasswordChangeStatus::Unverified) return text + bothStay;
  // A failed post has the status Failed, like the ends before any post, but here both entries stay
  // in the file.
  if (result.apply->outcome == TApplyOutcome::PostFailed) return text + bothStay;
  // The Russian texts of these ends say so already.
  return english ? text + "; nothing was posted" : text;
}

TPasswordChangeResult PasswordNothingSent(const std::string& device, std::string reason) {
  TPasswordChangeResult result;
  result.device = device;
  result.status = TPasswordChangeStatus::Failed;
  result.reason = std::move(reason);
  return result;
}

TPasswordChangeResult ChangeUnitPassword(const std::string& address, const std::string& newPassword,
                                         TPasswordFileEditor& file, TApplyOptions options,
                                         const TApplyContext& context) {
  // Starts as Failed with no apply, so an early return needs no status of its own.
  TPasswordChangeResult result = PasswordNothingSent(address, {});
  if (std::string error = file.PutFirst(address, newPassword); !error.empty()) {
    result.fileError = std::move(error);
    result.reason = PasswordChangeText(result, TLanguage::English);
    return result;
  }
  // The options are this call's own copy. Dry run and verify are overridden whatever the caller
  // chose, since the steps below rely on a real post and its read-back.
  options.newPassword = newPassword;
  options.dryRun = false;
  options.verify = true;
  result.apply = ApplyDeviceSettings(address, {}, options, context);
  switch (result.apply->outcome) {
    case TApplyOutcome::Verified:
      // Provisional: it stands for OldTaken, OldUnknown and EntryPutBack; only KeepOnly's answer
      // moves it to Changed or Failed.
      result.status = TPasswordChangeStatus::Unverified;
      CheckOldPasswords(address, newPassword, options, result);
      // With an old password taken or unclear, KeepOnly is not called, so no entry is removed.
      if (result.afterPost == TPasswordAfterPost::Done) {
        TKeepOnlyResult kept = file.KeepOnly(address, newPassword);
        result.fileError = std::move(kept.error);
        switch (kept.entry) {
          case TNewEntryState::First:
            result.status = TPasswordChangeStatus::Changed;
            break;
          case TNewEntryState::PutBackFirst:
            result.afterPost = TPasswordAfterPost::EntryPutBack;
            break;
          case TNewEntryState::NotHeld:
            result.afterPost = TPasswordAfterPost::EntryNotHeld;
            result.status = TPasswordChangeStatus::Failed;
            break;
        }
      }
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
  // Worded last, since the text depends on the apply, status, afterPost, fileError and oldCheck
  // set above.
  result.reason = PasswordChangeText(result, TLanguage::English);
  return result;
}

}  // namespace kvl
