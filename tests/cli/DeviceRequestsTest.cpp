// What a simulated unit answers to each complete request.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/DeviceRequests.h"

namespace kvl::sim {
namespace {

constexpr const char* kPassword = "pw-9";
// Basic credentials ":pw-9" and "user:other".
constexpr const char* kRightCredentials = "Basic OnB3LTk=";
constexpr const char* kWrongCredentials = "Basic dXNlcjpvdGhlcg==";

struct TAnswerCase {
  const char* label;
  std::string method;
  std::string target;
  const char* credentials;  // nullptr: no Authorization header
  std::string contentType;
  std::string body;
  int status;
  std::string pagePart;  // found in the page
  bool accepted;
};

TEST(DeviceRequests, AnswersByPasswordPageAndForm) {
  const std::string form = "application/x-www-form-urlencoded";
  const std::vector<TAnswerCase> cases = {
      {"no password", "GET", "/status", nullptr, "", "", 401, "Требуется авторизация", false},
      {"wrong password", "GET", "/status", kWrongCredentials, "", "", 401, "", false},
      {"no password, unknown page", "GET", "/x", nullptr, "", "", 401, "", false},
      {"status", "GET", "/status", kRightCredentials, "", "", 200, "ID 14", false},
      {"settings by HEAD", "HEAD", "/uiadvanced.html", kRightCredentials, "", "", 200,
       "<select name=B505>", false},
      {"script by GET", "GET", "/setup.cgi", kRightCredentials, "", "", 404, "", false},
      {"unknown page", "GET", "/index.html", kRightCredentials, "", "", 404, "", false},
      {"status by POST", "POST", "/status", kRightCredentials, form, "", 404, "", false},
      {"settings as text", "POST", "/setup.cgi", kRightCredentials, "text/plain", "B0=10", 415,
       "application/x-www-form-urlencoded", false},
      {"unknown option", "POST", "/setup.cgi", kRightCredentials, form, "B0=10&B505=99", 400,
       "отклонено: B505", false},
      {"unsafe text", "POST", "/setup.cgi", kRightCredentials, form, "S800=a%22b", 400,
       "отклонено: S800", false},
      {"settings", "POST", "/setup.cgi", kRightCredentials, form + "; charset=utf-8",
       "L=uiradvanced.html&B0=10&B505=40", 200, "Изменено: 2, пропущено: 1", true},
  };
  for (const TAnswerCase& c : cases) {
    SCOPED_TRACE(c.label);
    TDeviceModel model(TDeviceKind::OK);
    const std::string before = model.SettingsPage();
    THttpRequest request{c.method, c.target, {}, c.body};
    if (c.credentials != nullptr) request.headers.emplace_back("authorization", c.credentials);
    if (!c.contentType.empty()) request.headers.emplace_back("Content-Type", c.contentType);

    std::string password = kPassword;
    const TDeviceAnswer answer = AnswerDeviceRequest(model, request, password, false);

    EXPECT_EQ(answer.response.status, c.status);
    EXPECT_NE(answer.response.body.find(c.pagePart), std::string::npos) << answer.response.body;
    EXPECT_EQ(answer.response.askForPassword, c.status == 401);
    EXPECT_EQ(answer.settingsAccepted, c.accepted);
    EXPECT_EQ(model.SettingsPage() != before, c.accepted);
  }
}

// A unit whose check is broken answers a wrong password and none, and still
// takes a posted one.
TEST(DeviceRequests, AUnitTakingAnyPasswordAnswersEveryRequest) {
  TDeviceModel model(TDeviceKind::OK);
  std::string password = kPassword;
  for (const char* credentials : {kWrongCredentials, static_cast<const char*>(nullptr)}) {
    THttpRequest request{"GET", "/status", {}, {}};
    if (credentials != nullptr) request.headers.emplace_back("Authorization", credentials);
    EXPECT_EQ(AnswerDeviceRequest(model, request, password, true).response.status, 200);
  }
  THttpRequest post{"POST", "/setup.cgi", {}, "P1=taken"};
  post.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  EXPECT_TRUE(AnswerDeviceRequest(model, post, password, true).settingsAccepted);
  EXPECT_EQ(password, "taken");
}

TEST(DeviceRequests, ResponseBytesCloseTheConnection) {
  const std::string bytes = ResponseBytes({401, "<p>x</p>", true}, false);
  EXPECT_EQ(bytes,
            "HTTP/1.1 401 Unauthorized\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Content-Length: 8\r\nWWW-Authenticate: Basic realm=\"KVL 500 IP\"\r\n"
            "Connection: close\r\n\r\n<p>x</p>");
  const std::string head = ResponseBytes({200, "<p>x</p>", false}, true);
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
  EXPECT_NE(head.find("Content-Length: 8\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kvl::sim
