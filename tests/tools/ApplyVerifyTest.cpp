/*
 * Checks ApplyDeviceSettings against fake units on loopback addresses. A full run reads the unit
 * with two requests, the settings page and the status page, then posts the changed settings and
 * reads the unit again to compare. A test queues the replies in that order, makes the call, and
 * checks the outcome and the requests the unit received, whose count shows how far the run got.
 * The last test checks ParamsAfterPost alone, without a unit.
 */
#include "apply/ApplyVerify.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "apply/ApplyText.h"
#include "reading/DeviceReader.h"
#include "support/FakeDevice.h"
#include "support/HttpLibrary.h"
#include "support/UnitReplies.h"

namespace kvl {
namespace {

using namespace std::chrono_literals;
using test::Accepted;
using test::HttpReply;
using test::Page;
using test::Status;
using test::TFakeDevice;
using test::TScriptedReply;

TApplyOptions Options(std::chrono::milliseconds verifyWait = 20s) {
  TApplyOptions options;
  options.verifyWait = verifyWait;
  // A distinctive word, so that tests can search for it in the post and in the result.
  options.passwords = TDevicePasswords("apply-pw");
  return options;
}

// Gives the body of the request at that index, counted from 0, or an empty string when there is
// none or it is no post to /setup.cgi; a search in the empty string then fails the test instead of
// reading past the end.
std::string PostBody(const TFakeDevice& device, std::size_t index) {
  const std::vector<test::TRecordedRequest> requests = device.Requests();
  if (index >= requests.size()) return {};
  const std::string& raw = requests[index].raw;
  if (raw.rfind("POST /setup.cgi ", 0) != 0) return {};
  return raw.substr(raw.find("\r\n\r\n") + 4);
}

TEST(ApplyVerifyTest, UnitThatIgnoresAFieldIsAMismatch) {
  TFakeDevice device("127.7.1.1", 65480);
  // The second settings page has the new volume but keeps B277b7 at 1, so spoken_ip still reads
  // "no" although "yes" was asked for.
  device.Push({Page(), Status(), Accepted(), Page({{"B244", "40"}}), Status()});

  const TApplyResult result =
      ApplyDeviceSettings("127.7.1.1", {{"volume", "40"}, {"spoken_ip", "yes"}}, Options());

  EXPECT_EQ(result.outcome, TApplyOutcome::Mismatch);
  EXPECT_EQ(result.Status(), TApplyStatus::Mismatch);
  EXPECT_EQ(result.mismatches, (std::vector<TFieldMismatch>{{"spoken_ip", "yes", "no"}}));
  ASSERT_TRUE(result.settings.has_value());
  EXPECT_EQ(result.settings->Value("volume"), "40");
  // Request 2 is the post, after the page and the status. B277b7 is inverted: spoken_ip "yes" goes
  // out as 0. The "&" on both sides keeps a longer value such as 400 from matching B244=40.
  const std::string body = PostBody(device, 2);
  EXPECT_NE(body.find("&B277b7=0&"), std::string::npos) << body;
  EXPECT_NE(body.find("&B244=40&"), std::string::npos) << body;
  EXPECT_NE(body.find("&P1=apply-pw"), std::string::npos) << body;
  // The unit gets the password, but the result's own copy of the posted lines must not carry it.
  for (const TSettingsField& line : result.postedLines) {
    EXPECT_EQ(line.value.find("apply-pw"), std::string::npos) << line.name;
  }
}

TEST(ApplyVerifyTest, UnitRestartingAfterThePostIsVerifiedOnceItAnswers) {
  TFakeDevice device("127.7.1.2", 65480);
  // The unit drops the first reads after the post while it restarts.
  device.Push({Page(), Status(), Accepted(), TScriptedReply::Close(), TScriptedReply::Close(),
               Page({{"S800", "rtp://0.0.0.0:4444"}}), Status()});

  const TApplyResult result =
      ApplyDeviceSettings("127.7.1.2", {{"stream_type", "unicast"}}, Options());

  EXPECT_EQ(result.outcome, TApplyOutcome::Verified) << result.reason;
  EXPECT_EQ(result.reason, "verified");
  EXPECT_EQ(result.verifyAddress, "127.7.1.2");
  ASSERT_TRUE(result.settings.has_value());
  EXPECT_EQ(result.settings->Value("stream_address"), "0.0.0.0");
  const std::vector<test::TRecordedRequest> requests = device.Requests();
  // Requests 0 to 2 are the first read and the post, 3 and 4 the dropped reads, 5 and 6 the read
  // that succeeds. From 3 to 5 there are two pauses of half a second, about 1000 ms; the bound of
  // 900 ms leaves room for timing.
  ASSERT_EQ(requests.size(), 7u);
  // Retried every half second, not at once.
  EXPECT_GE(requests[5].accepted - requests[3].accepted, 900ms);
}

TEST(ApplyVerifyTest, ChangedAddressIsReadBackAtTheNewAddress) {
  TFakeDevice before("127.7.1.3", 65480);
  TFakeDevice after("127.7.1.4", 65480);
  before.Push({Page(), Status(), Accepted()});
  // Bytes not listed keep their defaults: the new mask needs N8B2 alone, and B7 stays 1 as the
  // gateway's last byte.
  after.Push({Page({{"B0", "127"},
                    {"B1", "7"},
                    {"B2", "1"},
                    {"B3", "4"},
                    {"N8B2", "0"},
                    {"B4", "127"},
                    {"B5", "7"},
                    {"B6", "0"}}),
              Status()});

  const TApplyResult result = ApplyDeviceSettings(
      "127.7.1.3", {{"ip", "127.7.1.4"}, {"mask", "255.255.0.0"}, {"gateway", "127.7.0.1"}},
      Options());

  EXPECT_EQ(result.outcome, TApplyOutcome::Verified) << result.reason;
  EXPECT_EQ(result.verifyAddress, "127.7.1.4");
  // The old address sees the first read and the post, the new one only the read back.
  EXPECT_EQ(before.Requests().size(), 3u);
  EXPECT_EQ(after.Requests().size(), 2u);
}

// However long a read back takes, the wait ends with a read begun at its end,
// so that a unit back just before then is found.
TEST(ApplyVerifyTest, AReadBackOutlastingTheWaitIsFollowedByOneAtItsEnd) {
  TFakeDevice device("127.7.1.7", 65480);
  device.Push(
      {Page(), Status(), Accepted(), TScriptedReply::Stall(), Page({{"B244", "40"}}), Status()});
  // The wait of 1 s is over when the stalled read gives up after 1.5 s, so the page and status
  // queued behind it are fetched by a read begun later.
  TApplyOptions options = Options(1s);
  // The first read back stalls beyond the wait before it gives up.
  options.exchange.stallTimeout = 1500ms;

  const TApplyResult result = ApplyDeviceSettings("127.7.1.7", {{"volume", "40"}}, options);

  EXPECT_EQ(result.outcome, TApplyOutcome::Verified) << result.reason;
  EXPECT_EQ(device.Requests().size(), 6u);
}

// One script and the way its run must end; requests is an exact count, except for NoAnswer, where
// it is the least.
struct TEndCase {
  const char* title;
  std::vector<TScriptedReply> script;
  std::vector<TSettingsField> given;
  TApplyOutcome outcome;
  std::string reason;
  std::size_t requests;
};

TEST(ApplyVerifyTest, EndsWithoutComparing) {
  const std::vector<TEndCase> cases = {
      {"post refused with 401",
       {Page(), Status(), TScriptedReply::Send(HttpReply(401))},
       {{"volume", "40"}},
       TApplyOutcome::PostFailed,
       "Ошибка авторизации",
       3},
      {"switched to dhcp",
       {Page(), Status(), Accepted()},
       {{"network", "dhcp"}},
       TApplyOutcome::NotVerifiedDhcp,
       "applied, not verified (the address now comes from DHCP)",
       3},
      {"no answer within the wait",
       {Page(), Status(), Accepted()},
       {{"volume", "40"}},
       TApplyOutcome::NoAnswer,
       "applied, not verified: no answer from 127.7.1.5 within 1 s (Неизвестная ошибка)",
       5},
      {"unit of unknown kind",
       {Page(), Status("ID 99")},
       {{"volume", "40"}},
       TApplyOutcome::UnknownKind,
       "the unit's kind is unknown: nothing was posted",
       2},
      {"field of the other kind",
       {Page(), Status()},
       {{"bandwidth", "64"}},
       TApplyOutcome::NotOfKind,
       "bandwidth: a unit of kind \"ok\" has no such field; its fields are kind, network, ip, "
       "mask, gateway, spoken_ip, volume, stream_type, stream_address",
       2},
      {"first read fails",
       {TScriptedReply::Send(HttpReply(404))},
       {},
       TApplyOutcome::ReadFailed,
       "Неправильный запрос",
       1},
  };
  for (const TEndCase& c : cases) {
    SCOPED_TRACE(c.title);
    TFakeDevice device("127.7.1.5", 65480);
    device.Push(c.script);
    // The wait of 1 s keeps the case without an answer short and is the number its reason text
    // names.
    const TApplyResult result = ApplyDeviceSettings("127.7.1.5", c.given, Options(1s));
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.reason, c.reason);
    // No record is returned in these cases, even where the first read succeeded.
    EXPECT_FALSE(result.settings.has_value());
    // The unit that does not answer again was read at least twice more.
    if (c.outcome == TApplyOutcome::NoAnswer) {
      EXPECT_GE(device.Requests().size(), c.requests);
    } else {
      EXPECT_EQ(device.Requests().size(), c.requests);
    }
  }
}

TEST(ApplyVerifyTest, DryRunSendsNothingAndMasksThePassword) {
  TFakeDevice device("127.7.1.6", 65480);
  device.Push({Page(), Status()});
  TApplyOptions options = Options();
  options.dryRun = true;

  const TApplyResult result = ApplyDeviceSettings("127.7.1.6", {{"volume", "5"}}, options);

  EXPECT_EQ(result.outcome, TApplyOutcome::DryRun);
  // The indexes fix the order of the lines as well; a and P1 are masked, while B244 shows the new
  // volume.
  ASSERT_EQ(result.postedLines.size(), 21u);
  EXPECT_EQ(result.postedLines[1], (TSettingsField{"a", "***"}));
  EXPECT_EQ(result.postedLines[15], (TSettingsField{"B244", "5"}));
  EXPECT_EQ(result.postedLines[20], (TSettingsField{"P1", "***"}));
  EXPECT_EQ(device.Requests().size(), 2u);
}

TEST(ApplyVerifyTest, APreconditionRefusingTheRecordReadPostsNothing) {
  TFakeDevice device("127.7.1.8", 65480);
  device.Push({Page({{"B244", "10"}}), Status()});
  std::string seen;
  TApplyContext context;
  // The text returned here refuses the post and becomes the start of the reason. The record is
  // that of the first read, with volume 10 from B244.
  context.precondition = [&seen](const std::string& address, const TSettingsRecord& record) {
    seen = address + " volume=" + record.Value("volume");
    return std::string("the unit holds volume=10");
  };

  const TApplyResult result =
      ApplyDeviceSettings("127.7.1.8", {{"volume", "75"}}, Options(), context);

  EXPECT_EQ(seen, "127.7.1.8 volume=10");
  EXPECT_EQ(result.outcome, TApplyOutcome::StateChanged);
  EXPECT_EQ(result.Status(), TApplyStatus::Refused);
  EXPECT_EQ(result.reason, "the unit holds volume=10; nothing was posted (--force posts anyway)");
  // The text for the user leaves out the hint about --force that reason carries.
  EXPECT_EQ(ApplyResultText(result, TLanguage::Russian),
            "отклонено, ничего не отправлено: the unit holds volume=10");
  EXPECT_EQ(device.Requests().size(), 2u);
}

// B244 and S800 take the posted values, S800 although it was empty. KVLTYPE was not posted and
// stays; L and a are not in before and are left out, so 3 lines remain in the order of before.
TEST(ApplyVerify, ExpectedParamsTakeThePostedValuesOfKnownNames) {
  ParamList before;
  before.Add("KVLTYPE=KVLOK");
  before.Add("B244=75");
  before.Add("S800=");
  ParamList posted;
  posted.Add("L=uiradvanced.html");
  posted.Add("a=secret");
  posted.Add("B244=40");
  posted.Add("S800=rtp://0.0.0.0:4444");
  const ParamList after = ParamsAfterPost(before, posted);
  ASSERT_EQ(after.Count(), 3);
  EXPECT_EQ(after.LineAt(1), "B244=40");
  EXPECT_EQ(after.LineAt(2), "S800=rtp://0.0.0.0:4444");
}

}  // namespace
}  // namespace kvl
