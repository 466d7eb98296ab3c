/*
 * Applies given fields to one unit: reads it, merges the fields into its record, works out what to
 * post and what the unit should show then, posts, and reads it back to compare.
 * ApplyDeviceSettings runs Apply, which leads to PostAndVerify and that to Verify; they fill one
 * TApplyResult, whose outcome says where the run ended. Refusals and dry runs leave before the
 * post. With a recorder, Begin must succeed before the post, and Finish follows it. Running out of
 * memory while applying becomes an outcome.
 */
#include "ApplyVerify.h"

#include <algorithm>
#include <array>
#include <new>
#include <thread>

#include "ApplyText.h"
#include "RecordReading.h"
#include "address/Ipv4Address.h"
#include "reading/DeviceReader.h"
#include "settings/GivenFields.h"
#include "settings/RecordCheck.h"
#include "settings/SettingsMapping.h"

namespace kvl {

namespace {

using TClock = std::chrono::steady_clock;

// A connect attempt while waiting for the unit is bounded by what is left of
// the wait, but given at least this long.
constexpr std::chrono::milliseconds kShortestConnectTimeout{200};

// For refused merges only: Accepted would fall to the default and come out as RuleBroken, so Apply
// tests for it first.
TApplyOutcome FromMerge(TMergeOutcome outcome) {
  switch (outcome) {
    case TMergeOutcome::KindDiffers:
      return TApplyOutcome::KindDiffers;
    case TMergeOutcome::NotOfKind:
      return TApplyOutcome::NotOfKind;
    default:
      return TApplyOutcome::RuleBroken;
  }
}

// Reads the unit back until it answers or the wait is over, and compares. The
// last read starts when the wait ends, or after it when the read before took
// longer (a loaded machine, a unit that stalls), so that a unit back just
// before the end is found.
void Verify(const TSettingsRecord& expected, const std::string& password,
            const TApplyOptions& options, TApplyResult& result) {
  const TClock::time_point start = TClock::now();
  const TClock::time_point deadline = start + options.verifyWait;
  result.verifyWait = options.verifyWait;
  // `attempt` is the planned start of a read and `began` the real one; they part when a read takes
  // longer than the interval.
  for (TClock::time_point attempt = start;;) {
    const TClock::time_point began = TClock::now();
    TExchangeOptions exchange = options.exchange;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - attempt);
    // With a connect timeout of 2000 ms, 5000 ms left gives 2000, 700 left gives 700, and a read
    // with 0 left gets 200. The inner max keeps the upper bound from falling below the lower one,
    // which std::clamp requires.
    exchange.connectTimeout =
        std::clamp(left, kShortestConnectTimeout,
                   std::max(kShortestConnectTimeout, options.exchange.connectTimeout));
    TUnitSettings back;
    std::string message;
    TExchangeOutcome read;
    switch (ReadSettingsRecord(result.verifyAddress, {password}, back, message, exchange, &read)) {
      case TRecordRead::Read:
        result.mismatches = CompareRecords(expected, back.record);
        result.settings = std::move(back.record);
        result.outcome =
            result.mismatches.empty() ? TApplyOutcome::Verified : TApplyOutcome::Mismatch;
        return;
      case TRecordRead::NotShown:
        result.outcome = TApplyOutcome::ReadBackNotShown;
        result.detail = message;
        return;
      case TRecordRead::ReadFailed:
        // Each failure replaces the one before, so NoAnswer carries the cause of the last read.
        result.exchange = read;
        result.detail = message;
        break;
    }
    // A cancelled fleet run stops waiting for units that restart.
    if (options.exchange.cancel != nullptr && options.exchange.cancel->load()) {
      result.exchange.kind = TOutcomeKind::Cancelled;
      break;
    }
    // Tests when this read began, not the time now, so one that began early and ended late is
    // followed by another. With a wait of 4 s, steps of 1 s and quick failures, reads start at 0,
    // 1, 2, 3 and 4 s, and the one at 4 s is the last.
    if (began >= deadline) break;
    // Counted from the planned time, so a slow read does not push the schedule back; sleep_until
    // returns at once for a time gone by.
    attempt = std::min(attempt + options.verifyInterval, deadline);
    std::this_thread::sleep_until(attempt);
  }
  result.outcome = TApplyOutcome::NoAnswer;
}

// `accepted` authorises the post; the unit is read back with `written`, the
// password the post gives it.
void PostAndVerify(const std::string& address, const TUnitSettings& unit,
                   const TSettingsRecord& expected, const ParamList& posted,
                   const std::string& accepted, const std::string& written,
                   const TApplyOptions& options, const TApplyContext& context,
                   TApplyResult& result);

void Apply(const std::string& address, const std::vector<TSettingsField>& given,
           const TApplyOptions& options, const TApplyContext& context, TApplyResult& result) {
  TUnitSettings unit;
  std::string message;
  TExchangeOutcome read;
  std::string accepted;
  switch (ReadSettingsRecord(address, options.passwords.For(address), unit, message,
                             options.exchange, &read, &accepted)) {
    case TRecordRead::Read:
      break;
    case TRecordRead::ReadFailed:
      result.outcome = TApplyOutcome::ReadFailed;
      result.exchange = read;
      result.detail = message;
      return;
    case TRecordRead::NotShown:
      result.outcome = TApplyOutcome::NotShown;
      result.detail = message;
      return;
  }
  // Judges the record just read, ahead of the merge; an empty text lets the apply go on.
  if (context.precondition) {
    if (std::string refusal = context.precondition(address, unit.record); !refusal.empty()) {
      result.outcome = TApplyOutcome::StateChanged;
      result.detail = std::move(refusal);
      return;
    }
  }
  const TKvlType kind = KvlTypeFromParams(unit.deviceParams);
  if (kind == kvlUnknown) {
    result.outcome = TApplyOutcome::UnknownKind;
    return;
  }
  TMergeResult merge = MergeUserFields(unit.record, given, options.language);
  if (merge.outcome != TMergeOutcome::Accepted) {
    result.outcome = FromMerge(merge.outcome);
    result.detail = merge.message;
    return;
  }

  // The recorder's Begin relies on these members, so they are filled before it is called. An apply
  // that ended earlier leaves them unset.
  result.kind = KindFieldValue(kind);
  result.before = unit.record;
  result.wanted = merge.merged;
  result.changes = DiffRecords(unit.record, merge.merged);
  // A password change posts the settings as they are: the password is its
  // change, listed (and journaled) without its value.
  if (options.newPassword) result.changes.push_back(PasswordChangeMark());

  // The unit keeps the password it accepted unless a new one is asked for.
  const std::string& written = options.newPassword ? *options.newPassword : accepted;
  ParamList posted;
  try {
    BuildApplyParams(kind, ControlsFromRecord(kind, merge.merged), written, posted);
  } catch (const TIpAddressError& e) {
    // Only a value kept as read can get here: given ones were checked.
    result.outcome = TApplyOutcome::NotShown;
    result.detail = e.what();
    return;
  }
  // What the unit should show after the post, known before it: a given value
  // that it would show otherwise is refused, not reported as verified later.
  TSettingsRecord expected;
  std::string error;
  // `expected` also serves the address guard below and the comparison after the post, so they
  // judge the same record.
  if (!RecordFromDeviceParams(ParamsAfterPost(unit.deviceParams, posted), expected, error)) {
    result.outcome = TApplyOutcome::NotShown;
    result.detail =
        (options.language == TLanguage::Russian ? "в записываемых значениях: "
                                                : "the values to post cannot be shown: ") +
        error;
    return;
  }
  if (std::string notShown = GivenNotShown(expected, given, options.language); !notShown.empty()) {
    result.outcome = TApplyOutcome::RuleBroken;
    result.detail = std::move(notShown);
    return;
  }
  // Set only once the params are complete: ApplyDeviceSettings takes an empty list as the sign
  // that memory ran out before this point.
  result.postedLines = MaskedPostedLines(posted);
  // Without guards or with `force` the check and its probes are skipped. The unit's own record
  // goes in so that the ip it already holds, where it answers itself, is not taken for another
  // device.
  if (std::optional<TMoveCheck> refusal =
          context.guards == nullptr || options.force
              ? std::nullopt
              : CheckRecordMove(address, &unit.record, expected, *context.guards)) {
    result.outcome = TApplyOutcome::AddressRefused;
    result.addressGuard = *refusal;
    return;
  }
  // Stands after the guards, so a dry run reports the same refusals, and before the test for
  // changes, so it ends as DryRun even with nothing to change. No journal entry is begun for it.
  if (options.dryRun) {
    result.outcome = TApplyOutcome::DryRun;
    return;
  }
  // An empty list also means that no new password was asked for, since that adds its own mark.
  if (result.changes.empty() && !options.force) {
    result.outcome = TApplyOutcome::Unchanged;
    return;
  }
  if (context.recorder == nullptr) {
    PostAndVerify(address, unit, expected, posted, accepted, written, options, context, result);
    return;
  }
  std::int64_t ticket = 0;
  std::string reason;
  if (!context.recorder->Begin(result, ticket, reason)) {
    result.outcome = TApplyOutcome::NotRecorded;
    result.detail = std::move(reason);
    return;
  }
  // A begun ticket has to reach Finish below, so running out of memory is caught here; the handler
  // in ApplyDeviceSettings would be too far out for that.
  try {
    PostAndVerify(address, unit, expected, posted, accepted, written, options, context, result);
  } catch (const std::bad_alloc&) {
    result.outcome = TApplyOutcome::PostFailed;
    result.exchange = {TOutcomeKind::LocalError, 0};
    result.detail = kOutOfMemoryMessage;
  }
  // The journal keeps the line kvlctl shows.
  result.reason = ApplyResultText(result, TLanguage::English);
  // Called once outcome and reason are set, as Finish takes the whole result. An error it returns
  // is not in result.reason yet; ApplyDeviceSettings words the reason again.
  result.recordError = context.recorder->Finish(ticket, result);
}

// Sets an outcome on each path; result.verifyAddress stays filled only when a read back is made.
void PostAndVerify(const std::string& address, const TUnitSettings& unit,
                   const TSettingsRecord& expected, const ParamList& posted,
                   const std::string& accepted, const std::string& written,
                   const TApplyOptions& options, const TApplyContext& context,
                   TApplyResult& result) {
  // The exchange takes any reply to a post; the apply takes a success only.
  TExchangeOutcome post;
  SendDeviceSettings(address, accepted, posted, options.exchange, &post);
  if (post.kind != TOutcomeKind::Answered) {
    result.outcome = TApplyOutcome::PostFailed;
    result.exchange = post;
    result.detail = DeviceMessage(post);
    return;
  }
  if (!options.verify) {
    result.outcome = TApplyOutcome::NotVerified;
    return;
  }

  // A unit whose address the post changed answers at its new address.
  result.verifyAddress = address;
  const std::string newIp = expected.Value(kFieldIp);
  const std::optional<std::uint32_t> newAddress = AddressValue(newIp);
  // Compared with the ip in the record, not with `address`: a unit reached under another address
  // is still read there when its ip stays the same.
  if (newAddress != AddressValue(unit.record.Value(kFieldIp))) {
    if (!newAddress || *newAddress == 0) {
      result.verifyAddress.clear();
      result.outcome = TApplyOutcome::NotVerifiedDhcp;
      return;
    }
    result.verifyAddress = AddressText(*newAddress);
    const std::optional<std::uint32_t> oldAddress = AddressValue(address);
    if (context.localNetworks != nullptr && oldAddress &&
        LeavesLocalNetworks(*oldAddress, *newAddress, *context.localNetworks)) {
      result.verifyAddress.clear();
      result.outcome = TApplyOutcome::NotVerifiedOutOfReach;
      result.detail = AddressText(*newAddress);
      return;
    }
  }
  Verify(expected, written, options, result);
}

}  // namespace

