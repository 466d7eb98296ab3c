/*
 * Words the results of applies in English or Russian: the line for one unit, the short status, the
 * totals of a run and the reasons for refusals. ApplyResultText picks the sentence by outcome
 * through EnglishText or RussianText, which use the smaller texts further down for address moves
 * and refused runs. The functions keep no state and change nothing they are given. Which members
 * of the result a sentence uses depends on the outcome, so a new outcome needs its case in both
 * languages.
 */
#include "ApplyText.h"

#include "address/Ipv4Address.h"
#include "settings/FieldTable.h"

namespace kvl {

namespace {

// "0.4 s", or "0,4 с" in Russian.
std::string Seconds(std::chrono::milliseconds wait, TLanguage language) {
  const long long ms = wait.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    // Adding 1000 keeps the leading zeros: for 1050 ms the remainder 50 becomes 1050, then "050",
    // then "05" without its trailing zero, which reads "1.05 s". The loop below stops because the
    // remainder is not 0 and so has another digit.
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += (language == TLanguage::Russian ? "," : ".") + fraction;
  }
  return text + (language == TLanguage::Russian ? " с" : " s");
}

// One outcome can cover both a failure and a cancelled run; the kind of the exchange tells them
// apart.
bool Cancelled(const TApplyResult& result) {
  return result.exchange.kind == TOutcomeKind::Cancelled;
}

// r.detail differs by outcome: a whole sentence, a cause to append or, for NotVerifiedOutOfReach,
// an address. The switch has no default, so a compiler that warns about unhandled enum values can
// point out a new one.
std::string EnglishText(const TApplyResult& r) {
  switch (r.outcome) {
    case TApplyOutcome::Verified:
      return "verified";
    case TApplyOutcome::DryRun:
      return "dry run: nothing was posted";
    case TApplyOutcome::NotVerified:
      return "applied, not verified (verification is off)";
    case TApplyOutcome::NotVerifiedDhcp:
      return "applied, not verified (the address now comes from DHCP)";
    case TApplyOutcome::NoAnswer:
      // The post was accepted before the wait began, so even an interrupted wait says "applied".
      if (Cancelled(r)) return "applied, not verified: interrupted while waiting for the unit";
      return "applied, not verified: no answer from " + r.verifyAddress + " within " +
             Seconds(r.verifyWait, TLanguage::English) + " (" + r.detail + ")";
    case TApplyOutcome::Mismatch:
      return "applied, but the unit shows other values";
    case TApplyOutcome::ReadFailed:
      if (Cancelled(r)) return "not applied: interrupted while reading the unit";
      return r.detail;
    case TApplyOutcome::NotRun:
      return "not applied: interrupted before this unit's turn";
    case TApplyOutcome::PostFailed:
      // A post that was cut off may or may not have arrived, so neither "applied" nor "not
      // applied" would hold.
      if (Cancelled(r)) return "interrupted while posting: the unit may have taken the settings";
      return r.detail;
    case TApplyOutcome::ReadBackNotShown:
      return (r.verifyAddress.empty() ? "applied, but the values posted cannot be shown: "
                                      : "applied, but a value read back cannot be shown: ") +
             r.detail;
    case TApplyOutcome::UnknownKind:
      return "the unit's kind is unknown: nothing was posted";
    case TApplyOutcome::Unchanged:
      return "unchanged: the unit already holds these values";
    case TApplyOutcome::NotVerifiedOutOfReach:
      return "applied, not verified (" + r.detail + " is on none of this computer's networks)";
    case TApplyOutcome::NotRecorded:
      return "nothing was posted: " + r.detail;
    case TApplyOutcome::RunRefused:
      return RefusedText(r.detail, TLanguage::English);
    case TApplyOutcome::AddressRefused:
      return MoveCheckText(r.addressGuard, TLanguage::English) +
             "; nothing was posted (--force posts anyway)";
    case TApplyOutcome::StateChanged:
      return r.detail + "; nothing was posted (--force posts anyway)";
    // For these the detail is the whole line in English, while RussianText puts before it that
    // nothing was posted.
    case TApplyOutcome::NotShown:
    case TApplyOutcome::KindDiffers:
    case TApplyOutcome::NotOfKind:
    case TApplyOutcome::RuleBroken:
      return r.detail;
  }
  return r.detail;
}

std::string RussianText(const TApplyResult& r) {
  // For failed reads and posts the cause is worded afresh from the exchange, since r.detail then
  // comes from calls that take no language.
  const std::string why = OutcomeText(r.exchange, TLanguage::Russian);
  switch (r.outcome) {
    case TApplyOutcome::Verified:
      return "проверено";
    case TApplyOutcome::DryRun:
      return "пробный запуск: ничего не отправлено";
    case TApplyOutcome::NotVerified:
      return "записано, не проверено (проверка отключена)";
    case TApplyOutcome::NotVerifiedDhcp:
      return "записано, не проверено (адрес блока теперь выдаёт DHCP)";
    case TApplyOutcome::NoAnswer:
      if (Cancelled(r)) return "остановлено: записано, не проверено";
      return "записано, не проверено: " + r.verifyAddress + " не ответил за " +
             Seconds(r.verifyWait, TLanguage::Russian) + " (" + why + ")";
    case TApplyOutcome::Mismatch:
      return "записано, но у блока другие значения";
    case TApplyOutcome::ReadFailed:
      if (Cancelled(r)) return "остановлено: ничего не отправлено";
      return "блок не прочитан, ничего не отправлено: " + why;
    case TApplyOutcome::NotRun:
      return "остановлено: ничего не отправлено";
    case TApplyOutcome::PostFailed:
      if (Cancelled(r)) return "остановлено во время записи: блок мог принять настройки";
      return "запись не удалась: " + why;
    case TApplyOutcome::NotShown:
      return "значение блока нельзя показать, ничего не отправлено: " + r.detail;
    case TApplyOutcome::ReadBackNotShown:
      return "записано, но значение блока нельзя показать: " + r.detail;
    case TApplyOutcome::UnknownKind:
      return "тип блока неизвестен: ничего не отправлено";
    case TApplyOutcome::Unchanged:
      return "без изменений: блок уже хранит эти значения, ничего не отправлено";
    case TApplyOutcome::NotVerifiedOutOfReach:
      return "записано, не проверено (" + r.detail + " вне сетей этого компьютера)";
    case TApplyOutcome::NotRecorded:
      return "ничего не отправлено: " + r.detail;
    case TApplyOutcome::RunRefused:
      return RefusedText(r.detail, TLanguage::Russian);
    case TApplyOutcome::AddressRefused:
      return "отклонено, ничего не отправлено: " +
             MoveCheckText(r.addressGuard, TLanguage::Russian);
    case TApplyOutcome::KindDiffers:
    case TApplyOutcome::NotOfKind:
    case TApplyOutcome::RuleBroken:
    case TApplyOutcome::StateChanged:
      return "отклонено, ничего не отправлено: " + r.detail;
  }
  return r.detail;
}

}  // namespace

