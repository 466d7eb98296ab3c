// Passwords per unit against simulated fleets, run as processes: scans and
// applies that keep each unit's password, and kvlctl password.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRuns.h"
#include "SimRuns.h"
#include "credentials/PasswordFile.h"
#include "exchange/HttpExchange.h"
#include "support/FakeDevice.h"
#include "support/ScratchFiles.h"
#include "support/UnitPages.h"

namespace kvl::test {
namespace {

using namespace std::chrono_literals;

// A text no output may ever show.
constexpr const char* kNewPassword = "Zq7-unmistakable-NEW-pw";

// The mode is set because kvlctl refuses a password file that others can read. The test of that
// refusal starts from such a file and loosens the mode itself.
std::string WritePrivate(const std::string& name, const std::string& text) {
  const std::string path = WriteScratchFile(name, text);
  ::chmod(path.c_str(), 0600);
  return path;
}

// A file that cannot be opened reads as empty. The walk through /proc depends on that, since a
// process can end between being listed and being read.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The environment of kvlctl: its password file, the setting, and the file
// standard input comes from.
std::vector<TEnvironmentChange> Environment(const std::string& passwordFile,
                                            const std::string& input = "/dev/null") {
  // The setting holds the simulator's own password, so it is what remains for a unit that no entry
  // in the password file fits.
  std::vector<TEnvironmentChange> environment = PasswordEnvironment(kSimPassword);
  environment.push_back({"KVL_PASSWORD_FILE", passwordFile});
  environment.push_back({"KVL_TEST_STDIN", input});
  return environment;
}

// kvlctl with standard input from $KVL_TEST_STDIN: the shell replaces itself
// with kvlctl, whose own argument list holds no password.
std::vector<std::string> WithInput(std::vector<std::string> args) {
  // The shell takes the first argument after its script as $0 and the rest as "$@", so
  // {"password", "x"} runs kvlctl with just those two, blanks kept. Because of exec, kvlctl keeps
  // the shell's process id, and signals sent by a test reach kvlctl itself.
  args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" < \"$KVL_TEST_STDIN\"", kKvlctlPath});
  return args;
}

// A fleet of `count` units from net + "1", each with the passwords of `file`
// (the simulator's own password for the rest), and the restart given.
std::unique_ptr<TChildProcess> StartFleet(const std::string& net, int count,
                                          const std::string& file, int restartSeconds = 0) {
  // The net must end in its dot, as the numbers are put straight behind it. For a count of 3 the
  // text runs from .1 to .3 and says "3 units", which must match the greeting exactly.
  const std::string units =
      net + "1 to " + net + std::to_string(count) + " (" + std::to_string(count) + " units, 0 CK)";
  return StartSimProcess(
      {"--fleet", net + "1-" + std::to_string(count), "--port", "65480", "--password", kSimPassword,
       "--password-file", file, "--restart-after-apply", std::to_string(restartSeconds)},
      {"listening on " + units + ", port 65480\n"});
}

// The argument lists of running kvlctl processes that name `target`.
std::vector<std::string> CommandLinesNaming(const std::string& target) {
  std::vector<std::string> found;
  DIR* proc = ::opendir("/proc");
  // Without /proc the result is empty, which reads the same as no process found.
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    // The kernel separates the arguments with zero bytes and the string keeps them all. A target
    // is therefore found only if it lies within a single argument. Entries of /proc that are not
    // processes have no such file and give an empty string.
    const std::string cmdline = ReadWhole(std::string("/proc/") + entry->d_name + "/cmdline");
    if (cmdline.find("kvlctl") != std::string::npos && cmdline.find(target) != std::string::npos) {
      found.push_back(cmdline);
    }
  }
  ::closedir(proc);
  return found;
}

