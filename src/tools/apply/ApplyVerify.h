#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AddressGuards.h"
#include "ApplyRecorder.h"
#include "common/ParamList.h"
#include "credentials/DevicePasswords.h"
#include "exchange/ExchangeOutcome.h"
#include "exchange/HttpExchange.h"
#include "settings/RecordDiff.h"
#include "settings/SettingsRecord.h"

namespace kvl {

struct TApplyOptions {
  // Build the lines and stop before posting.
  bool dryRun = false;
  // Read the unit back after the post and compare.
  bool verify = true;
  // How long a unit restarting after the post may take to answer again.
  std::chrono::milliseconds verifyWait{60'000};
  // The pause between reads while waiting for the unit.
  std::chrono::milliseconds verifyInterval{500};
  TExchangeOptions exchange;
  // The unit's candidates authorise the first read; the one it accepts
  // authorises the post and the read back and is written to the unit with
  // the settings, so that an apply leaves each unit's password as it was.
  // The caller resolves them once for a whole command.
  TDevicePasswords passwords;
  // When set, the post writes this password instead, and the unit is read
  // back with it: a password change, posted even when no field changes.
  std::optional<std::string> newPassword;
  // Post even when the unit already holds every wanted value.
  bool force = false;
  // The language of a refusal's detail (a given field that breaks a rule, a
  // value that cannot be shown): kvlctl's English, or the windows' Russian.
  // Nothing sent or journaled is worded in it.
  TLanguage language = TLanguage::English;
};

// What an apply borrows from the run of changes it belongs to, which owns
// each (TChangeRun); nothing is borrowed by default.
struct TApplyContext {
  // When set, a unit moved from one of these networks to an address on none
  // of them is not read back: it cannot be reached from here.
  const std::vector<TLocalNetwork>* localNetworks = nullptr;
  // When set, a change of the unit's static ip is checked before anything
  // is sent (CheckAddressMoves): a new address in use or off this computer's
  // networks ends the apply as AddressRefused, unless `force`.
  const TGuardOptions* guards = nullptr;
  // When set, every post is recorded before it is sent and completed after.
  TApplyRecorder* recorder = nullptr;
  // When set, called with the unit's address and its record as first read; a
  // text ends the apply as StateChanged, with the text as its detail, before
  // anything is sent (an undo checks so that the unit still holds what the
  // change to put back left). Called from several threads at once.
  std::function<std::string(const std::string& address, const TSettingsRecord& record)>
      precondition;
};

// How one apply ended, in enough detail for a caller to choose its reaction.
enum class TApplyOutcome {
  Verified,               // the unit shows what the posted lines should produce
  DryRun,                 // the lines were built; nothing was sent
  NotVerified,            // posted; verification was off
  NotVerifiedDhcp,        // posted; the unit now takes its address from DHCP
  NoAnswer,               // posted; the unit did not answer again within the wait
  Mismatch,               // posted; the unit shows other values
  ReadFailed,             // the first read failed; nothing was posted
  NotShown,               // a value of the unit cannot be shown; nothing was posted
  PostFailed,             // the post failed
  ReadBackNotShown,       // posted; a value read back cannot be shown
  UnknownKind,            // the unit's kind is unknown; nothing was posted
  KindDiffers,            // the given kind is not the unit's; nothing was posted
  NotOfKind,              // a given field does not belong to the unit's kind; nothing was posted
  RuleBroken,             // a given value breaks a rule; nothing was posted
  Unchanged,              // the unit already holds the wanted values; nothing was posted
  NotVerifiedOutOfReach,  // posted; the new address is off this computer's networks
  AddressRefused,         // the new address is in use or out of reach; nothing was posted
  NotRecorded,            // the change could not be recorded; nothing was posted
  NotRun,                 // a cancel came before this unit's turn; nothing was read or posted
  RunRefused,             // the run was refused whole (detail says why); nothing was sent
  StateChanged,           // the unit does not hold what the precondition wants; nothing was posted
};

// The short form of the outcome shown to scripts.
enum class TApplyStatus { Verified, Unverified, Mismatch, Failed, Refused, Unchanged };

TApplyStatus ApplyStatusOf(TApplyOutcome outcome);
// "verified", "unverified", "mismatch", "failed", "refused" or "unchanged".
std::string_view ApplyStatusName(TApplyStatus status);

struct TFieldMismatch {
  std::string name;
  std::string wanted;
  std::string got;

  bool operator==(const TFieldMismatch&) const = default;
};

struct TApplyResult {
  std::string device;  // the address given
  TApplyOutcome outcome = TApplyOutcome::ReadFailed;
  // The exchange that ended the apply (the read, the post or the last read
  // back); Answered when no exchange failed.
  TExchangeOutcome exchange{TOutcomeKind::Answered, 0};
  // The line of the step that ended it as that step gave it: the read's
  // message, the check's refusal, the mapping's error; "" for the rest.
  std::string detail;
  // One line for kvlctl (ApplyResultText in English); the windows make
  // theirs with ApplyResultText in Russian.
  std::string reason;
  std::vector<TFieldMismatch> mismatches;
  // The lines posted (or, on a dry run, that would be), password values as "***".
  std::vector<TSettingsField> postedLines;
  // Where the unit was read back; empty when it was not.
  std::string verifyAddress;
  // How long the read back waited for the unit.
  std::chrono::milliseconds verifyWait{0};
  // The record read back, when the unit answered after the post.
  std::optional<TSettingsRecord> settings;
  // The unit's kind ("ok", "ck"), its record as first read and the record
  // wanted, once the unit was read and the given fields accepted.
  std::string kind;
  std::optional<TSettingsRecord> before;
  std::optional<TSettingsRecord> wanted;
  // What the apply changes (or, on a dry run, would), in table order; a
  // password change ends with PasswordChangeMark().
  std::vector<TFieldChange> changes;
  // The guard that refused the new address (AddressRefused).
  TMoveCheck addressGuard;
  // Why the journal could not record the outcome of a posted change; "" when
  // it did or there is no journal.
  std::string recordError;

  TApplyStatus Status() const { return ApplyStatusOf(outcome); }
};

// The whole apply of one unit: reads it, puts the given fields over its record
// and checks them, posts the lines that BuildApplyParams makes of the merged
// record, and reads the unit back to compare (see TApplyOptions). The given
// fields must have passed CheckFieldValue. A unit that already holds every
// wanted value is not posted to (a post restarts it) unless options.force.
// Reports nothing itself and keeps no state, so that many units can be
// applied at once from worker threads.
TApplyResult ApplyDeviceSettings(const std::string& address,
                                 const std::vector<TSettingsField>& given,
                                 const TApplyOptions& options, const TApplyContext& context = {});

// The result of a unit that a cancel kept from its turn.
TApplyResult NotRunResult(const std::string& device);

// The result of a unit whose move an address guard refused: nothing was sent.
TApplyResult AddressRefusedResult(const std::string& device, const TMoveCheck& check);

// The parameters that the unit should hold after the post: those read before,
// with the value of every posted line whose name is among them.
ParamList ParamsAfterPost(const ParamList& before, const ParamList& posted);

// The fields, in table order, whose values differ between the records.
std::vector<TFieldMismatch> CompareRecords(const TSettingsRecord& wanted,
                                           const TSettingsRecord& got);

// The posted lines as fields, every password value replaced by "***".
std::vector<TSettingsField> MaskedPostedLines(const ParamList& posted);

}  // namespace kvl
