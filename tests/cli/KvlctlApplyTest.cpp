// kvlctl show and apply, run as processes against simulators and scripted
// fake devices.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ProgramRuns.h"
#include "reading/DeviceReader.h"
#include "support/FakeDevice.h"
#include "support/UnitPages.h"

namespace kvl::test {
namespace {

constexpr const char* kPassword = "apply-cli-pw";

// The simulator and kvlctl get the same password through their environments, so it appears in no
// argument list here.
std::vector<TEnvironmentChange> Environment() {
  return PasswordEnvironment(kPassword);
}

// Builds a settings page from the values of an OK unit with the given controls replaced, so
// Page({{"B244", "40"}}) is the usual unit at volume 40. CK cases start from the same values,
// because the kind is told by the status page.
TScriptedReply Page(std::map<std::string, std::string> changes = {}) {
  return TScriptedReply::Send(HttpReply(200, SettingsPageOf(OkUnitValues(changes))));
}

// The marker decides the kind that kvlctl sees: in these tests "ID 14" gives ok, "ID 43" gives ck
// and "ID 99" an unknown kind.
TScriptedReply Status(const char* marker) {
  return TScriptedReply::Send(HttpReply(200, std::string("<p>") + marker + "</p>"));
}

// Returns null after recording the failure, since gtest's ASSERT macros cannot be used in a
// function that returns a value. Callers have to check the pointer before they go on.
std::unique_ptr<TChildProcess> StartUnitOfKind(const std::string& address,
                                               const std::string& kind) {
  auto sim = std::make_unique<TChildProcess>(
      kDeviceSimPath, std::vector<std::string>{"--kind", kind, "--address", address},
      PasswordEnvironment(kPassword));
  // Waiting for this line keeps kvlctl from connecting before the simulator has its port open.
  if (!sim->WaitForOutput("listening on " + address + ":65480\n", std::chrono::seconds(10))) {
    ADD_FAILURE() << "the simulator did not start: " << sim->Errors();
    return nullptr;
  }
  return sim;
}

// A file in the test's own temporary directory, removed at the end.
class TTempFile {
 public:
  explicit TTempFile(const std::string& text) {
    // The process id keeps test programs that run at the same time apart, and the counter keeps
    // the files of one program apart.
    FPath = std::filesystem::temp_directory_path() /
            ("kvlctl-apply-" + std::to_string(getpid()) + "-" + std::to_string(++FCount));
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a kvlctl process opens the file.
    std::ofstream(FPath, std::ios::binary) << text;
  }
  ~TTempFile() { std::filesystem::remove(FPath); }
  std::string Path() const { return FPath.string(); }