TEST(KvlctlPasswords, EachUnitIsReadAndWrittenWithItsOwnPassword) {
  // The third unit has no line here and so takes the simulator's general password. The second
  // unit's password contains a blank: everything after the first separator belongs to it.
  const std::string simFile =
      WritePrivate("sim-three", "127.18.1.1 pw-first\n127.18.1.2 pw second\n");
  const auto fleet = StartFleet("127.18.1.", 3, simFile);
  ASSERT_TRUE(fleet);
  // The third unit has the setting's password, which no entry holds; a wrong
  // range entry comes first for the other two and is only a candidate.
  const std::string file = WritePrivate(
      "cli-three", "# site\n127.18.1.1-2 wrong\n127.18.1.1 pw-first\n127.18.1.2\tpw second\r\n");

  // Finding all three takes several steps: the range entry fails for the first two units and their
  // own entries follow, one of them with a tab and a CRLF line end, while the third falls back to
  // the setting.
  const TProcessResult scan = RunKvlctl({"scan", "--csv", "127.18.1.1-3"}, Environment(file));
  EXPECT_EQ(scan.exitCode, 0) << scan.err;
  for (const char* unit : {"127.18.1.1,found", "127.18.1.2,found", "127.18.1.3,found"}) {
    EXPECT_NE(scan.out.find(unit), std::string::npos) << scan.out;
  }
  // Without the file two of them refuse the setting.
  const std::string empty = WritePrivate("cli-empty", "");
  const TProcessResult without = RunKvlctl({"scan", "--csv", "127.18.1.1-3"}, Environment(empty));
  EXPECT_NE(without.out.find("127.18.1.1,auth-error"), std::string::npos) << without.out;
  EXPECT_NE(without.out.find("127.18.1.2,auth-error"), std::string::npos) << without.out;
  EXPECT_NE(without.out.find("127.18.1.3,found"), std::string::npos) << without.out;

  // A bulk change keeps each unit's password: read back with each own.
  const std::string plan =
      WritePrivate("plan-three", "device,volume\n127.18.1.1,41\n127.18.1.2,42\n127.18.1.3,43\n");
  const TProcessResult apply = RunKvlctl({"apply", "--plan", plan}, Environment(file));
  EXPECT_EQ(apply.exitCode, 0) << apply.out << apply.err;
  // Holds only the passwords the units had from the start. If the bulk change had written another
  // one, such as the setting, to a unit, reading it with this file would fail.
  const std::string onlyOwn =
      WritePrivate("cli-own", "127.18.1.1 pw-first\n127.18.1.2 pw second\n");
  for (const auto& [unit, volume] : std::vector<std::pair<std::string, std::string>>{
           {"127.18.1.1", "41"}, {"127.18.1.2", "42"}, {"127.18.1.3", "43"}}) {
    SCOPED_TRACE(unit);
    const TProcessResult show = RunKvlctl({"show", unit}, Environment(onlyOwn));
    EXPECT_EQ(show.exitCode, 0) << show.err;
    EXPECT_NE(show.out.find("volume=" + volume), std::string::npos) << show.out;
  }
}

TEST(KvlctlPasswords, AnUnusablePasswordFileStopsEveryCommandBeforeAnyTraffic) {
  // Has no replies prepared. It is there to record requests, and the last check of the test wants
  // none.
  TFakeDevice unit("127.18.9.1", kFirstDevicePort);
  const std::string shared = WritePrivate("cli-shared", "127.18.9.1 secret-one\n");
  ::chmod(shared.c_str(), 0644);
  const std::string malformed = WritePrivate("cli-malformed", "127.18.9.1 ok\nnot-a-target x\n");
  // The third path gets a suffix that no file was written under, so it names a file that does not
  // exist. The other two exist and are refused for their mode and their content.
  for (const std::string& file :
       {shared, malformed, WriteScratchFile("cli-missing", "") + ".missing"}) {
    SCOPED_TRACE(file);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"read", "127.18.9.1"},
                                               {"show", "127.18.9.1"},
                                               {"apply", "127.18.9.1", "--set", "volume=5"},
                                               {"scan", "127.18.9.1"}}) {
      SCOPED_TRACE(args.front());
      const TProcessResult run = RunKvlctl(args, Environment(file));
      EXPECT_EQ(run.exitCode, 2) << run.err;
      // The message has to say which file is at fault, yet it must not quote an entry from it.
      EXPECT_NE(run.err.find(file), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("secret-one"), std::string::npos) << run.err;
    }
  }
  // The malformed entry stands in the second line, behind a valid one, and the message gives that
  // line's number.
  EXPECT_NE(RunKvlctl({"read", "127.18.9.1"}, Environment(malformed)).err.find("строка 2"),
            std::string::npos);
  EXPECT_TRUE(unit.Requests().empty());
}

