#pragma once

#include <string>

#include "common/Language.h"

namespace kvl {

enum TExchangeResult {
  erOk = 0,
  erAuthError = 1,
  erNoResponse = 2,
  erBadRequest = 3,
  erUnknownError = 4,
};

// What happened to one exchange or read, finer than TExchangeResult: the
// configurator window shows its documented message (DeviceMessage), kvlctl
// and the fleet window the reason itself (OutcomeText).
enum class TOutcomeKind {
  Answered,          // a complete reply that the caller takes
  PasswordRefused,   // the unit answered 401
  NotFound,          // the unit answered 404: no such page there
  OtherStatus,       // the unit answered another status that is not taken (in status)
  NoAnswer,          // nothing accepted the connection within the connect time
  Stalled,           // no byte moved for the stall time
  TooLarge,          // the reply body is over the size limit
  Deadline,          // the request was not done within the overall time
  Cancelled,         // the caller cancelled it (Stop, Ctrl+C)
  BrokenReply,       // the reply was cut short or is not HTTP
  SendFailed,        // the connection broke while the request was sent
  BadAddress,        // the address is not a host address; nothing was sent
  LocalError,        // a failure of this computer (memory, sockets), not of the unit
  NotASettingsPage,  // the page came, but it is not a unit's settings page
  NoStatusPage,      // the settings page came, the status page did not
};

struct TExchangeOutcome {
  TOutcomeKind kind = TOutcomeKind::LocalError;
  // The status of the reply whose header block was read, else 0.
  int status = 0;

  bool operator==(const TExchangeOutcome&) const = default;
};

// The outcome of a complete reply with this status: 401, 404 and every other
// status are refusals; `taken` says whether the caller takes the status.
TExchangeOutcome OutcomeOfStatus(int status, bool taken);

// The result of the documented table for the outcome.
TExchangeResult ExchangeResultOf(const TExchangeOutcome& outcome);

// The user's message for a failed exchange with the device ("" for erOk).
std::string ExchangeResultMessage(TExchangeResult result);

// The message the configurator window shows for the outcome ("" when
// answered): "Ошибка авторизации", "Нет ответа от КВЛ IP", "Неправильный
// запрос", "Не определен тип КВЛ" or "Неизвестная ошибка".
std::string DeviceMessage(const TExchangeOutcome& outcome);

// The outcome as a short reason: Russian for the windows, English for kvlctl.
std::string OutcomeText(const TExchangeOutcome& outcome, TLanguage language);

}  // namespace kvl