 private:
  static inline int FCount = 0;
  std::filesystem::path FPath;
};

// Each kind has its own address, and its sets must differ from the simulator's starting values, or
// the printed changes would be missing.
struct TRoundTrip {
  const char* kind;
  const char* address;
  std::vector<std::string> sets;
  std::vector<std::string> shownAfterwards;
  std::string printed;  // the changed fields, then the result
};

// Takes a JSON backup, changes two fields, then applies the backup and expects the unit to be back
// where it began. The steps build on one another: the backup must come before the change, and the
// simulator has to live through all of them because it holds the settings.
TEST(KvlctlApply, BackupChangeAndRestoreAgainstTheSimulator) {
  const std::vector<TRoundTrip> cases = {
      {"ok",
       "127.7.2.1",
       {"volume=40", "spoken_ip=yes"},
       {"spoken_ip=yes\n", "volume=40\n"},
       "spoken_ip: no -> yes\nvolume: 75 -> 40\nverified\n"},
      {"ck",
       "127.7.2.2",
       {"bandwidth=320", "stream_address=239.0.0.9"},
       {"stream_address=239.0.0.9\n", "bandwidth=320\n"},
       "stream_address: 239.0.0.5 -> 239.0.0.9\nbandwidth: 192 -> 320\nverified\n"},
  };
  for (const TRoundTrip& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto sim = StartUnitOfKind(c.address, c.kind);
    ASSERT_TRUE(sim);
    const TProcessResult backup = RunKvlctl({"show", "--json", c.address}, Environment());
    // A failed backup ends the test, as its output is the file that is restored later.
    ASSERT_EQ(backup.exitCode, 0) << backup.err;
    EXPECT_NE(backup.out.find(std::string("\"kind\": \"") + c.kind + "\""), std::string::npos);

    std::vector<std::string> apply = {"apply", c.address};
    for (const std::string& set : c.sets) apply.insert(apply.end(), {"--set", set});
    const TProcessResult changed = RunKvlctl(apply, Environment());
    EXPECT_EQ(changed.exitCode, 0) << changed.err;
    // Changes are listed in the order of the record's fields, not of the options: volume is set
    // first here, but spoken_ip is printed first.
    EXPECT_EQ(changed.out, c.printed);
    EXPECT_EQ(changed.err, "");

    // A separate process reads the unit again, so the new values must have reached the simulator
    // and not just the report of apply.
    const TProcessResult shown = RunKvlctl({"show", c.address}, Environment());
    EXPECT_EQ(shown.exitCode, 0);
    for (const std::string& line : c.shownAfterwards) {
      EXPECT_NE(shown.out.find(line), std::string::npos) << shown.out;
    }

    // The backup is written exactly as show printed it, kind included, which proves that the
    // output of show --json is accepted by --from.
    const TTempFile file(backup.out);
    const TProcessResult restored =
        RunKvlctl({"apply", c.address, "--from", file.Path(), "--json"}, Environment());
    EXPECT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_NE(restored.out.find("\"status\": \"verified\""), std::string::npos) << restored.out;
    EXPECT_NE(restored.out.find("\"mismatches\": []"), std::string::npos) << restored.out;
    // Comparing the whole text also catches a field outside the sets that the change or the
    // restore altered by accident.
    EXPECT_EQ(RunKvlctl({"show", "--json", c.address}, Environment()).out, backup.out);
  }
}

// The expected lines hold the list of changes followed by the form fields that would be posted,
// with secrets shown as ***.
struct TDryRunCase {
  const char* title;
  TScriptedReply page;
  const char* marker;
  std::vector<std::string> sets;
  std::string lines;
};

TEST(KvlctlApply, DryRunPrintsWhatTheWindowsApplyPosts) {
  const std::vector<TDryRunCase> cases = {
      // The controls of the window's Apply cases: an OK unit with an
      // automatic address, spoken address, volume 75 and multicast 239.1.2.3 ...
      {"ok",
       Page(),
       "ID 14",
       {"network=dhcp", "spoken_ip=yes", "stream_type=multicast", "stream_address=239.1.2.3"},
       "network: static -> dhcp\nspoken_ip: no -> yes\n"
       "L=uiradvanced.html\na=***\nB277b7=0\nB0=0\nB1=0\nB2=0\nB3=0\nN8B0=0\nN8B1=0\nN8B2=0\n"
       "N8B3=0\nB4=0\nB5=0\nB6=0\nB7=0\nB244=75\nS700=rtp://0.0.0.0:5555\n"
       "S800=rtp://239.1.2.3:4444\nS900=\nW283=65480\nP1=***\n"},
      // ... and a CK unit with connection "request" and 192 kbit/s.
      {"ck",
       Page({{"B3", "20"}, {"B527", "7"}, {"B528", "6"}, {"S1042", "239.0.0.5"}}),
       "ID 43",
       {"connection=request", "bandwidth=192"},
       "connection: multicast+request -> request\nbandwidth: 128 -> 192\n"
       "L=uiradvanced.html\nB277b7=1\nB0=192\nB1=168\nB2=1\nB3=20\nN8B0=255\nN8B1=255\n"
       "N8B2=255\nN8B3=0\nB4=192\nB5=168\nB6=1\nB7=1\nB527=7\nS944=0.0.0.0\nW511=4444\n"
       "B528=3\nS1042=\nW513=0\nB486=1\nB504=2\nB505=24\nW283=65480\nS122=***\nS130=***\n"
       "S138=***\nS146=***\n"},
  };
  for (const TDryRunCase& c : cases) {
    SCOPED_TRACE(c.title);
    TFakeDevice device("127.7.2.3", 65480);
    // Replies are used in the order pushed, and kvlctl asks for the settings page before the
    // status page.
    device.Push({c.page, Status(c.marker)});
    std::vector<std::string> args = {"apply", "--dry-run", "127.7.2.3"};
    for (const std::string& set : c.sets) args.insert(args.end(), {"--set", set});
    const TProcessResult run = RunKvlctl(args, Environment());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.lines);
    // The password must not leak through a field that was left unmasked.
    EXPECT_EQ(run.out.find(kPassword), std::string::npos);
    // One request for each of the two pages; a third would mean that the dry run had posted.
    EXPECT_EQ(device.Requests().size(), 2u) << "only the read";
  }
}

struct TUsageCase {
  std::vector<std::string> args;
  std::string error;  // the whole of standard error
};

// The fake device has no replies and serves only as a witness: each command line must be refused
// on its own account, before the unit is contacted.
TEST(KvlctlApply, BadFieldsAndFilesExitTwoBeforeAnyTraffic) {
  TFakeDevice device("127.7.2.4", 65480);
  const TTempFile notJson("{\"volume\": ");
  // Field values have to be JSON strings, so a bare number is refused even though 40 is within the
  // range for volume.
  const TTempFile numberValue("{\"volume\": 40}");
  // Kinds are compared with their case, so "OK" is not ok.
  const TTempFile wrongKind("{\"kind\": \"OK\"}");
  // Leading blanks are valid JSON, so the size alone is wrong here: 70 * 1024 + 2 = 71682 bytes
  // against a limit of 65536.
  const TTempFile large(std::string(70 * 1024, ' ') + "{}");
  const std::string a = "127.7.2.4";
  const std::vector<TUsageCase> cases = {
      {{"apply", a, "--set", "volume=101"},
       "kvlctl: volume: wants an integer from 0 to 100, not \"101\"\n"},
      {{"apply", a, "--set", "kind=ck"},
       "kvlctl: kind: cannot be set, it is the kind of the unit\n"},
      {{"apply", a, "--set", "colour=red"},
       "kvlctl: unknown field \"colour\": the fields are kind, network, ip, mask, gateway, "
       "spoken_ip, volume, stream_type, stream_address, connection, bandwidth\n"},
      {{"apply", a, "--set", "stream_type=unicast\n"},
       "kvlctl: stream_type: wants unicast, multicast, request or nothing, not "
       "\"unicast\\n\"\n"},
      {{"apply", a, "--from", "/nonexistent/unit.json"},
       "kvlctl: cannot read the record file \"/nonexistent/unit.json\": No such file or "
       "directory\n"},
      {{"apply", a, "--from", "/tmp"}, "kvlctl: the record file \"/tmp\" is not a plain file\n"},
      {{"apply", a, "--from", notJson.Path()},
       "kvlctl: the record file \"" + notJson.Path() + "\" is not valid JSON\n"},
      {{"apply", a, "--from", numberValue.Path()},
       "kvlctl: the record file \"" + numberValue.Path() +
           "\" gives volume a value that is not a string\n"},
      {{"apply", a, "--from", wrongKind.Path()},
       "kvlctl: in the record file: kind: wants ok, ck or unknown, not \"OK\"\n"},
      {{"apply", a, "--from", large.Path()},
       "kvlctl: the record file \"" + large.Path() + "\" is larger than 64 KiB\n"},
  };
  for (const TUsageCase& c : cases) {
    SCOPED_TRACE(c.error);
    const TProcessResult run = RunKvlctl(c.args, Environment());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    // The exact comparison also proves that a newline in a value comes out as \n, which keeps the
    // message on one line.
    EXPECT_EQ(run.err, c.error);
  }
  // Half a second over the limit shows that the fraction is not dropped before the range is
  // checked.
  const TProcessResult wait = RunKvlctl({"apply", a, "--verify-wait", "3600.5"}, Environment());
  EXPECT_EQ(wait.exitCode, 2);
  EXPECT_NE(wait.err.find("--verify-wait: must be a number of seconds from 0 to 3600"),
            std::string::npos);
  EXPECT_TRUE(device.Requests().empty());
}

// The script holds one reply per expected request: two for the first read, one for the post and
// two for the read that verifies. An out that starts with a double quote is searched for in the
// JSON output; any other must match the whole output.
struct TOutcomeCase {
  const char* title;
  std::vector<TScriptedReply> script;
  std::vector<std::string> args;
  int exitCode;
  std::string out;
  std::string err;
};

// Exit status 0 means applied as asked, 1 that the unit refused the post or is of unknown kind, 2
// that the field does not fit the unit, and 3 that the post was accepted but the result is not
// confirmed. The change list is printed before the outcome of the post, so it appears even in the
// 401 case.
TEST(KvlctlApply, OutcomesAndTheirExitStatuses) {
  const std::vector<TOutcomeCase> cases = {
      {"unit ignores a field",
       {Page(), Status("ID 14"), TScriptedReply::Send(HttpReply(200)), Page({{"B244", "40"}}),
        Status("ID 14")},
       {"--set", "volume=40", "--set", "spoken_ip=yes"},
       3,
       "spoken_ip: no -> yes\nvolume: 75 -> 40\napplied, but the unit shows other values\n"
       "spoken_ip: wanted yes, unit has no\n",
       ""},
      {"the same as JSON",
       {Page(), Status("ID 14"), TScriptedReply::Send(HttpReply(200)), Page(), Status("ID 14")},
       {"--set", "volume=40", "--json"},
       3,
       "\"status\": \"mismatch\"",
       ""},
      {"post refused with 401",
       {Page(), Status("ID 14"), TScriptedReply::Send(HttpReply(401))},
       {"--set", "volume=40"},
       1,
       "volume: 75 -> 40\n",
       "kvlctl: 127.7.2.5: Ошибка авторизации\n"},
      {"field of the other kind",
       {Page(), Status("ID 43")},
       {"--set", "volume=40"},
       2,
       "",
       "kvlctl: 127.7.2.5: volume: a unit of kind \"ck\" has no such field; its fields are kind, "
       "ip, mask, "
       "gateway, stream_address, connection, bandwidth\n"},
      {"unit of unknown kind",
       {Page(), Status("ID 99")},
       {"--set", "volume=40"},
       1,
       "",
       "kvlctl: 127.7.2.5: the unit's kind is unknown: nothing was posted\n"},
      {"no verification",
       {Page(), Status("ID 14"), TScriptedReply::Send(HttpReply(200))},
       {"--no-verify", "--set", "volume=40"},
       0,
       "volume: 75 -> 40\napplied, not verified (verification is off)\n",
       ""},
      {"no answer after the post",
       {Page(), Status("ID 14"), TScriptedReply::Send(HttpReply(200))},
       {"--verify-wait", "0.4", "--set", "volume=40"},
       3,
       "volume: 75 -> 40\n"
       "applied, not verified: no answer from 127.7.2.5 within 0.4 s (Неизвестная ошибка)\n",
       ""},
  };
  for (const TOutcomeCase& c : cases) {
    SCOPED_TRACE(c.title);
    // A new device for every case keeps replies left over from one script out of the next.
    TFakeDevice device("127.7.2.5", 65480);
    device.Push(c.script);
    std::vector<std::string> args = {"apply", "127.7.2.5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TProcessResult run = RunKvlctl(args, Environment());
    EXPECT_EQ(run.exitCode, c.exitCode);
    // rfind with position 0 tests only the start of the string, so this asks whether out begins
    // with a quote.
    if (c.out.rfind("\"", 0) == 0) {
      EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.out, c.out);
    }
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(KvlctlShow, PrintsTheRecordEscapedOrExactAndRefusesUnshowableValues) {
  TFakeDevice device("127.7.2.6", 65480);
  // Three runs of show use up these replies in pairs, so the order of the pushes must follow the
  // order of the runs below.
  device.Push({Page({{"B244", "7\n5"}}), Status("ID 14"), Page({{"B244", "7\n5"}}), Status("ID 14"),
               Page({{"B505", "abc"}}), Status("ID 14")});

  const TProcessResult lines = RunKvlctl({"show", "127.7.2.6"}, Environment());
  EXPECT_EQ(lines.exitCode, 0);
  // The line break inside the volume is printed as the two characters \n; printed raw it would
  // split one field over two lines. The odd value is still shown, as show does not hold volume to
  // its range.
  EXPECT_EQ(lines.out,
            "kind=ok\nnetwork=static\nip=192.168.1.10\nmask=255.255.255.0\ngateway=192.168.1.1\n"
            "spoken_ip=no\nvolume=7\\n5\nstream_type=multicast\nstream_address=239.1.2.3\n");

  const TProcessResult json = RunKvlctl({"show", "--json", "127.7.2.6"}, Environment());
  EXPECT_EQ(json.exitCode, 0);
  // Here the same two characters are JSON's own escape, so a parser gets the exact value back.
  EXPECT_NE(json.out.find("  \"volume\": \"7\\n5\",\n"), std::string::npos) << json.out;

  const TProcessResult bad = RunKvlctl({"show", "127.7.2.6"}, Environment());
  EXPECT_EQ(bad.exitCode, 1);
  // A value that cannot be shown stops the whole record: no fields printed before it may pass for
  // a complete one.
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "kvlctl: 127.7.2.6: \"abc\" is an invalid integer\n");
}

TEST(Kvlctl, VersionHelpAndOutputThatCannotBeWritten) {
  const TProcessResult version = RunKvlctl({"--version"}, Environment());
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "kvlctl " KVL_VERSION "\n");

  for (const char* command : {" --help", " show --help", " apply --help"}) {
    SCOPED_TRACE(command);
    // The program path arrives as $0 instead of being pasted into the script, so it needs no
    // quoting, and exec makes the exit status kvlctl's own. Writes to /dev/full fail for lack of
    // space, so help that was lost must not end with 0.
    const TProcessResult full = RunProcess(
        "/bin/sh", {"-c", "exec \"$0\"" + std::string(command) + " >/dev/full", kKvlctlPath},
        Environment(), kProgramRunLimit);
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "kvlctl: cannot write to standard output\n");
  }

  // Without HOME and XDG_CONFIG_HOME no configuration file is read, and the help says so.
  std::vector<TEnvironmentChange> noHome = Environment();
  // nullopt removes the variable, which differs from setting it to an empty string.
  noHome.push_back({"HOME", std::nullopt});
  noHome.push_back({"XDG_CONFIG_HOME", std::nullopt});
  const TProcessResult help = RunKvlctl({"--help"}, noHome);
  EXPECT_EQ(help.exitCode, 0);
  // This is how the sentence would read if an empty path were put into it.
  EXPECT_EQ(help.out.find("DevicePassword of ,"), std::string::npos);
  EXPECT_NE(help.out.find("neither XDG_CONFIG_HOME nor HOME is set"), std::string::npos);
  EXPECT_NE(help.out.find("\\xHH"), std::string::npos);
}

}  // namespace
}  // namespace kvl::test