// Seventeen units in one run, the last of which refuses. It must not hold up the others, and its
// old password must not be lost from the file.
TEST(KvlctlPasswords, ChangesSixteenUnitsAndKeepsBothEntriesOfOneThatRefusesThePost) {
  std::string simText;
  // The network entry covers all sixteen units but fits none of them. It stands first so that the
  // place of the new entries can be checked against it.
  std::string cliText = "# the site\n127.18.2.0/24 never-used\n";
  for (int i = 1; i <= 16; ++i) {
    const std::string line = "127.18.2." + std::to_string(i) + " old-" + std::to_string(i) + "\n";
    simText += line;
    cliText += line;
  }
  cliText += "127.18.3.1 old-fake\n";
  const auto fleet = StartFleet("127.18.2.", 16, WritePrivate("sim-sixteen", simText));
  ASSERT_TRUE(fleet);
  // A unit that answers reads but refuses the post.
  TFakeDevice refusing("127.18.3.1", kFirstDevicePort);
  const std::string settings = HttpReply(200, SettingsPageOf(OkUnitValues()));
  const std::string status = HttpReply(200, "<html>ID 14</html>");
  // Replies are used up in this order: settings and status are each read twice, and only the fifth
  // request, the post, gets the error 500.
  refusing.Push({TScriptedReply::Send(settings), TScriptedReply::Send(status),
                 TScriptedReply::Send(settings), TScriptedReply::Send(status),
                 TScriptedReply::Send(HttpReply(500))});
  const std::string file = WritePrivate("cli-sixteen", cliText);
  const std::string input = WritePrivate("input-sixteen", std::string(kNewPassword) + "\n");

  TChildProcess run("/bin/sh", WithInput({"password", "127.18.2.1-16", "127.18.3.1"}),
                    Environment(file, input));
  std::vector<std::string> commandLines;
  const auto start = std::chrono::steady_clock::now();
  // Looks for the running process until its command line is seen, the summary is printed or five
  // seconds are over. The wait of 10 ms for output also serves as the pause between looks.
  while (commandLines.empty() && std::chrono::steady_clock::now() - start < 5s &&
         !run.WaitForOutput("units:", 10ms)) {
    commandLines = CommandLinesNaming("127.18.2.1-16");
  }
  const TProcessResult result = run.Wait(kProgramRunLimit);
  ASSERT_TRUE(result.finished);
  // One failed unit is enough for exit code 1, although sixteen were changed.
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  // A line per unit in address order, the column of statuses aligned.
  const std::vector<std::string> report = Lines(result.out);
  // Sixteen changed units, the refusing one and the summary make 18 lines.
  ASSERT_EQ(report.size(), 18u) << result.out;
  for (int i = 1; i <= 16; ++i) {
    EXPECT_EQ(report[i - 1].rfind("127.18.2." + std::to_string(i) + " ", 0), 0u) << report[i - 1];
    // The longest address has 11 characters and two blanks follow, so the status begins at column
    // 13. The piece compared is 7 + 2 + 7 = 16 characters long.
    EXPECT_EQ(report[i - 1].substr(13, 16), "changed  changed");
  }
  EXPECT_EQ(report[16].rfind("127.18.3.1   failed", 0), 0u) << report[16];
  EXPECT_NE(report[16].find("both entries stay"), std::string::npos) << report[16];
  EXPECT_NE(result.out.find("17 units: 16 changed, 0 unverified, 1 failed"), std::string::npos)
      << result.out;

  // Units finish in any order; each new entry precedes the network's entry,
  // and the refusing unit's precedes its old one.
  std::vector<std::string> expected = {"# the site"};
  for (int i = 1; i <= 16; ++i) {
    expected.push_back("127.18.2." + std::to_string(i) + " " + kNewPassword);
  }
  expected.push_back("127.18.2.0/24 never-used");
  expected.push_back("127.18.3.1 " + std::string(kNewPassword));
  expected.push_back("127.18.3.1 old-fake");
  // The file is read again after the run and compared as a whole, so a lost comment or a leftover
  // old entry would be noticed too.
  std::vector<std::string> lines = Lines(ReadWhole(file));
  EXPECT_EQ(lines.front(), expected.front());
  EXPECT_EQ(lines[17], "127.18.2.0/24 never-used");
  // Both lists are sorted since the order in which units finish is not fixed. The positions that
  // do matter are checked separately, before and after.
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  const std::string after = ReadWhole(file);
  // Sorting has hidden which of the two entries comes first, so their places are compared in the
  // text itself.
  EXPECT_LT(after.find("127.18.3.1 " + std::string(kNewPassword)),
            after.find("127.18.3.1 old-fake"));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The rewritten file must keep its private mode. With a wider one the next command would refuse
  // it.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Read back by a scan with the new file alone.
  const TProcessResult scan = RunKvlctl({"scan", "--csv", "127.18.2.1-16"}, Environment(file));
  // A header and sixteen units.
  EXPECT_EQ(Lines(scan.out).size(), 17u) << scan.out;
  EXPECT_EQ(scan.out.find("auth-error"), std::string::npos) << scan.out;

  // The simulator's output is searched along with kvlctl's, since the new password passes through
  // both programs.
  for (const std::string& text :
       {result.out, result.err, fleet->Output(), fleet->Errors(), scan.out, scan.err}) {
    EXPECT_EQ(text.find(kNewPassword), std::string::npos) << text;
  }
  for (const std::string& line : commandLines) {
    EXPECT_EQ(line.find(kNewPassword), std::string::npos);
  }
}

