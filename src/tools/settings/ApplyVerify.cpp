/*
 * Applies given settings to one unit and checks that they took hold. ApplyDeviceSettings passes a
 * single TApplyResult down through Apply, PostAndVerify and Verify, and the step at which the work
 * ends writes the outcome and the reason. Apply reads the unit, merges the given fields into its
 * record and builds the post, so that refusals, dry runs and unchanged units end before anything
 * is sent. When a recorder is set, its Begin must succeed before the post, and its Finish follows
 * with the result. The read back is compared with the values read at first, overlaid with those
 * posted.
 */
#include "ApplyVerify.h"

#include <algorithm>
#include <array>
#include <new>
#include <thread>

#include "RecordCheck.h"
#include "RecordReading.h"
#include "SettingsMapping.h"
#include "address/Ipv4Address.h"
#include "reading/DeviceReader.h"

namespace kvl {

namespace {

using TClock = std::chrono::steady_clock;

// The lines of BuildApplyParams that carry the password.
constexpr std::array<std::string_view, 6> kPasswordNames = {"a",    "P1",   "S122",
                                                            "S130", "S138", "S146"};

// A connect attempt while waiting for the unit is bounded by what is left of
// the wait, but given at least this long.
constexpr std::chrono::milliseconds kShortestConnectTimeout{200};

// For refused merges only: the default branch would turn Accepted into RuleBroken as well.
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

// The exchange takes any reply to a post; the apply does not take a refusal.
TExchangeResult PostResult(TExchangeResult result, int status) {
  // An exchange error is kept whatever the status. With erOk, a 302 stays erOk while a 401 or 500
  // becomes the matching failure.
  if (result != erOk || (status >= 200 && status < 400)) return result;
  return HttpFailureResult(status);
}

std::string Seconds(std::chrono::milliseconds wait) {
  const long long ms = wait.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    // Adding 1000 keeps the leading zeros of the fraction: 50 becomes "1050", then "050", and "05"
    // once the last zero is dropped. The remainder is not zero here, so the loop stops at a digit.
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + " s";
}

// Reads the unit back until it answers or the wait is over, and compares.
void Verify(const TSettingsRecord& expected, const TApplyOptions& options, TApplyResult& result) {
  const TClock::time_point start = TClock::now();
  const TClock::time_point deadline = start + options.verifyWait;
  std::string lastMessage;
  // The attempts follow a fixed grid from the start, not the end of the previous attempt. With a
  // wait of 10 s and an interval of 3 s they are due at 0, 3, 6 and 9 s. The first one is made
  // even when the wait is zero.
  for (TClock::time_point attempt = start;; attempt += options.verifyInterval) {
    TExchangeOptions exchange = options.exchange;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - attempt);
    // The upper bound is raised to 200 ms when the configured timeout is shorter, because
    // std::clamp needs its bounds in order. With a configured 3000 ms, 10000 ms left gives 3000,
    // 1000 left gives 1000 and 50 left gives 200.
    exchange.connectTimeout =
        std::clamp(left, kShortestConnectTimeout,
                   std::max(kShortestConnectTimeout, options.exchange.connectTimeout));
    TUnitSettings back;
    std::string message;
    switch (ReadSettingsRecord(result.verifyAddress, options.password, back, message, exchange)) {
      case TRecordRead::Read:
        // Compared first, since the next line moves the record away.
        result.mismatches = CompareRecords(expected, back.record);
        result.settings = std::move(back.record);
        if (result.mismatches.empty()) {
          result.outcome = TApplyOutcome::Verified;
          result.reason = "verified";
        } else {
          result.outcome = TApplyOutcome::Mismatch;
          result.reason = "applied, but the unit shows other values";
        }
        return;
      // The unit did answer, so this is final and not tried again.
      case TRecordRead::NotShown:
        result.outcome = TApplyOutcome::ReadBackNotShown;
        result.reason = "applied, but a value read back cannot be shown: " + message;
        return;
      case TRecordRead::ReadFailed:
        lastMessage = message;
        // Leaves only the switch; the cancel and deadline tests below decide whether another
        // attempt follows.
        break;
    }
    // A cancelled fleet run stops waiting for units that restart.
    if (options.exchange.cancel != nullptr && options.exchange.cancel->load()) break;
    const TClock::time_point next = attempt + options.verifyInterval;
    if (next >= deadline) break;
    // Returns at once when that time has already passed, so a slow attempt is followed directly by
    // the next one.
    std::this_thread::sleep_until(next);
  }
  // Reached only after a failed read, so lastMessage holds the text of the latest attempt.
  result.outcome = TApplyOutcome::NoAnswer;
  result.reason = "applied, not verified: no answer from " + result.verifyAddress + " within " +
                  Seconds(options.verifyWait) + " (" + lastMessage + ")";
}

void PostAndVerify(const std::string& address, const TUnitSettings& unit, const ParamList& posted,
                   const TApplyOptions& options, TApplyResult& result);

void Apply(const std::string& address, const std::vector<TSettingsField>& given,
           const TApplyOptions& options, TApplyResult& result) {
  TUnitSettings unit;
  std::string message;
  switch (ReadSettingsRecord(address, options.password, unit, message, options.exchange)) {
    case TRecordRead::Read:
      break;
    case TRecordRead::ReadFailed:
      result.outcome = TApplyOutcome::ReadFailed;
      result.reason = message;
      return;
    case TRecordRead::NotShown:
      result.outcome = TApplyOutcome::NotShown;
      result.reason = message;
      return;
  }
  // Tested before the merge, as the parameters to post are built for a known kind.
  const TKvlType kind = KvlTypeFromParams(unit.deviceParams);
  if (kind == kvlUnknown) {
    result.outcome = TApplyOutcome::UnknownKind;
    result.reason = "the unit's kind is unknown: nothing was posted";
    return;
  }
  TMergeResult merge = MergeUserFields(unit.record, given);
  if (merge.outcome != TMergeOutcome::Accepted) {
    result.outcome = FromMerge(merge.outcome);
    result.reason = merge.message;
    return;
  }

  // Filled in before the dry run and the recorder's Begin, so that both have the record as read,
  // the one wanted and the differences.
  result.kind = KindFieldValue(kind);
  result.before = unit.record;
  result.wanted = merge.merged;
  result.changes = DiffRecords(unit.record, merge.merged);

  ParamList posted;
  try {
    BuildApplyParams(kind, ControlsFromRecord(kind, merge.merged), options.password, posted);
  } catch (const TIpAddressError& e) {
    // Only a value kept as read can get here: given ones were checked.
    result.outcome = TApplyOutcome::NotShown;
    result.reason = e.what();
    return;
  }
  // The result gets only the masked lines; the list with the password stays local to this call.
  // ApplyDeviceSettings also takes filled lines as the sign that the work got past building the
  // post.
  result.postedLines = MaskedPostedLines(posted);
  // Comes before the test for changes, so a dry run ends as DryRun even when nothing would change,
  // and before the recorder, so it leaves no entry.
  if (options.dryRun) {
    result.outcome = TApplyOutcome::DryRun;
    result.reason = "dry run: nothing was posted";
    return;
  }
  // With force set, a record without changes is posted all the same.
  if (result.changes.empty() && !options.force) {
    result.outcome = TApplyOutcome::Unchanged;
    result.reason = "unchanged: the unit already holds these values";
    return;
  }
  if (options.recorder == nullptr) {
    PostAndVerify(address, unit, posted, options, result);
    return;
  }
  std::int64_t ticket = 0;
  std::string reason;
  // When the entry cannot be begun, the post is not sent.
  if (!options.recorder->Begin(result, ticket, reason)) {
    result.outcome = TApplyOutcome::NotRecorded;
    result.reason = "nothing was posted: " + reason;
    return;
  }
  // Caught here and not left to ApplyDeviceSettings, because Finish must still run for the ticket
  // that Begin gave.
  try {
    PostAndVerify(address, unit, posted, options, result);
  } catch (const std::bad_alloc&) {
    result.outcome = TApplyOutcome::PostFailed;
    result.reason = kOutOfMemoryMessage;
  }
  // A failure to record the end is added to the reason only; the outcome of the post stands.
  if (std::string error = options.recorder->Finish(ticket, result); !error.empty()) {
    result.reason += " (" + error + ")";
  }
}

void PostAndVerify(const std::string& address, const TUnitSettings& unit, const ParamList& posted,
                   const TApplyOptions& options, TApplyResult& result) {
  int replyStatus = 0;
  const TExchangeResult post =
      SendDeviceSettings(address, options.password, posted, options.exchange, &replyStatus);
  // The reply status counts too: a post that was exchanged without error but answered with 404
  // ends as PostFailed.
  const TExchangeResult sent = PostResult(post, replyStatus);
  if (sent != erOk) {
    result.outcome = TApplyOutcome::PostFailed;
    result.reason = ExchangeResultMessage(sent);
    return;
  }
  if (!options.verify) {
    result.outcome = TApplyOutcome::NotVerified;
    result.reason = "applied, not verified (verification is off)";
    return;
  }

  TSettingsRecord expected;
  std::string error;
  // The expected record is made from the values read before the post with the posted ones laid
  // over them, not from result.wanted. The post has gone out by now, so a failure here is still
  // reported as applied.
  if (!RecordFromDeviceParams(ParamsAfterPost(unit.deviceParams, posted), expected, error)) {
    result.outcome = TApplyOutcome::ReadBackNotShown;
    result.reason = "applied, but the values posted cannot be shown: " + error;
    return;
  }

  // A unit whose address the post changed answers at its new address.
  result.verifyAddress = address;
  const std::string newIp = expected.Value(kFieldIp);
  const std::optional<std::uint32_t> newAddress = AddressValue(newIp);
  // Compares the parsed addresses, not their texts. When neither has a value they count as equal,
  // and the read back goes to the address used so far.
  if (newAddress != AddressValue(unit.record.Value(kFieldIp))) {
    if (!newAddress || *newAddress == 0) {
      result.verifyAddress.clear();
      result.outcome = TApplyOutcome::NotVerifiedDhcp;
      result.reason = "applied, not verified (the address now comes from DHCP)";
      return;
    }
    result.verifyAddress = AddressText(*newAddress);
    // The old side is the address the post went to, not the one in the record. When it has no
    // value or no networks were given, the reach is not tested and the read back is tried.
    const std::optional<std::uint32_t> oldAddress = AddressValue(address);
    if (options.localNetworks != nullptr && oldAddress &&
        LeavesLocalNetworks(*oldAddress, *newAddress, *options.localNetworks)) {
      // Cleared because no read back is tried at the new address.
      result.verifyAddress.clear();
      result.outcome = TApplyOutcome::NotVerifiedOutOfReach;
      result.reason = "applied, not verified (" + AddressText(*newAddress) +
                      " is on none of this computer's networks)";
      return;
    }
  }
  Verify(expected, options, result);
}

}  // namespace

