// kvlctl against simulated units: values that the unit cannot hold as given
// are refused before any post (the simulator's log shows none), every
// file-taking option refuses what is no small regular text file without
// hanging, and apply waits for a restarting unit to the end of its wait.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ProgramRuns.h"
#include "SimRuns.h"
#include "support/FakeDevice.h"
#include "support/ScratchFiles.h"
#include "support/UnitPages.h"

namespace kvl::test {
namespace {

struct TRefusalCase {
  const char* title;
  std::vector<std::string> args;  // after "apply" or the plan file's text
  std::string error;              // a part of standard error
};

// Each of these once printed "verified" (or "unverified") with exit 0 while
// the unit did not hold what was asked.
TEST(KvlctlFalseSuccess, ValuesTheUnitCannotHoldAreRefusedBeforeAnyPost) {
  const auto ok = StartSim("127.13.1.1", {"--kind", "ok", "--password", kSimPassword});
  const auto ck = StartSim("127.13.1.2", {"--kind", "ck", "--password", kSimPassword});
  ASSERT_TRUE(ok && ck);
  const std::vector<TRefusalCase> cases = {
      {"unicast with an address",
       {"127.13.1.1", "--set", "stream_type=unicast", "--set", "stream_address=10.1.1.1"},
       "stream_address: stream_type unicast takes no address"},
      {"an empty stream type",
       {"127.13.1.1", "--set", "stream_type=", "--set", "stream_address=10.9.9.9"},
       "127.13.1.1: stream_type: an empty choice cannot be posted"},
      {"CK request with an address",
       {"127.13.1.2", "--set", "connection=request", "--set", "stream_address=10.1.2.3"},
       "stream_address: connection request takes no address"},
      {"an empty bandwidth",
       {"127.13.1.2", "--set", "bandwidth="},
       "127.13.1.2: bandwidth: an empty"},
      {"an empty connection",
       {"127.13.1.2", "--set", "connection="},
       "127.13.1.2: connection: an empty"},
      {"CK at 0.0.0.0", {"127.13.1.2", "--set", "ip=0.0.0.0"}, "ip: 0.0.0.0 is no static address"},
      {"OK static at 0.0.0.0",
       {"127.13.1.1", "--set", "network=static", "--set", "ip=0.0.0.0"},
       "ip: 0.0.0.0 is no static address"},
      {"the broadcast address of the unit's mask",
       {"127.13.1.2", "--set", "ip=192.168.1.255"},
       "127.13.1.2: ip: 192.168.1.255 is the broadcast address of mask 255.255.255.0"},
      {"the network address of the unit's mask",
       {"127.13.1.1", "--set", "ip=192.168.1.0"},
       "127.13.1.1: ip: 192.168.1.0 is the network address of mask 255.255.255.0"},
      {"a mask that puts the kept gateway outside",
       {"127.13.1.1", "--set", "mask=255.255.255.252"},
       "gateway: the unit's gateway \"192.168.1.1\" lies outside"},
  };
  for (const TRefusalCase& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<std::string> args = {"apply"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TProcessResult run = Kvlctl(args);
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_EQ(Lines(run.err).size(), 1u) << "the rule in one line: " << run.err;
  }
  // A plan is checked whole before any row is sent: no unit was posted to.
  const std::string plan = WriteScratchFile(
      "partial.csv",
      "device,volume,ip,stream_type,stream_address\n127.13.1.1,40,,,\n127.13.1.2,,,,\n"
      "127.13.1.3,,224.0.0.1,,\n127.13.1.4,,,request,239.1.1.1\n127.13.1.5,,,unicast,10.2.3.4\n");
  const TProcessResult applied = Kvlctl({"apply", "--plan", plan, "--jobs", "1"});
  EXPECT_EQ(applied.exitCode, 2) << applied.out;
  EXPECT_EQ(applied.out, "");
  EXPECT_EQ(Lines(applied.err).size(), 4u) << applied.err;

  EXPECT_EQ(ok->Output().find("POST"), std::string::npos) << ok->Output();
  EXPECT_EQ(ck->Output().find("POST"), std::string::npos) << ck->Output();
  EXPECT_NE(ok->Output().find("GET"), std::string::npos) << "the units were read";
}

// A restarting unit back just before the end of the wait is found: the last
// read starts when the wait ends.
TEST(KvlctlFalseSuccess, TheVerifyWaitLastsToItsEnd) {
  const auto unit = StartSim(
      "127.13.1.6", {"--kind", "ok", "--password", kSimPassword, "--restart-after-apply", "1.8"});
  ASSERT_TRUE(unit);
  const TProcessResult run =
      Kvlctl({"apply", "127.13.1.6", "--set", "volume=41", "--verify-wait", "2"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "volume: 75 -> 41\nverified\n");
}

struct TFileCase {
  const char* title;
  std::string path;
  std::string error;  // a part of standard error; "" when the file is taken
};

// Every option that takes a file refuses what is no small regular text file,
// at once: a FIFO without a writer, /dev/zero, a directory, bytes that are
// not UTF-8, a key twice. A byte order mark is fine.
TEST(KvlctlFalseSuccess, EveryFileTakingOptionRefusesWhatIsNoSmallTextFile) {
  const std::string fifo = ::testing::TempDir() + "false-success-fifo-" + std::to_string(getpid());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string notUtf8 = WriteScratchFile("latin1", "127.13.2.1\n# caf\xE9\n");
  const std::vector<TFileCase> common = {
      {"FIFO", fifo, "не обычный файл"},
      {"zero", "/dev/zero", "не обычный файл"},
      {"directory", "/tmp", "каталог"},
      {"missing", "/nonexistent/file", "does not exist"},
  };
  const std::vector<std::pair<std::string, std::vector<TFileCase>>> options = {
      {"scan",
       {{"not UTF-8", notUtf8, "not UTF-8"},
        {"BOM",
         WriteScratchFile("bom.txt",
                          "\xEF\xBB\xBF"
                          "127.13.2.1\n"),
         ""}}},
      {"--plan",
       {{"not UTF-8", notUtf8, "not UTF-8"},
        {"a key twice",
         WriteScratchFile("twice.json",
                          R"([{"device": "127.13.2.1", "device": "127.13.2.2", "volume": "4"}])"),
         "row 1: \"device\" is given twice"},
        {"an object", WriteScratchFile("object.json", R"({"device": "127.13.2.1", "volume": "4"})"),
         "not a JSON array but one object"},
        {"BOM",
         WriteScratchFile("bom.csv",
                          "\xEF\xBB\xBF"
                          "device,volume\n127.13.2.1,4\n"),
         ""}}},
      {"--from",
       {{"a key twice",
         WriteScratchFile("twice-record.json", R"({"volume": "140", "volume": "42"})"),
         "gives volume twice"},
        {"BOM", WriteScratchFile("bom-record.json", "\xEF\xBB\xBF{\"volume\": \"4\"}"), ""}}},
  };
  for (const auto& [option, own] : options) {
    std::vector<TFileCase> cases = own;
    if (option != "--from") cases.insert(cases.end(), common.begin(), common.end());
    for (const TFileCase& c : cases) {
      SCOPED_TRACE(option + " " + c.title);
      std::vector<std::string> args;
      if (option == "scan") args = {"scan", "--connect-timeout", "0.5", "@" + c.path};
      if (option == "--plan") args = {"apply", "--plan", c.path, "--dry-run"};
      if (option == "--from") args = {"apply", "127.13.2.1", "--from", c.path, "--dry-run"};
      const TProcessResult run = Kvlctl(args);
      ASSERT_TRUE(run.finished) << "no hang";
      if (c.error.empty()) {
        // Taken: nothing answers at 127.13.2.1, so no unit is found or applied.
        EXPECT_NE(run.exitCode, 2) << run.err;
      } else {
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
      }
    }
  }
  for (const char* option : {"--plan", "--from"}) {
    SCOPED_TRACE(option);
    const std::string file = WriteScratchFile("once.json", "[]");
    std::vector<std::string> args = {"apply"};
    if (std::string(option) == "--from") args.push_back("127.13.2.1");
    args.insert(args.end(), {option, file, option, file});
    const TProcessResult run = Kvlctl(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(std::string(option) + " is given more than once"), std::string::npos)
        << run.err;
  }
  unlink(fifo.c_str());
}

// A unit's text that a spreadsheet would run goes into scan --csv as text.
TEST(KvlctlFalseSuccess, ScanCsvCellsAreNeverFormulas) {
  TFakeDevice device("127.13.3.1", kFirstDevicePort);
  device.Push({TScriptedReply::Send(
                   HttpReply(200, SettingsPageOf(OkUnitValues({{"B244", "=cmd|' /C calc'!A0"}})))),
               TScriptedReply::Send(HttpReply(200, "<p>ID 14</p>"))});
  const TProcessResult run = Kvlctl({"scan", "--csv", "127.13.3.1"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find(",'=cmd|' /C calc'!A0,"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kvl::test