TEST(KvlctlPasswords, AKilledChangeLeavesBothEntriesAndASecondRunCompletes) {
  // The restart of three seconds holds kvlctl between its post and its read-back, which is where
  // the kill has to land.
  const auto fleet =
      StartFleet("127.18.4.", 1, WritePrivate("sim-killed", "127.18.4.1 old-killed\n"), 3);
  ASSERT_TRUE(fleet);
  const std::string file = WritePrivate("cli-killed", "127.18.4.1 old-killed\n");
  const std::string input = WritePrivate("input-killed", std::string(kNewPassword) + "\n");

  {
    TChildProcess first("/bin/sh", WithInput({"password", "127.18.4.1"}), Environment(file, input));
    // The unit restarts after the post: kvlctl waits to read it back.
    ASSERT_TRUE(fleet->WaitForOutput("POST /setup.cgi 200", 20s)) << fleet->Output();
    const std::vector<std::string> lines = CommandLinesNaming("127.18.4.1");
    // At least one line shows that kvlctl is still running, so the search below really has an
    // argument list to look at.
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find(kNewPassword), std::string::npos);
    }
    first.Signal(SIGKILL);
    const TProcessResult killed = first.Wait(10s);
    // The process died of the signal. Had it finished by itself before, the file would show a
    // completed change and not an interrupted one.
    EXPECT_EQ(killed.signal, SIGKILL);
  }
  // The new entry is in the file before the unit is known to hold it, and the old one goes only
  // after the read-back. Whichever of the two the unit has when kvlctl dies, the file still opens
  // it.
  EXPECT_EQ(ReadWhole(file),
            "127.18.4.1 " + std::string(kNewPassword) + "\n127.18.4.1 old-killed\n");

  // Once the unit is back it answers the new password, found in the file.
  const auto start = std::chrono::steady_clock::now();
  TProcessResult show;
  do {
    // Each try is a complete run of kvlctl, made at least once and repeated for up to 20 seconds
    // while the unit restarts.
    show = RunKvlctl({"show", "127.18.4.1"}, Environment(file));
    if (show.exitCode != 0) std::this_thread::sleep_for(100ms);
  } while (show.exitCode != 0 && std::chrono::steady_clock::now() - start < 20s);
  ASSERT_EQ(show.exitCode, 0) << show.err;

  const TProcessResult second =
      RunProcess("/bin/sh", WithInput({"password", "127.18.4.1", "--json"}),
                 Environment(file, input), kProgramRunLimit);
  EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("\"status\": \"changed\""), std::string::npos) << second.out;
  // The second run posts the same password again, reads it back and then drops the old entry that
  // the killed run had left.
  EXPECT_EQ(ReadWhole(file), "127.18.4.1 " + std::string(kNewPassword) + "\n");
  for (const std::string& text : {second.out, second.err, fleet->Output(), fleet->Errors()}) {
    EXPECT_EQ(text.find(kNewPassword), std::string::npos) << text;
  }
}