// A journal error does not change how the unit ended, so it only follows in brackets. Apply words
// the result before Finish, without that error; ApplyDeviceSettings words it again afterwards,
// with it.
std::string ApplyResultText(const TApplyResult& result, TLanguage language) {
  std::string text = language == TLanguage::Russian ? RussianText(result) : EnglishText(result);
  if (!result.recordError.empty()) text += " (" + result.recordError + ")";
  return text;
}

// `networks` is filled for OutOfReach only, so the other sentences must not use it.
// CheckRecordMove returns no Free verdict, so its refusals do not reach the last line.
std::string MoveCheckText(const TMoveCheck& check, TLanguage language) {
  const std::string target = AddressText(check.target);
  const bool english = language == TLanguage::English;
  switch (check.verdict) {
    case TMoveVerdict::InUse:
      return english ? "ip " + target + " is in use: a device answers there"
                     : "IP-адрес " + target + " занят: там отвечает устройство";
    case TMoveVerdict::OutOfReach:
      return english ? "ip " + target + " is on none of this computer's networks (" +
                           check.networks + "): the unit could not be reached afterwards"
                     : "IP-адрес " + target + " вне сетей этого компьютера (" + check.networks +
                           "): блок стал бы недоступен";
    case TMoveVerdict::Free:
      break;
  }
  return english ? "ip " + target + " is free" : "IP-адрес " + target + " свободен";
}

std::string MoveOntoRowText(std::uint32_t target, std::size_t row, TLanguage language) {
  if (language == TLanguage::English)
    return "ip " + AddressText(target) + " is the device of row " + std::to_string(row);
  return "IP-адрес " + AddressText(target) + " - адрес блока строки " + std::to_string(row);
}

std::string RefusedText(const std::string& why, TLanguage language) {
  return (language == TLanguage::English ? "refused, nothing posted: "
                                         : "отклонено, ничего не отправлено: ") +
         why;
}

