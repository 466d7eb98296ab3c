// What each outcome says: the window's message, the Russian and the English reason.

#include <gtest/gtest.h>

#include "exchange/ExchangeOutcome.h"

namespace kvl::test {
namespace {

// Every row goes through four functions, which differ in how much they tell. The exchange result
// and the window's message are coarse, with many kinds sharing erUnknownError and its message,
// while the Russian and English reasons name the particular cause.
TEST(ExchangeOutcomeTest, EachOutcomeHasItsMessageAndReasons) {
  using K = TOutcomeKind;
  struct TCase {
    // The kind together with the HTTP status; the rows use 0 where no status belongs to the
    // outcome.
    TExchangeOutcome outcome;
    TExchangeResult result;
    const char* message;
    const char* russian;
    const char* english;
  };
  // NotFound and OtherStatus put the status into their reasons, so 404 and 500 reappear in the
  // expected texts. BrokenReply carries a 200 that its reasons leave out, since that status would
  // look like success. NoStatusPage shares erUnknownError with others but has a message of its
  // own, so the message cannot be worked out from the exchange result alone.
  const TCase cases[] = {
      {{K::Answered, 200}, erOk, "", "ответ получен", "answered"},
      {{K::PasswordRefused, 401},
       erAuthError,
       "Ошибка авторизации",
       "Ошибка авторизации",
       "the unit refused the password"},
      {{K::NotFound, 404},
       erBadRequest,
       "Неправильный запрос",
       "Неправильный запрос: у блока нет такой страницы (HTTP 404)",
       "not found (HTTP 404): not a unit's page"},
      {{K::OtherStatus, 500},
       erUnknownError,
       "Неизвестная ошибка",
       "блок ответил отказом (HTTP 500)",
       "the unit answered HTTP status 500"},
      {{K::NoAnswer, 0}, erNoResponse, "Нет ответа от КВЛ IP", "Нет ответа от КВЛ IP", "no answer"},
      {{K::Stalled, 0},
       erUnknownError,
       "Неизвестная ошибка",
       "блок замолчал посреди обмена",
       "the unit stopped sending mid-exchange"},
      {{K::TooLarge, 0},
       erUnknownError,
       "Неизвестная ошибка",
       "ответ блока слишком велик",
       "the reply is too large"},
      {{K::Deadline, 0},
       erUnknownError,
       "Неизвестная ошибка",
       "блок не ответил целиком за отведённое время",
       "no complete reply within the time limit"},
      {{K::Cancelled, 0}, erUnknownError, "Неизвестная ошибка", "остановлено", "interrupted"},
      {{K::BrokenReply, 200},
       erUnknownError,
       "Неизвестная ошибка",
       "ответ блока оборван или непонятен",
       "the reply was cut short or unreadable"},
      {{K::SendFailed, 0},
       erUnknownError,
       "Неизвестная ошибка",
       "связь оборвалась во время отправки",
       "the connection broke while sending"},
      {{K::LocalError, 0},
       erUnknownError,
       "Неизвестная ошибка",
       "сбой этого компьютера (не хватает памяти или соединений), не блока",
       "a failure of this computer (memory or sockets), not of the unit"},
      {{K::NotASettingsPage, 0},
       erUnknownError,
       "Неизвестная ошибка",
       "страница блока не похожа на страницу настроек",
       "the page is not a unit's settings page"},
      {{K::NoStatusPage, 404},
       erUnknownError,
       "Не определен тип КВЛ",
       "Не определен тип КВЛ",
       "the unit's status page could not be read"},
  };
  for (const TCase& c : cases) {
    // The English reason differs in every row, so it is enough to tell which row failed.
    SCOPED_TRACE(c.english);
    EXPECT_EQ(ExchangeResultOf(c.outcome), c.result);
    EXPECT_EQ(DeviceMessage(c.outcome), c.message);
    EXPECT_EQ(OutcomeText(c.outcome, TLanguage::Russian), c.russian);
    EXPECT_EQ(OutcomeText(c.outcome, TLanguage::English), c.english);
  }
}

TEST(ExchangeOutcomeTest, AReplyReadWholeIsTakenOrRefusedByItsStatus) {
  // Success is not limited to 200: a 204 is an answer as well. The refused ones split by status,
  // 401 and 404 having kinds of their own, and a redirect such as 302 falls under OtherStatus. In
  // each case the status is kept in the outcome, where the reason texts can use it.
  EXPECT_EQ(OutcomeOfStatus(204, true), (TExchangeOutcome{TOutcomeKind::Answered, 204}));
  EXPECT_EQ(OutcomeOfStatus(401, false), (TExchangeOutcome{TOutcomeKind::PasswordRefused, 401}));
  EXPECT_EQ(OutcomeOfStatus(404, false), (TExchangeOutcome{TOutcomeKind::NotFound, 404}));
  EXPECT_EQ(OutcomeOfStatus(302, false), (TExchangeOutcome{TOutcomeKind::OtherStatus, 302}));
}

}  // namespace
}  // namespace kvl::test