// The journal a test names, with its write-ahead log: the bytes a password
// could hide in.
std::string JournalBytes(const std::string& path) {
  // A journal without a write-ahead log gives only its own bytes, as an unreadable file counts as
  // empty.
  return ReadWhole(path) + ReadWhole(path + "-wal");
}

TEST(KvlctlPasswords, AChangeIsJournaledAsOneBatchWithoutThePassword) {
  const auto fleet = StartFleet(
      "127.28.1.", 2, WritePrivate("sim-journal", "127.28.1.1 old-a\n127.28.1.2 old-b\n"));
  ASSERT_TRUE(fleet);
  const std::string file = WritePrivate("cli-journal", "127.28.1.1 old-a\n127.28.1.2 old-b\n");
  const std::string input = WritePrivate("input-journal", std::string(kNewPassword) + "\n");
  // The suffix turns a scratch file's name into a path where nothing exists yet, so kvlctl has to
  // create the journal.
  const std::string journal = WriteScratchFile("journal-of-passwords", "") + ".sqlite3";

  const TProcessResult run =
      RunProcess("/bin/sh", WithInput({"password", "127.28.1.1-2", "--journal", journal}),
                 Environment(file, input), kProgramRunLimit);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  const TProcessResult history = RunKvlctl({"history", "--journal", journal}, Environment(file));
  ASSERT_EQ(history.exitCode, 0) << history.err;
  const std::vector<std::string> rows = Lines(history.out);
  // A header line and one row for each unit, which is why the loop below starts at 1.
  ASSERT_EQ(rows.size(), 3u) << history.out;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    EXPECT_NE(rows[i].find("kvlctl password"), std::string::npos);
    EXPECT_NE(rows[i].find("verified  password: changed"), std::string::npos);
  }
  const TProcessResult json =
      RunKvlctl({"history", "--journal", journal, "--json"}, Environment(file));
  const nlohmann::json entries = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_TRUE(entries.is_array() && entries.size() == 2u) << json.out;
  // Checked on its own because two null batches would also be equal to each other.
  EXPECT_FALSE(entries[0]["batch"].is_null());
  EXPECT_EQ(entries[0]["batch"], entries[1]["batch"]);
  for (const nlohmann::json& entry : entries) {
    SCOPED_TRACE(entry.dump());
    EXPECT_EQ(entry["status"], "verified");
    // The row says that the password changed but gives neither value, so both ends are null.
    EXPECT_EQ(entry["changes"],
              nlohmann::json::parse(R"([{"field": "password", "from": null, "to": null}])"));
    // The settings were posted as they were.
    EXPECT_EQ(entry["before"], entry["wanted"]);
    EXPECT_EQ(entry["before"], entry["after"]);
  }
  // The new password and an old one are both looked for: a journal that stored what it replaced
  // would give away as much.
  EXPECT_EQ(JournalBytes(journal).find(kNewPassword), std::string::npos);
  EXPECT_EQ(JournalBytes(journal).find("old-a"), std::string::npos);

  // There is no password to put back.
  const TProcessResult undo = RunKvlctl(
      {"undo", "--batch", entries[0]["batch"].get<std::string>(), "--journal", journal, "--force"},
      Environment(file));
  // --force lifts other refusals of an undo but not this one, since the journal has no value that
  // could be posted.
  EXPECT_EQ(undo.exitCode, 2) << undo.out << undo.err;
  EXPECT_NE(undo.err.find("changed the password, which the journal does not keep"),
            std::string::npos)
      << undo.err;
  // The refused undo added no row: header and two entries, as before.
  EXPECT_EQ(Lines(RunKvlctl({"history", "--journal", journal}, Environment(file)).out).size(), 3u);
}