// A dry run counts as unverified although nothing was posted; a change that could not be journaled
// counts as failed, not refused.
TApplyStatus ApplyStatusOf(TApplyOutcome outcome) {
  switch (outcome) {
    case TApplyOutcome::Verified:
      return TApplyStatus::Verified;
    case TApplyOutcome::DryRun:
    case TApplyOutcome::NotVerified:
    case TApplyOutcome::NotVerifiedDhcp:
    case TApplyOutcome::NoAnswer:
    case TApplyOutcome::NotVerifiedOutOfReach:
      return TApplyStatus::Unverified;
    case TApplyOutcome::Unchanged:
      return TApplyStatus::Unchanged;
    case TApplyOutcome::NotRecorded:
      return TApplyStatus::Failed;
    case TApplyOutcome::Mismatch:
      return TApplyStatus::Mismatch;
    case TApplyOutcome::ReadFailed:
    case TApplyOutcome::NotShown:
    case TApplyOutcome::PostFailed:
    case TApplyOutcome::ReadBackNotShown:
    case TApplyOutcome::NotRun:
      return TApplyStatus::Failed;
    case TApplyOutcome::UnknownKind:
    case TApplyOutcome::KindDiffers:
    case TApplyOutcome::NotOfKind:
    case TApplyOutcome::RuleBroken:
    case TApplyOutcome::AddressRefused:
    case TApplyOutcome::RunRefused:
    case TApplyOutcome::StateChanged:
      return TApplyStatus::Refused;
  }
  return TApplyStatus::Failed;
}