// Rows 2 and 5 give "the plan is refused for its rows 2, 5". An empty list leaves the sentence
// without its end, so a caller needs at least one row.
std::string PlanRefusedByRowsText(const std::vector<std::size_t>& rows, TLanguage language) {
  std::string list;
  for (const std::size_t row : rows) list += (list.empty() ? "" : ", ") + std::to_string(row);
  return (language == TLanguage::English ? "the plan is refused for its rows "
                                         : "план отклонён целиком из-за строк ") +
         list;
}

std::string JournalUnusableText(const std::string& error, TLanguage language) {
  return (language == TLanguage::English ? "the journal cannot be used: "
                                         : "журнал изменений недоступен: ") +
         error;
}

// English prints the raw field name and values. Russian looks up the caption and both labels by
// m.name, so that has to be the field's own name, not a caption.
std::string MismatchText(const TFieldMismatch& m, TLanguage language) {
  if (language == TLanguage::English)
    return m.name + ": wanted " + m.wanted + ", unit has " + m.got;
  return FieldCaption(m.name) + ": записано «" + FieldValueLabel(m.name, m.wanted) +
         "», у блока «" + FieldValueLabel(m.name, m.got) + "»";
}

// In Russian, Failed and Refused share the last line, and ApplySummaryText relies on that when it
// adds their counts under one word.
std::string ApplyStatusText(TApplyStatus status, TLanguage language) {
  if (language == TLanguage::English) return std::string(ApplyStatusName(status));
  switch (status) {
    case TApplyStatus::Verified:
      return "проверено";
    case TApplyStatus::Unverified:
      return "не проверено";
    case TApplyStatus::Mismatch:
      return "расхождение";
    case TApplyStatus::Unchanged:
      return "без изменений";
    case TApplyStatus::Failed:
    case TApplyStatus::Refused:
      break;
  }
  return "ошибка";
}

std::string SkippedText(TLanguage language) {
  return language == TLanguage::Russian ? "пропущено" : "skipped";
}

std::string ApplySummaryText(const TApplyCounts& counts, TLanguage language, std::size_t skipped) {
  // Sets the order of the English totals, independent of the numbering of the enum.
  constexpr TApplyStatus kOrder[] = {TApplyStatus::Verified, TApplyStatus::Unverified,
                                     TApplyStatus::Mismatch, TApplyStatus::Failed,
                                     TApplyStatus::Refused,  TApplyStatus::Unchanged};
  const auto count = [&counts](TApplyStatus status) {
    // The status value is the index and operator[] does not check it, so TApplyCounts needs a
    // place for each TApplyStatus.
    return counts[static_cast<std::size_t>(status)];
  };
  std::string text;
  if (language == TLanguage::English) {
    // Units left out on purpose are not in the total: 8 applied and 2 skipped start with "8 units:
    // " and end with ", 2 skipped".
    std::size_t total = 0;
    for (std::size_t n : counts) total += n;
    text = std::to_string(total) + (total == 1 ? " unit: " : " units: ");
    // English names zero counts as well, so the line has the same six parts for each run; Russian
    // drops them below.
    for (std::size_t i = 0; i < std::size(kOrder); ++i) {
      text += (i == 0 ? "" : ", ") + std::to_string(count(kOrder[i])) + ' ' +
              ApplyStatusText(kOrder[i], language);
    }
    if (skipped > 0) text += ", " + std::to_string(skipped) + ' ' + SkippedText(language);
    return text;
  }
  // Failed and refused units are both errors in the windows.
  const std::size_t errors = count(TApplyStatus::Failed) + count(TApplyStatus::Refused);
  // Refused has no part of its own, as its word is the same as that of Failed: 3 failed and 2
  // refused read "ошибка: 5".
  const std::pair<TApplyStatus, std::size_t> parts[] = {
      {TApplyStatus::Verified, count(TApplyStatus::Verified)},
      {TApplyStatus::Unverified, count(TApplyStatus::Unverified)},
      {TApplyStatus::Mismatch, count(TApplyStatus::Mismatch)},
      {TApplyStatus::Unchanged, count(TApplyStatus::Unchanged)},
      {TApplyStatus::Failed, errors}};
  text = "Запись окончена.";
  // Tells whether a part has been written yet, which the position in `parts` cannot, since zero
  // counts are left out. It chooses a space after the full stop or a comma between parts.
  bool first = true;
  for (const auto& [status, n] : parts) {
    if (n == 0) continue;
    text += (first ? " " : ", ") + ApplyStatusText(status, language) + ": " + std::to_string(n);
    first = false;
  }
  // `first` is still true here when units were only skipped: "Запись окончена. пропущено: 3".
  if (skipped > 0) {
    text += (first ? " " : ", ") + SkippedText(language) + ": " + std::to_string(skipped);
  }
  return text;
}

}  // namespace kvl