TEST(KvlctlPasswords, AJournalThatCannotBeOpenedStopsTheChangeBeforeAnything) {
  TFakeDevice unit("127.28.2.1", kFirstDevicePort);
  const std::string file = WritePrivate("cli-no-journal", "127.28.2.1 old\n");
  const std::string input = WritePrivate("input-no-journal", std::string(kNewPassword) + "\n");
  const std::string notAJournal = WriteScratchFile("not-a-journal", "not a journal\n");

  const TProcessResult run =
      RunProcess("/bin/sh", WithInput({"password", "127.28.2.1", "--journal", notAJournal}),
                 Environment(file, input), kProgramRunLimit);
  // An unusable journal gives 1, like a failed change. The two options that contradict each other
  // further down are refused with 2.
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.err.find(notAJournal), std::string::npos) << run.err;
  // The new entry is normally written ahead of the post, so an untouched file shows that the run
  // stopped even before that step.
  EXPECT_EQ(ReadWhole(file), "127.28.2.1 old\n");
  EXPECT_EQ(ReadWhole(notAJournal), "not a journal\n");
  EXPECT_TRUE(unit.Requests().empty());

  const TProcessResult both = RunProcess(
      "/bin/sh", WithInput({"password", "127.28.2.1", "--journal", notAJournal, "--no-journal"}),
      Environment(file, input), kProgramRunLimit);
  EXPECT_EQ(both.exitCode, 2) << both.err;
}

TEST(KvlctlPasswords, ANewPasswordThatCannotBeUsedChangesNothing) {
  const std::string file = WritePrivate("cli-refused", "127.18.5.1 old\n");
  TFakeDevice unit("127.18.5.1", kFirstDevicePort);
  // No input at all, a leading blank and a control character. In the last text the escape ends at
  // the "z", which is no hexadecimal digit, so the string is "a", the byte 1 and "z".
  for (const std::string& text :
       {std::string(""), std::string(" lead\n"), std::string("a\x01z\n")}) {
    SCOPED_TRACE(text);
    const std::string input = WritePrivate("input-refused", text);
    const TProcessResult run = RunProcess("/bin/sh", WithInput({"password", "127.18.5.1"}),
                                          Environment(file, input), kProgramRunLimit);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(ReadWhole(file), "127.18.5.1 old\n");
  }
  // Checked once for all three inputs: none of them led to a single request, not even a read.
  EXPECT_TRUE(unit.Requests().empty());
}

// The entries of the file that name the address alone, in file order.
std::vector<std::string> EntriesNaming(const std::string& text, const std::string& address) {
  std::vector<std::string> entries;
  for (const std::string& line : Lines(text)) {
    // The blank belongs to the prefix. Without it the unit ending in .1 would also match the lines
    // of .10 to .19. Entries for a range or a network do not match, as another character follows
    // the address.
    if (line.rfind(address + " ", 0) == 0) entries.push_back(line);
  }
  return entries;
}

