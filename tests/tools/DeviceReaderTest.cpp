/*
 * Runs ReadDeviceSettings against scripted devices and checks the ParamList it fills, the messages
 * it reports and the requests it sends. A read fetches the settings page, then the status page;
 * the first gives the values, the second the kind of unit, which goes into the list as its KVLTYPE
 * line. SettingsPage and AllValues build pages from ReadingList(), the same list that fixes the
 * order of the lines. The last tests call DetectKvlType and KvlTypeFromParams directly, without a
 * device.
 */
#include "reading/DeviceReader.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/DevicePorts.h"
#include "support/FakeDevice.h"

namespace kvl {
namespace {

using test::HttpReply;
using test::TFakeDevice;
using test::TScriptedReply;

// A settings page in the device's grammar: inputs with quoted values, selects
// with one selected option.
std::string SettingsPage(const std::map<std::string, std::string>& values) {
  std::string page = "<html><body><form action=setup.cgi method=post>\n";
  // The loop follows the reading list and not the map, so fields appear in reading order. A name
  // missing from the map leaves its field off the page, which is how tests make incomplete pages.
  for (const TReadingEntry& entry : ReadingList()) {
    const auto it = values.find(entry.name);
    if (it == values.end()) continue;
    if (entry.source == TParamSource::Input)
      page += "<input type=text name=" + it->first + " value=\"" + it->second + "\">\n";
    else
      page += "<select name=" + it->first +
              "><option value=0>zero</option><option value=" + it->second +
              " selected>chosen</option></select>\n";
  }
  return page + "</form></body></html>\n";
}

std::map<std::string, std::string> AllValues(const std::string& suffix) {
  std::map<std::string, std::string> values;
  // Each value carries its own name, B0 becoming "B0v" with the suffix "v", so a value stored
  // under the wrong name is noticed.
  for (const TReadingEntry& entry : ReadingList()) values[entry.name] = entry.name + suffix;
  return values;
}

struct TReadOutcome {
  bool ok;
  // All messages are kept, not just the last, so that a test can insist on exactly one.
  std::vector<std::string> messages;
};

// "reader-pw": Basic authorisation of ":reader-pw".
constexpr const char* kReaderPassword = "reader-pw";
// The line end is part of the text, so a longer credential that merely starts the same would not
// match.
constexpr const char* kAuthorizationLine = "Authorization: Basic OnJlYWRlci1wdw==\r\n";

TReadOutcome Read(const std::string& address, ParamList& params) {
  TReadOutcome outcome;
  outcome.ok = ReadDeviceSettings(
      address, {kReaderPassword}, params,
      [&](const std::string& message) { outcome.messages.push_back(message); },
      test::DevicePortOptions());
  return outcome;
}

std::string RequestLine(const test::TRecordedRequest& request) {
  return request.raw.substr(0, request.raw.find("\r\n"));
}

TEST(DeviceReader, FillsTheListInReadingOrder) {
  TFakeDevice device("127.0.3.1", 65480);
  device.Push({TScriptedReply::Send(HttpReply(200, SettingsPage(AllValues("v")))),
               TScriptedReply::Send(HttpReply(200, "<p>Device ID 14</p>"))});
  ParamList params;
  // A leftover line, which a successful read must remove and not append to.
  params.Add("OLD=line");
  const TReadOutcome outcome = Read("127.0.3.1", params);

  ASSERT_TRUE(outcome.ok);
  EXPECT_TRUE(outcome.messages.empty());
  ASSERT_EQ(params.Count(), 56);
  EXPECT_EQ(params.LineAt(0), "KVLTYPE=KVLOK");
  for (std::size_t i = 0; i < ReadingList().size(); ++i) {
    const std::string name = ReadingList()[i].name;
    EXPECT_EQ(params.LineAt(static_cast<int>(i) + 1), name + "=" + name + "v");
  }
  const auto requests = device.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(RequestLine(requests[0]), "GET /uiadvanced.html HTTP/1.1");
  EXPECT_EQ(RequestLine(requests[1]), "GET /status HTTP/1.1");
  for (const auto& request : requests) {
    // Neither reply was a 401, so the password has to go out with the first request for each page,
    // without waiting to be asked.
    EXPECT_NE(request.raw.find(kAuthorizationLine), std::string::npos) << request.raw;
  }
}

TEST(DeviceReader, DeviceOnPort80ServesBothPagesThere) {
  // The test starts no device at 65480 for this address, so the read must find the unit on the
  // other port and fetch the status page there too.
  TFakeDevice device("127.0.3.2", test::SecondDevicePort());
  device.Push({TScriptedReply::Send(HttpReply(200, SettingsPage({{"B0", "10"}}))),
               TScriptedReply::Send(HttpReply(200, "ID 43"))});
  ParamList params;
  const TReadOutcome outcome = Read("127.0.3.2", params);
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(params.GetValue("KVLTYPE"), "KVLCK");
  EXPECT_EQ(params.GetValue("B0"), "10");
  EXPECT_EQ(device.Requests().size(), 2u);
}

TEST(DeviceReader, EachFailureShowsOneMessageAndKeepsTheList) {
  struct TCase {
    const char* address;
    std::vector<TScriptedReply> script;  // empty: nothing listens
    const char* message;
    std::size_t requests;
  };
  const std::string page = SettingsPage(AllValues("x"));
  std::map<std::string, std::string> overlong = AllValues("x");
  // One byte over the limit. The read must fail as a whole and not store a shortened value.
  overlong["S800"] = std::string(kMaxParamValueBytes + 1, 'v');
  // The header promises 100000 bytes and the page is far shorter, so the body ends before its
  // declared length.
  const std::string cutShort = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + page;
  // A 401 is tried once more, hence two requests for a refused settings page and three when the
  // status page is refused; a 404 or 500 is not repeated. Failures of the settings page get
  // differing messages, while any failure to get the status page says that the kind is not
  // determined.
  const TCase cases[] = {
      {"127.0.3.10", {}, "Нет ответа от КВЛ IP", 0},
      {"127.0.3.11",
       {TScriptedReply::Send(HttpReply(401)), TScriptedReply::Send(HttpReply(401))},
       "Ошибка авторизации",
       2},
      {"127.0.3.12", {TScriptedReply::Send(HttpReply(404))}, "Неправильный запрос", 1},
      {"127.0.3.13", {TScriptedReply::Send(HttpReply(500))}, "Неизвестная ошибка", 1},
      {"127.0.3.14", {TScriptedReply::Close()}, "Неизвестная ошибка", 1},
      {"127.0.3.15",
       {TScriptedReply::Send(HttpReply(200, page)), TScriptedReply::Send(HttpReply(404))},
       "Не определен тип КВЛ",
       2},
      {"127.0.3.16",
       {TScriptedReply::Send(HttpReply(200, page)), TScriptedReply::Send(HttpReply(401)),
        TScriptedReply::Send(HttpReply(401))},
       "Не определен тип КВЛ",
       3},
      {"127.0.3.17",
       {TScriptedReply::Send(HttpReply(200, page)), TScriptedReply::Close()},
       "Не определен тип КВЛ",
       2},
      // A page cut short must not read as a page without settings.
      {"127.0.3.18", {TScriptedReply::Send(cutShort)}, "Неизвестная ошибка", 1},
      {"127.0.3.19",
       {TScriptedReply::Send(HttpReply(200, page)), TScriptedReply::Send(cutShort)},
       "Не определен тип КВЛ",
       2},
      {"127.0.3.21",
       {TScriptedReply::Send(HttpReply(200, SettingsPage(overlong))),
        TScriptedReply::Send(HttpReply(200, "ID 14"))},
       "Неизвестная ошибка",
       2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.address);
    std::unique_ptr<TFakeDevice> device;
    // Without a script no device is created, so nothing answers at the address and there are no
    // requests to count.
    if (!c.script.empty()) {
      device = std::make_unique<TFakeDevice>(c.address, 65480);
      device->Push(c.script);
    }
    ParamList params;
    params.Add("KVLTYPE=KVLOK");
    params.Add("B0=1");
    const TReadOutcome outcome = Read(c.address, params);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{c.message});
    // The old lines survive even where the settings page had been read in full and only the status
    // page failed: the list changes on complete success or not at all.
    ASSERT_EQ(params.Count(), 2);
    EXPECT_EQ(params.LineAt(1), "B0=1");
    if (device) {
      EXPECT_EQ(device->Requests().size(), c.requests);
    }
  }
}

TEST(DeviceReader, SecondReadReplacesEveryLine) {
  TFakeDevice device("127.0.3.20", 65480);
  std::map<std::string, std::string> second = AllValues("2");
  // The second page lacks these two fields, so their values from the first read must not linger.
  second.erase("S900");
  second.erase("B505");
  device.Push({TScriptedReply::Send(HttpReply(200, SettingsPage(AllValues("1")))),
               TScriptedReply::Send(HttpReply(200, "ID 20")),
               TScriptedReply::Send(HttpReply(200, SettingsPage(second))),
               TScriptedReply::Send(HttpReply(200, "no marker"))});
  ParamList params;
  ASSERT_TRUE(Read("127.0.3.20", params).ok);
  EXPECT_EQ(params.GetValue("S900"), "S9001");
  ASSERT_TRUE(Read("127.0.3.20", params).ok);
  ASSERT_EQ(params.Count(), 56);
  // A status page without a known marker is still a successful read; the kind is then KVLUNK.
  EXPECT_EQ(params.LineAt(0), "KVLTYPE=KVLUNK");
  // A missing field keeps its line with an empty value, so the lines after it do not shift.
  EXPECT_EQ(params.LineAt(16), "S900=");
  EXPECT_EQ(params.GetValue("B505"), "");
  EXPECT_EQ(params.GetValue("B0"), "B02");
}

TEST(DeviceReader, ValuesUpToTheCapAreRead) {
  TFakeDevice device("127.0.3.22", 65480);
  std::map<std::string, std::string> values = AllValues("x");
  // Exactly at the limit, one byte less than the value refused in the failure cases.
  values["S800"] = std::string(kMaxParamValueBytes, 'v');
  values["B505"] = std::string(kMaxParamValueBytes, 'w');
  device.Push({TScriptedReply::Send(HttpReply(200, SettingsPage(values))),
               TScriptedReply::Send(HttpReply(200, "ID 43"))});
  ParamList params;
  ASSERT_TRUE(Read("127.0.3.22", params).ok);
  EXPECT_EQ(params.GetValue("S800"), values["S800"]);
  EXPECT_EQ(params.GetValue("B505"), values["B505"]);
}

TEST(DeviceReader, InvalidAddressSendsNothing) {
  ParamList params;
  // 256 does not fit an address octet. The message is the general one, not the "no answer" given
  // for a valid address where nothing listens.
  const TReadOutcome outcome = Read("127.0.3.256", params);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.messages, std::vector<std::string>{"Неизвестная ошибка"});
}

