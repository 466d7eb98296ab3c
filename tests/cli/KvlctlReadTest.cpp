// kvlctl read, run as a process against scripted fake devices.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ProgramRuns.h"
#include "reading/DeviceReader.h"
#include "support/DevicePorts.h"
#include "support/FakeDevice.h"

namespace kvl::test {
namespace {

// Runs the kvlctl read command as a child process against scripted fake devices on loopback
// addresses and compares exit code, standard output and standard error exactly or by fragment.
// Each test queues a device's replies first, then starts the process, and afterwards inspects the
// requests the device recorded. Exit code 0 goes with a reading or help on standard output, 1 with
// a device that could not be read, and 2 with a command line that is refused before any request
// goes out. Expected readings are built from ReadingList(), so the tests follow its names and
// order.
constexpr const char* kReadPassword = "cli-test-pw";
// The user name is empty, so the encoded text is a colon followed by the password. Changing
// kReadPassword means encoding this line again.
constexpr const char* kReadAuthorization =
    "Authorization: Basic OmNsaS10ZXN0LXB3\r\n";  // ":cli-test-pw"
// Matched byte for byte: as a fragment of the error text after a usage error, and as the very
// start of the help text.
constexpr const char* kUsageLine =
    "usage: kvlctl read [--json] [--timeout SECONDS] [--max-time SECONDS] ADDRESS\n";
constexpr const char* kBadAddress = "Не указан IP адрес или IP-адрес неправильный!\n";

// A settings page in the device's grammar: quoted input values, a checked
// radio button, selects with one selected option.
std::string SettingsPage(const std::map<std::string, std::string>& inputs,
                         const std::map<std::string, std::string>& selects) {
  // The radio pair B277b7 is on every page with its second button checked, whatever the arguments
  // are. That is why ExpectedValues always adds "0" for it.
  std::string page =
      "<html><body><form>\n<input type=radio name=B277b7 value=1>\n"
      "<input type=radio name=B277b7 value=0 checked>\n";
  for (const auto& [name, value] : inputs) {
    page += "<input type=text name=" + name + " value=\"" + value + "\">\n";
  }
  for (const auto& [name, value] : selects) {
    // The unselected first option has the value 1, so a reader that took the first option instead
    // of the selected one would report 1 for B505 where the test expects 24.
    page += "<select name=" + name + ">\n<option value=1>A</option>\n<option value=" + value +
            " selected>B</option>\n</select>\n";
  }
  return page + "</form></body></html>\n";
}

// The value each name of the reading list is expected to have; "" elsewhere.
std::map<std::string, std::string> ExpectedValues(
    std::map<std::string, std::string> inputs, const std::map<std::string, std::string>& selects) {
  // insert keeps an existing key, so for a name in both maps the input's value would win. The
  // radio value below is assigned instead, and so replaces whatever was there.
  inputs.insert(selects.begin(), selects.end());
  inputs["B277b7"] = "0";
  return inputs;
}

TEST(KvlctlRead, PrintsTheFiftySixLinesInListOrder) {
  const std::map<std::string, std::string> inputs = {
      {"B0", "10"}, {"B1", "1"}, {"B2", "2"}, {"B3", "3"}, {"S800", "rtp://239.1.2.3:4444"},
      {"W525", "9"}};
  const std::map<std::string, std::string> selects = {{"B505", "24"}, {"B527", "7"}};
  TFakeDevice device("127.0.4.1", 65480);
  // Replies are queued in the order kvlctl asks for the pages: settings first, then status. The ID
  // on the status page decides the KVLTYPE line: 43 gives KVLCK here, while 14 gives KVLOK in the
  // JSON test.
  device.Push({TScriptedReply::Send(HttpReply(200, SettingsPage(inputs, selects))),
               TScriptedReply::Send(HttpReply(200, "<p>ID 43</p>"))});

  const TProcessResult run = RunKvlctl({"read", "127.0.4.1"}, PasswordEnvironment(kReadPassword));

  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  const std::map<std::string, std::string> values = ExpectedValues(inputs, selects);
  std::string expected = "KVLTYPE=KVLCK\n";
  // The expected text takes its order from the list, not from the sorted map. A name the page
  // lacks still gets its line with nothing after the equals sign, while B505 becomes "B505=24".
  for (const TReadingEntry& entry : ReadingList()) {
    const auto it = values.find(entry.name);
    expected += std::string(entry.name) + "=" + (it == values.end() ? "" : it->second) + "\n";
  }
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.out.find(kReadPassword), std::string::npos);