std::string_view ApplyStatusName(TApplyStatus status) {
  switch (status) {
    case TApplyStatus::Verified:
      return "verified";
    case TApplyStatus::Unverified:
      return "unverified";
    case TApplyStatus::Mismatch:
      return "mismatch";
    case TApplyStatus::Failed:
      return "failed";
    case TApplyStatus::Refused:
      return "refused";
    case TApplyStatus::Unchanged:
      return "unchanged";
  }
  return "failed";
}

TApplyResult ApplyDeviceSettings(const std::string& address,
                                 const std::vector<TSettingsField>& given,
                                 const TApplyOptions& options, const TApplyContext& context) {
  TApplyResult result;
  try {
    result.device = address;
    Apply(address, given, options, context, result);
  } catch (const std::bad_alloc&) {
    // postedLines tells how far Apply got: empty means that nothing was posted yet, otherwise the
    // post may have been sent.
    result.outcome =
        result.postedLines.empty() ? TApplyOutcome::ReadFailed : TApplyOutcome::PostFailed;
    result.exchange = {TOutcomeKind::LocalError, 0};
    result.detail = kOutOfMemoryMessage;
  }
  result.reason = ApplyResultText(result, TLanguage::English);
  return result;
}

TApplyResult NotRunResult(const std::string& device) {
  TApplyResult result;
  result.device = device;
  result.outcome = TApplyOutcome::NotRun;
  result.exchange = {TOutcomeKind::Cancelled, 0};
  result.reason = ApplyResultText(result, TLanguage::English);
  return result;
}