// Two runs at once on disjoint units of one password file: each rewrite of
// one run takes the lock, so that none is made from a text read before the
// other run's rename and lacks its entries.
TEST(KvlctlPasswords, TwoRunsAtOnceOnOneFileKeepEveryNewEntry) {
  constexpr int kUnits = 40;
  std::string text = "# two runs\n";
  for (int i = 1; i <= kUnits; ++i) {
    text += "127.61.1." + std::to_string(i) + " old-" + std::to_string(i) + "\n";
  }
  const auto fleet = StartFleet("127.61.1.", kUnits, WritePrivate("sim-two-runs", text));
  ASSERT_TRUE(fleet);
  const std::string file = WritePrivate("cli-two-runs", text);
  const std::string input = WritePrivate("input-two-runs", std::string(kNewPassword) + "\n");

  // Run without a journal, so that the password file is the one thing the two processes compete
  // for.
  TChildProcess first("/bin/sh", WithInput({"password", "127.61.1.1-20", "--no-journal"}),
                      Environment(file, input));
  TChildProcess second("/bin/sh", WithInput({"password", "127.61.1.21-40", "--no-journal"}),
                       Environment(file, input));
  // Both processes have been started by now. Waiting for the first before starting the second
  // would leave nothing to compete over.
  for (TChildProcess* run : {&first, &second}) {
    const TProcessResult result = run->Wait(kProgramRunLimit);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("20 units: 20 changed, 0 unverified, 0 failed"), std::string::npos)
        << result.out;
  }
  const std::string after = ReadWhole(file);
  // The comment and one line for each of the 40 units. An old entry that stayed or a new one that
  // got lost would change the number.
  EXPECT_EQ(Lines(after).size(), kUnits + 1u) << after;
  for (int i = 1; i <= kUnits; ++i) {
    const std::string unit = "127.61.1." + std::to_string(i);
    // Exactly one entry, and the new one. This also catches a lost entry made up for by a double
    // one, which the count alone would miss.
    EXPECT_EQ(EntriesNaming(after, unit), std::vector<std::string>{unit + " " + kNewPassword});
  }
}

// A unit that takes any password takes the new one too: only its refusal of
// the old one shows the change.
TEST(KvlctlPasswords, AUnitTakingAnyPasswordIsNotReportedChanged) {
  const auto unit = StartSimProcess(
      {"--fleet", "127.61.2.1", "--port", "65480", "--password", kSimPassword, "--any-password"},
      {"listening on 127.61.2.1 to 127.61.2.1 (1 units, 0 CK), port 65480\n"});
  ASSERT_TRUE(unit);
  const std::string file = WritePrivate("cli-any", "127.61.2.1 old-any\n");
  const std::string input = WritePrivate("input-any", std::string(kNewPassword) + "\n");

  const TProcessResult run = RunProcess("/bin/sh", WithInput({"password", "127.61.2.1"}),
                                        Environment(file, input), kProgramRunLimit);
  // Code 3 stands for a run with nothing failed but something unverified, as opposed to 1 for a
  // failure.
  EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
  EXPECT_EQ(Lines(run.out).front().rfind("127.61.2.1  unverified  the new password works, but so "
                                         "does the old one",
                                         0),
            0u)
      << run.out;
  EXPECT_NE(run.out.find("1 units: 0 changed, 1 unverified, 0 failed"), std::string::npos)
      << run.out;
  // Both entries stay because the read-back could not show which password the unit really keeps.
  EXPECT_EQ(ReadWhole(file), "127.61.2.1 " + std::string(kNewPassword) + "\n127.61.2.1 old-any\n");
  EXPECT_EQ(run.out.find(kNewPassword), std::string::npos);
}