  const std::vector<TRecordedRequest> requests = device.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // rfind with start position 0 can match only at the beginning, so a result of 0 means the
  // request starts with this line.
  EXPECT_EQ(requests[0].raw.rfind("GET /uiadvanced.html HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(requests[1].raw.rfind("GET /status HTTP/1.1\r\n", 0), 0u);
  for (const TRecordedRequest& request : requests) {
    // Both requests must carry the credentials, so the first one may not be sent bare to wait for
    // a 401.
    EXPECT_NE(request.raw.find(kReadAuthorization), std::string::npos) << request.raw;
  }
}

TEST(KvlctlRead, JsonKeepsListOrderAndEscapesValues) {
  // 0xE9 alone is no UTF-8: it stands for U+00E9. A quote cannot occur in a
  // value the page grammar reads, so the JSON formatter's own test covers it.
  const std::map<std::string, std::string> inputs = {{"S900", "caf\xE9 'x' \\ y\tz"},
                                                     {"B244", "громко"}};
  TFakeDevice device("127.0.4.2", 65480);
  device.Push({TScriptedReply::Send(HttpReply(200, SettingsPage(inputs, {}))),
               TScriptedReply::Send(HttpReply(200, "<p>ID 14</p>"))});

  const TProcessResult run =
      RunKvlctl({"read", "--json", "127.0.4.2"}, PasswordEnvironment(kReadPassword));

  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  // The values here are finished JSON text with their quotes. The lone byte 0xE9 becomes the two
  // bytes C3 A9, the backslash is doubled, the tab turns into \t, and the apostrophes and Cyrillic
  // letters stay as they are.
  const std::map<std::string, std::string> json = {
      {"B277b7", "\"0\""}, {"S900", "\"caf\xC3\xA9 'x' \\\\ y\\tz\""}, {"B244", "\"громко\""}};
  // No comma follows this first member, because each later one brings its own in front. The object
  // therefore ends without a trailing comma.
  std::string expected = "{\n  \"KVLTYPE\": \"KVLOK\"";
  for (const TReadingEntry& entry : ReadingList()) {
    const auto it = json.find(entry.name);
    expected +=
        ",\n  \"" + std::string(entry.name) + "\": " + (it == json.end() ? "\"\"" : it->second);
  }
  expected += "\n}\n";
  EXPECT_EQ(run.out, expected);
}

// One way for a read to fail: where the device is, what it answers, and the message expected after
// the address.
struct TFailureCase {
  const char* address;
  std::optional<std::vector<TScriptedReply>> script;  // nothing listening when empty
  const char* message;
};

TEST(KvlctlRead, ReadFailurePrintsTheOneMessageAndExitsOne) {
  const std::string page = SettingsPage({{"B0", "1"}}, {});
  // The same 404 gives different messages depending on the page. On the settings page the request
  // counts as wrong; on the status page, after good settings, the device type stays undetermined.
  // The 401 is scripted twice because kvlctl makes two requests before it reports the refusal.
  const std::vector<TFailureCase> cases = {
      {"127.0.4.3", std::nullopt, "Нет ответа от КВЛ IP"},
      {"127.0.4.4",
       std::vector<TScriptedReply>{TScriptedReply::Send(HttpReply(401)),
                                   TScriptedReply::Send(HttpReply(401))},
       "Ошибка авторизации"},
      {"127.0.4.8",
       std::vector<TScriptedReply>{TScriptedReply::Send(HttpReply(200, page)),
                                   TScriptedReply::Send(HttpReply(404))},
       "Не определен тип КВЛ"},
      {"127.0.4.9", std::vector<TScriptedReply>{TScriptedReply::Send(HttpReply(404))},
       "Неправильный запрос"},
  };
  for (const TFailureCase& c : cases) {
    SCOPED_TRACE(c.address);
    // Built anew in each round and only for a scripted case, so the listener is gone before the
    // next address is tried.
    std::optional<TFakeDevice> device;
    if (c.script) {
      device.emplace(c.address, 65480);
      device->Push(*c.script);
    }
    const TProcessResult run = RunKvlctl({"read", c.address}, PasswordEnvironment(kReadPassword));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    // An error names the unit it concerns.
    EXPECT_EQ(run.err, "kvlctl: " + std::string(c.address) + ": " + c.message + "\n");
    if (device) {
      // Equal counts show that kvlctl used up the whole script and sent no further request after
      // the failing reply.
      EXPECT_EQ(device->Requests().size(), c.script->size());
    }
  }
}

TEST(KvlctlRead, TimeoutBoundsADeviceThatSendsNothing) {
  TFakeDevice device("127.0.4.7", 65480);
  device.Push(TScriptedReply::Stall());

  // Well below the default of 30 seconds, so only the option can end the read in time.
  const TProcessResult run =
      RunProcess(kKvlctlPath, {"read", "--timeout", "0.5", "127.0.4.7"},
                 PasswordEnvironment(kReadPassword), std::chrono::seconds(20));

  ASSERT_TRUE(run.finished);
  // Running out of time counts as a failed read, not as a usage error, hence 1 and not 2.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kvlctl: 127.0.4.7: Неизвестная ошибка\n");
}

TEST(KvlctlRead, AddressThatIsNoHostAddressExitsTwoWithoutTraffic) {
  // Listens on the address that several of the bad spellings resemble. If kvlctl trimmed the blank
  // or cut off the scheme and went ahead, the request would be recorded here.
  TFakeDevice first("127.0.4.5", 65480);
  // kvlctl's second port, when this test may listen there.
  TFakeDevice second("127.0.4.5", test::SecondDevicePort());
  for (const char* address : {"127.0.4.5 ", " 127.0.4.5", "127.0.4.5.1", "127.0.4", "127.0.4.256",
                              "1270.0.4.5", "224.0.0.1", "localhost", "http://127.0.4.5/", ""}) {
    SCOPED_TRACE(std::string("address '") + address + "'");
    const TProcessResult run = RunKvlctl({"read", address}, PasswordEnvironment(kReadPassword));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    // An empty address leaves nothing to name, so the message follows "kvlctl: " directly. For
    // "127.0.4" the text starts with "kvlctl: 127.0.4: ".
    const std::string named = *address == '\0' ? "" : std::string(address) + ": ";
    EXPECT_EQ(run.err, "kvlctl: " + named + kBadAddress);
  }
  EXPECT_TRUE(first.Requests().empty());
  EXPECT_TRUE(second.Requests().empty());
}

// A command line and a fragment of the error it must cause; the fragment may stand anywhere in
// standard error.
struct TReadUsageCase {
  std::vector<std::string> args;
  const char* error;
};

TEST(KvlctlRead, UsageErrorsExitTwoWithUsage) {
  TFakeDevice device("127.0.4.6", 65480);
  const std::string address = "127.0.4.6";
  // The time-out cases cover zero, a negative number, text, one second above an hour, a number too
  // large for 64 bits and an empty value. 1e3 would be 1000, less than the refused 3601, so it is
  // the notation that is rejected.
  const std::vector<TReadUsageCase> cases = {
      {{}, "no command given"},
      {{"frob", address}, "unknown command: frob"},
      {{"--verbose", "read", address}, "unknown option: --verbose"},
      {{"read"}, "read needs the device ADDRESS"},
      {{"read", "--json"}, "read needs the device ADDRESS"},
      {{"read", address, "127.0.4.11"}, "extra argument: 127.0.4.11"},
      {{"read", "--xml", address}, "unknown option for read: --xml"},
      {{"read", "--json=yes", address}, "--json: takes no value, not \"yes\""},
      {{"read", address, "--timeout"}, "--timeout: 1 required SECONDS missing"},
      {{"read", "--timeout", "0", address}, "not \"0\""},
      {{"read", "--timeout", "-1", address}, "not \"-1\""},
      {{"read", "--timeout", "abc", address}, "not \"abc\""},
      {{"read", "--timeout", "1e3", address}, "not \"1e3\""},
      {{"read", "--timeout", "3601", address}, "not \"3601\""},
      {{"read", "--timeout=99999999999999999999", address}, "not \"99999999999999999999\""},
      {{"read", "--timeout", "", address}, "not \"\""},
  };
  for (const TReadUsageCase& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += "[" + arg + "]";
    SCOPED_TRACE(joined);
    const TProcessResult run = RunKvlctl(c.args, PasswordEnvironment(kReadPassword));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("kvlctl: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(kUsageLine), std::string::npos) << run.err;
  }
  // The device was listening at the address used in these cases, so an empty record shows that the
  // arguments are checked before anything is sent.
  EXPECT_TRUE(device.Requests().empty());
}

TEST(KvlctlRead, HelpGoesToStandardOutput) {
  // In the last case --help comes after a complete read command for an address where this test
  // starts no device. Help must win, with exit code 0 and nothing on standard error.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"read", "--help"}, {"read", "127.0.4.10", "--help"}}) {
    SCOPED_TRACE(args.back());
    const TProcessResult run = RunKvlctl(args, PasswordEnvironment(kReadPassword));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind(kUsageLine, 0), 0u) << run.out;
    EXPECT_NE(run.out.find("--timeout SECONDS"), std::string::npos);
    EXPECT_NE(run.out.find("0.5"), std::string::npos);
    EXPECT_EQ(run.out.find(kReadPassword), std::string::npos);
  }
}

}  // namespace
}  // namespace kvl::test