TApplyResult AddressRefusedResult(const std::string& device, const TMoveCheck& check) {
  TApplyResult result;
  result.device = device;
  result.outcome = TApplyOutcome::AddressRefused;
  result.addressGuard = check;
  result.reason = ApplyResultText(result, TLanguage::English);
  return result;
}

// Predicts the params the unit will report. If it lists ip and volume and is posted volume and a
// password, the volume is replaced and the password dropped, because the unit did not list it
// before.
ParamList ParamsAfterPost(const ParamList& before, const ParamList& posted) {
  ParamList after = before;
  for (int i = 0; i < posted.Count(); ++i) {
    const std::string name = posted.NameAt(i);
    bool known = false;
    for (int k = 0; k < before.Count() && !known; ++k) known = before.NameAt(k) == name;
    if (known) after.SetValue(name, posted.ValueAt(i));
  }
  return after;
}

// A field that only one record has is a mismatch even when both give the same text, so a missing
// value does not pass for an empty one. Names outside SettingsFieldNames are not compared.
std::vector<TFieldMismatch> CompareRecords(const TSettingsRecord& wanted,
                                           const TSettingsRecord& got) {
  std::vector<TFieldMismatch> mismatches;
  for (std::string_view name : SettingsFieldNames()) {
    if (!wanted.Has(name) && !got.Has(name)) continue;
    const std::string want = wanted.Value(name);
    const std::string have = got.Value(name);
    if (want != have || wanted.Has(name) != got.Has(name))
      mismatches.push_back({std::string(name), want, have});
  }
  return mismatches;
}

// Keeps the names, order and number of the posted lines; "***" is the same for each password, so
// not even its length shows.
std::vector<TSettingsField> MaskedPostedLines(const ParamList& posted) {
  std::vector<TSettingsField> lines;
  for (int i = 0; i < posted.Count(); ++i) {
    std::string name = posted.NameAt(i);
    lines.push_back({name, IsPasswordLine(name) ? "***" : posted.ValueAt(i)});
  }
  return lines;
}

}  // namespace kvl