// A file that the new entry would take past the reader's limit is refused
// before the post: written anyway, every later command would refuse it.
TEST(KvlctlPasswords, AChangeThatWouldMakeTheFileUnreadableSendsNothing) {
  const auto fleet = StartFleet("127.61.3.", 1, WritePrivate("sim-big", "127.61.3.1 old-big\n"));
  ASSERT_TRUE(fleet);
  // Ten bytes short of the limit: the entry needs more.
  std::string text = "127.61.3.1 old-big\n";
  // The two leading characters, 1021 dashes and the line end make 1024 bytes, so each round adds
  // exactly 1 KiB.
  const std::string comment = "# " + std::string(1021, '-') + "\n";
  while (text.size() + comment.size() <= kMaxPasswordFileBytes - 10) text += comment;
  // Fills up what is left; the "#" and the line end account for the 2. If the limit is the 1024
  // KiB that the message names, 1023 comment lines fit behind the 19 bytes of the entry and this
  // last line has 995 bytes.
  text += "#" + std::string(kMaxPasswordFileBytes - 10 - text.size() - 2, '-') + "\n";
  ASSERT_EQ(text.size(), kMaxPasswordFileBytes - 10);
  const std::string file = WritePrivate("cli-big", text);
  const std::string input = WritePrivate("input-big", std::string(kNewPassword) + "\n");

  const TProcessResult run = RunProcess("/bin/sh", WithInput({"password", "127.61.3.1"}),
                                        Environment(file, input), kProgramRunLimit);
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("127.61.3.1  failed  nothing was sent: "), std::string::npos) << run.out;
  // The message gives the limit, so the reader learns why the entry did not fit.
  EXPECT_NE(run.out.find("1024 КиБ"), std::string::npos) << run.out;
  // Compared inside EXPECT_TRUE, so a failure does not print the two huge texts.
  EXPECT_TRUE(ReadWhole(file) == text);
  EXPECT_EQ(fleet->Output().find("POST"), std::string::npos) << fleet->Output();
  // The file is still under the limit and the unit still has its old password, so everything works
  // as before the refused change.
  const TProcessResult scan = RunKvlctl({"scan", "--csv", "127.61.3.1"}, Environment(file));
  EXPECT_EQ(scan.exitCode, 0) << scan.err;
  EXPECT_NE(scan.out.find("127.61.3.1,found"), std::string::npos) << scan.out;
}

// Ctrl+C at the prompt ends kvlctl with the terminal's echo back on.
TEST(KvlctlPasswords, AnInterruptAtThePromptGivesTheTerminalItsEchoBack) {
  // A pseudo-terminal gives kvlctl a real prompt without a person at the keyboard. O_NOCTTY keeps
  // it from becoming the controlling terminal of the test program.
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  // The other end can be opened only after it has been granted and unlocked, in this order.
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string slavePath = ::ptsname(terminal);
  // Kept open by the test during the whole run, so that the terminal's settings can still be read
  // once kvlctl has gone.
  const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  const std::string file = WritePrivate("cli-prompt", "127.61.4.1 old\n");
  // Reads the settings anew at each call. A failed read counts as no echo, so the two checks that
  // expect the echo on would also notice a broken terminal.
  const auto echoing = [slave] {
    termios now{};
    return ::tcgetattr(slave, &now) == 0 && (now.c_lflag & ECHO) != 0;
  };
  ASSERT_TRUE(echoing());
  {
    TChildProcess run("/bin/sh", WithInput({"password", "127.61.4.1", "--no-journal"}),
                      Environment(file, slavePath));
    // The echo must be off by the time the prompt appears, so the prompt is the moment to check
    // it. An interrupt before that would prove nothing about restoring it.
    ASSERT_TRUE(run.WaitForErrors("New password: ", 20s)) << run.Errors();
    EXPECT_FALSE(echoing());
    // The signal is sent to the process directly, because a Ctrl+C written to this terminal
    // reaches only processes that have it as their controlling terminal.
    run.Signal(SIGINT);
    const TProcessResult result = run.Wait(20s);
    EXPECT_TRUE(result.finished);
    // kvlctl puts the echo back and still ends by the signal itself, so its caller sees an
    // interrupt and not an ordinary exit code.
    EXPECT_EQ(result.signal, SIGINT);
  }
  EXPECT_TRUE(echoing());
  // Nothing was entered, so no new entry may have been written.
  EXPECT_EQ(ReadWhole(file), "127.61.4.1 old\n");
  ::close(slave);
  ::close(terminal);
}

}  // namespace
}  // namespace kvl::test