TEST(DeviceReader, KindFromStatusMarkers) {
  // Markers are found as plain substrings: "ID 143" counts because it contains "ID 14", and "ID
  // 430" because it contains "ID 43". Letter case and the single space must match. Where markers
  // of both kinds occur, KVLOK wins in either order.
  const std::pair<const char*, const char*> cases[] = {
      {"ID 43", "KVLCK"},           {"model ID 430", "KVLCK"},
      {"ID 14", "KVLOK"},           {"ID 143", "KVLOK"},
      {"ID 20", "KVLOK"},           {"ID 43 ID 20", "KVLOK"},
      {"ID 14 and ID 43", "KVLOK"}, {"id 43", "KVLUNK"},
      {"ID  43", "KVLUNK"},         {"", "KVLUNK"},
      {"ID 4\n3", "KVLUNK"},
  };
  for (const auto& [page, kind] : cases) {
    SCOPED_TRACE(page);
    // Starts with a wrong value, so a page without markers must set KVLUNK and not just leave the
    // string as it was.
    std::string detected = "stale";
    DetectKvlType(page, detected);
    EXPECT_EQ(detected, kind);
  }
}

TEST(DeviceReader, KindFromParams) {
  // The name is matched without regard to case, the value exactly: "kvltype=KVLCK" is understood,
  // "KVLTYPE=kvlok" is not.
  const std::pair<const char*, TKvlType> cases[] = {
      {"KVLTYPE=KVLOK", kvlOK},       {"kvltype=KVLCK", kvlCK}, {"KVLTYPE=kvlok", kvlUnknown},
      {"KVLTYPE=KVLUNK", kvlUnknown}, {"KVLTYPE=", kvlUnknown}, {"OTHER=KVLOK", kvlUnknown},
  };
  for (const auto& [line, kind] : cases) {
    SCOPED_TRACE(line);
    ParamList params;
    params.Add(line);
    EXPECT_EQ(KvlTypeFromParams(params), kind);
  }
  EXPECT_EQ(KvlTypeFromParams(ParamList()), kvlUnknown);
}

}  // namespace
}  // namespace kvl
