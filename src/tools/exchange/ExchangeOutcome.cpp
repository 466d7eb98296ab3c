/*
 * Turns an HTTP status into an outcome, folds outcomes into the coarser result codes, and words
 * both for the user. The functions keep no state and build on one another: DeviceMessage goes
 * through ExchangeResultOf to ExchangeResultMessage, and OutcomeText borrows DeviceMessage for
 * some of its Russian texts. A message changed in ExchangeResultMessage can therefore change what
 * the other two return.
 */
#include "ExchangeOutcome.h"

namespace kvl {

TExchangeOutcome OutcomeOfStatus(int status, bool taken) {
  // Tested before the codes, so a status the caller takes is Answered even if it is 401 or 404. A
  // 204 with taken false ends up as OtherStatus.
  if (taken) return {TOutcomeKind::Answered, status};
  switch (status) {
    case 401:
      return {TOutcomeKind::PasswordRefused, status};
    case 404:
      return {TOutcomeKind::NotFound, status};
    default:
      return {TOutcomeKind::OtherStatus, status};
  }
}

TExchangeResult ExchangeResultOf(const TExchangeOutcome& outcome) {
  switch (outcome.kind) {
    case TOutcomeKind::Answered:
      return erOk;
    case TOutcomeKind::PasswordRefused:
      return erAuthError;
    case TOutcomeKind::NotFound:
      return erBadRequest;
    case TOutcomeKind::NoAnswer:
      return erNoResponse;
    // Kinds without a result of their own land here, for example Stalled, TooLarge, Cancelled and
    // LocalError; only the outcome still tells them apart.
    default:
      return erUnknownError;
  }
}

std::string ExchangeResultMessage(TExchangeResult result) {
  switch (result) {
    case erOk:
      return {};
    case erAuthError:
      return "Ошибка авторизации";
    case erNoResponse:
      return "Нет ответа от КВЛ IP";
    case erBadRequest:
      return "Неправильный запрос";
    case erUnknownError:
      break;
  }
  // Reached for erUnknownError and for a value outside the enumerators.
  return "Неизвестная ошибка";
}

std::string DeviceMessage(const TExchangeOutcome& outcome) {
  // Caught before the mapping, which would turn NoStatusPage into erUnknownError and lose its own
  // message.
  if (outcome.kind == TOutcomeKind::NoStatusPage) return "Не определен тип КВЛ";
  return ExchangeResultMessage(ExchangeResultOf(outcome));
}

std::string OutcomeText(const TExchangeOutcome& outcome, TLanguage language) {
  const bool ru = language == TLanguage::Russian;
  const std::string code = std::to_string(outcome.status);
  switch (outcome.kind) {
    case TOutcomeKind::Answered:
      return ru ? "ответ получен" : "answered";
    case TOutcomeKind::PasswordRefused:
      return ru ? DeviceMessage(outcome) : "the unit refused the password";
    case TOutcomeKind::NotFound:
      return ru ? "Неправильный запрос: у блока нет такой страницы (HTTP 404)"
                : "not found (HTTP 404): not a unit's page";
    case TOutcomeKind::OtherStatus:
      // The one text built from the status: 503 gives "the unit answered HTTP status 503".
      return ru ? "блок ответил отказом (HTTP " + code + ")"
                : "the unit answered HTTP status " + code;
    case TOutcomeKind::NoAnswer:
      return ru ? DeviceMessage(outcome) : "no answer";
    case TOutcomeKind::Stalled:
      return ru ? "блок замолчал посреди обмена" : "the unit stopped sending mid-exchange";
    case TOutcomeKind::TooLarge:
      return ru ? "ответ блока слишком велик" : "the reply is too large";
    case TOutcomeKind::Deadline:
      return ru ? "блок не ответил целиком за отведённое время"
                : "no complete reply within the time limit";
    case TOutcomeKind::Cancelled:
      return ru ? "остановлено" : "interrupted";
    case TOutcomeKind::BrokenReply:
      return ru ? "ответ блока оборван или непонятен" : "the reply was cut short or unreadable";
    case TOutcomeKind::SendFailed:
      return ru ? "связь оборвалась во время отправки" : "the connection broke while sending";
    case TOutcomeKind::BadAddress:
      return ru ? "неправильный IP-адрес" : "not a host address";
    case TOutcomeKind::LocalError:
      return ru ? "сбой этого компьютера (не хватает памяти или соединений), не блока"
                : "a failure of this computer (memory or sockets), not of the unit";
    case TOutcomeKind::NotASettingsPage:
      return ru ? "страница блока не похожа на страницу настроек"
                : "the page is not a unit's settings page";
    case TOutcomeKind::NoStatusPage:
      return ru ? DeviceMessage(outcome) : "the unit's status page could not be read";
  }
  // Each case above returns, so only a value outside the enumerators gets here and yields an empty
  // text.
  return {};
}

}  // namespace kvl