// There is no default branch, so a compiler that warns about unhandled enum values points to an
// outcome added later without a status. The return at the end covers values outside the enum.
TApplyStatus ApplyStatusOf(TApplyOutcome outcome) {
  switch (outcome) {
    case TApplyOutcome::Verified:
      return TApplyStatus::Verified;
    case TApplyOutcome::DryRun:
    case TApplyOutcome::NotVerified:
    case TApplyOutcome::NotVerifiedDhcp:
    case TApplyOutcome::NoAnswer:
    case TApplyOutcome::NotVerifiedOutOfReach:
      // In all of these but the dry run the post was taken, and only the comparison is missing.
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
    // Failed although the post was taken, since the values could not be shown for comparison.
    case TApplyOutcome::ReadBackNotShown:
      return TApplyStatus::Failed;
    case TApplyOutcome::UnknownKind:
    case TApplyOutcome::KindDiffers:
    case TApplyOutcome::NotOfKind:
    case TApplyOutcome::RuleBroken:
    case TApplyOutcome::AddressRefused:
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
                                 const TApplyOptions& options) {
  TApplyResult result;
  try {
    result.device = address;
    Apply(address, given, options, result);
  } catch (const std::bad_alloc&) {
    // Memory can run out at any step. Without posted lines the work had not got as far as the
    // post, so it counts as a failed read; with them it counts as a failed post. Other exceptions
    // pass through to the caller.
    result.outcome =
        result.postedLines.empty() ? TApplyOutcome::ReadFailed : TApplyOutcome::PostFailed;
    result.reason = kOutOfMemoryMessage;
  }
  return result;
}

// Predicts what the unit should hold after the post. A posted name that was not among those read
// is dropped, and a name that was read but not posted keeps its old value.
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

std::vector<TFieldMismatch> CompareRecords(const TSettingsRecord& wanted,
                                           const TSettingsRecord& got) {
  std::vector<TFieldMismatch> mismatches;
  for (std::string_view name : SettingsFieldNames()) {
    // A field that neither record has is no difference.
    if (!wanted.Has(name) && !got.Has(name)) continue;
    const std::string want = wanted.Value(name);
    const std::string have = got.Value(name);
    // Presence counts as well as text: a field that is there but empty differs from one that is
    // absent.
    if (want != have || wanted.Has(name) != got.Has(name))
      mismatches.push_back({std::string(name), want, have});
  }
  return mismatches;
}

std::vector<TSettingsField> MaskedPostedLines(const ParamList& posted) {
  std::vector<TSettingsField> lines;
  for (int i = 0; i < posted.Count(); ++i) {
    std::string name = posted.NameAt(i);
    const bool secret =
        std::find(kPasswordNames.begin(), kPasswordNames.end(), name) != kPasswordNames.end();
    // The mask has a fixed length, so it tells neither the length of the password nor whether it
    // is empty. Names and order stay as posted.
    lines.push_back({name, secret ? "***" : posted.ValueAt(i)});
  }
  return lines;
}

}  // namespace kvl
