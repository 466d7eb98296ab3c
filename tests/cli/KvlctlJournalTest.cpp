// kvlctl apply's changes, its journal, history and undo, and the address
// guards, run as processes against simulators.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRuns.h"
#include "SimRuns.h"
#include "address/Ipv4Address.h"
#include "apply/AddressGuards.h"
#include "exchange/HttpExchange.h"

namespace kvl::test {
namespace {

// A folder of the test's own, removed at the end.
class TTempDir {
 public:
  // The process id keeps folders of test programs running side by side apart, and the counter
  // keeps those of one program apart. The first folder of process 4242 is named
  // "kvlctl-journal-4242-1", the next one ends in "-2".
  TTempDir() {
    FPath = std::filesystem::temp_directory_path() /
            ("kvlctl-journal-" + std::to_string(getpid()) + "-" + std::to_string(++FCount));
    std::filesystem::create_directories(FPath);
  }
  ~TTempDir() {
    // The overloads that take an error code report failure through it, so a folder that is hard to
    // remove does not make the destructor throw. The code itself is not looked at.
    std::error_code ignored;
    // Adds the owner's rights to the top folder alone. The read-only folder that one test makes
    // inside it stays empty, and an empty folder can be removed as long as its parent is writable.
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(FPath, ignored);
  }
  std::filesystem::path Path() const { return FPath; }

 private:
  // One counter for the whole process. It goes up before use, so folder numbers start at 1.
  static inline int FCount = 0;
  std::filesystem::path FPath;
};

// Returns the bytes unchanged, with no line end conversion. A file that cannot be opened gives an
// empty string, which lets a caller append a "-wal" file whether or not it exists.
std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The search goes on one character after each hit, so overlapping matches count too: "aaa" holds
// "aa" twice. The request lines counted in this file cannot overlap themselves.
std::size_t Count(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// GoogleTest builds a new fixture for each test, so every test begins with an empty folder and no
// journal. What the tests of one run do share is the loopback range, which is why each uses
// addresses of its own.
class KvlctlJournal : public ::testing::Test {
 protected:
  // Only composes the path. Nothing here creates the file, so a test can also ask for the history
  // before any journal exists.
  std::string Journal() const { return (FDir.Path() / "journal.sqlite3").string(); }

  // The option goes behind the caller's arguments. A test that needs another journal, or a command
  // run without the option, calls RunKvlctl itself. This waits for the program to end, so tests
  // that overlap runs or kill one start a TChildProcess instead.
  TProcessResult Kvlctl(std::vector<std::string> args) {
    args.insert(args.end(), {"--journal", Journal()});
    return RunKvlctl(args, PasswordEnvironment(kSimPassword));
  }

  // A change outside the journal.
  static TProcessResult Unjournaled(std::vector<std::string> args) {
    // Stands for somebody changing the unit by other means: the values on the unit move while the
    // journal keeps its old picture of them. The undo tests need exactly that difference.
    args.push_back("--no-journal");
    return RunKvlctl(args, PasswordEnvironment(kSimPassword));
  }

  // The unit's record as a scan reads it.
  static nlohmann::json Unit(const std::string& address) {
    const TProcessResult scan =
        RunKvlctl({"scan", "--json", address}, PasswordEnvironment(kSimPassword));
    EXPECT_EQ(scan.exitCode, 0) << scan.err;
    // Parsing without exceptions gives a discarded value on bad output, and that is no array. The
    // next line then returns null, so the caller's comparison fails with a message instead of the
    // test ending in an exception.
    const nlohmann::json units = nlohmann::json::parse(scan.out, nullptr, false);
    return units.is_array() && units.size() == 1 ? units[0] : nlohmann::json();
  }

  // The subcommand goes in front and --json behind, so {"--limit", "1"} becomes "history --limit 1
  // --json", followed by the journal option. Entries come newest first: index 0 is the latest
  // change, and the tests rely on that.
  nlohmann::json History(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "history");
    args.push_back("--json");
    const TProcessResult run = Kvlctl(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return nlohmann::json::parse(run.out, nullptr, false);
  }

  // The simulator's log once every request sent so far is in it: it logs
  // each request as its reply goes out, one at a time, so the line of a
  // marker request comes after those of every request answered before it.
  std::string SimLog(TChildProcess& sim, const std::string& address) {
    // The number makes each marker new within the test. With a fixed name the wait below would be
    // satisfied at once by the line of an earlier call, and the log could be read too soon.
    const std::string marker = "marker-" + std::to_string(++FMarkers);
    std::string page;
    // The result is not checked, since no page of that name is needed: it is enough that the
    // request reaches the log. The page text is thrown away.
    HttpGetDevicePage(address, kSimPassword, kFirstDevicePort, marker, page);
    EXPECT_TRUE(sim.WaitForOutput("GET /" + marker, std::chrono::seconds(20))) << sim.Output();
    // The log since the simulator's start, not since the last call. Counts taken from it therefore
    // only grow, and callers compare them with a running total or with a count taken beforehand.
    return sim.Output();
  }

  // Held by the fixture because SimLog and the wait loop in the kill test make HTTP requests from
  // the test process itself, not only through kvlctl.
  THttpLibrary FHttpLibrary;
  TTempDir FDir;
  int FMarkers = 0;
};

std::unique_ptr<TChildProcess> StartUnit(const std::string& address,
                                         std::vector<std::string> args = {}) {
  args.insert(args.end(), {"--password", kSimPassword});
  return StartSim(address, std::move(args));
}

std::unique_ptr<TChildProcess> StartFleetOf(const std::string& target, const std::string& first,
                                            const std::string& last, int units) {
  // The simulator's greeting is spelled out in full, so the unit count passed in must agree with
  // the target: a target ending in 1-3 needs 3. All units of a fleet live in one process and write
  // to one log.
  return StartSimProcess({"--fleet", target, "--password", kSimPassword, "--port", "65480"},
                         {"listening on " + first + " to " + last + " (" + std::to_string(units) +
                          " units, 0 CK), port 65480\n"});
}

// One step of a sequence: what is asked, what must be printed, and whether the unit must receive a
// post for it.
struct TChangeCase {
  std::vector<std::string> args;
  std::vector<std::string> printed;  // standard output, line by line
  bool posted;
};

// The order of the cases matters, because each starts from the values the one before left. Volume
// goes from 75 to 40 in the first, and the later ones build on that 40.
TEST_F(KvlctlJournal, ApplyPrintsItsChangesAndLeavesAUnitThatHoldsThemAlone) {
  const auto sim = StartUnit("127.16.0.1");
  ASSERT_TRUE(sim);
  // In turn against one unit (gateway 192.168.1.1, volume 75 at start).
  const std::vector<TChangeCase> cases = {
      {{"--set", "volume=40", "--set", "gateway=", "--set", "spoken_ip=no"},
       {"gateway: 192.168.1.1 -> \"\"", "volume: 75 -> 40", "verified"},
       true},
      {{"--set", "volume=40"}, {"unchanged"}, false},
      {{"--set", "volume=40", "--set", "gateway=", "--dry-run"}, {}, false},
      {{"--set", "volume=40", "--force"}, {"verified"}, true},
      {{"--set", "volume=41", "--dry-run"}, {"volume: 40 -> 41"}, false},
  };
  // Raised by one for each case that must post and compared with the log of the whole test. A post
  // too many in a dry run shows up in that very case.
  std::size_t posts = 0;
  for (const TChangeCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"apply", "127.16.0.1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TProcessResult run = Kvlctl(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The first case asks for spoken_ip=no as well but expects no line for it: only fields whose
    // value differs from the unit's are printed.
    std::vector<std::string> lines = Lines(run.out);
    // A dry run goes on with the lines it would post.
    if (lines.size() > c.printed.size()) lines.resize(c.printed.size());
    EXPECT_EQ(lines, c.printed) << run.out;
    posts += c.posted ? 1 : 0;
    EXPECT_EQ(Count(SimLog(*sim, "127.16.0.1"), "POST /setup.cgi"), posts);
  }
  // Only the posts are journaled.
  EXPECT_EQ(History().size(), 2u);

  const TProcessResult json = Kvlctl({"apply", "127.16.0.1", "--set", "volume=42", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json result = nlohmann::json::parse(json.out);
  EXPECT_EQ(result["status"], "verified");
  // The volume starts from 40 here although the last case named 41, because that case was a dry
  // run.
  EXPECT_EQ(result["changes"],
            nlohmann::json::parse(R"([{"field":"volume","from":"40","to":"42"}])"));
  const TProcessResult same = Kvlctl({"apply", "127.16.0.1", "--set", "volume=42", "--json"});
  EXPECT_EQ(nlohmann::json::parse(same.out)["status"], "unchanged");
  EXPECT_EQ(nlohmann::json::parse(same.out)["changes"], nlohmann::json::array());
}

// Follows one batch through apply, history and undo. Of the three units one changes its volume,
// one changes volume and address, and one has nothing to change.
TEST_F(KvlctlJournal, APlanThenUndoOfItsBatchPutsEveryUnitBackIncludingARenumberedOne) {
  const auto fleet = StartFleetOf("127.16.1.1-3", "127.16.1.1", "127.16.1.3", 3);
  ASSERT_TRUE(fleet);
  const std::string plan = (FDir.Path() / "plan.csv").string();
  // The stream is a temporary that ends with this statement, so the plan is flushed and closed
  // before kvlctl reads it. An empty cell leaves its field alone, which makes the third row an
  // unchanged one.
  std::ofstream(plan) << "device,volume,ip\n127.16.1.1,33,\n127.16.1.2,34,127.16.1.12\n"
                         "127.16.1.3,,\n";
  const TProcessResult apply = Kvlctl({"apply", "--plan", plan, "--json"});
  ASSERT_EQ(apply.exitCode, 0) << apply.out << apply.err;
  const nlohmann::json rows = nlohmann::json::parse(apply.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["status"], "verified");
  EXPECT_EQ(rows[1]["status"], "verified");
  EXPECT_EQ(rows[2]["status"], "unchanged");
  // The batch is read from the first row and then looked for in the moved unit's history entry, so
  // the plan's changes must share one identifier.
  const std::string batch = rows[0]["batch"];
  ASSERT_FALSE(batch.empty());

  // The moved unit's history follows it: asked at either address.
  for (const char* device : {"127.16.1.2", "127.16.1.12"}) {
    // The entry must be found under the old address as well as under the new one, and both
    // questions must lead to the same single row.
    const nlohmann::json history = History({device});
    ASSERT_EQ(history.size(), 1u) << device;
    EXPECT_EQ(history[0]["device"], "127.16.1.2");
    EXPECT_EQ(history[0]["device_after"], "127.16.1.12");
    EXPECT_EQ(history[0]["batch"], batch);
  }

  const TProcessResult undo = Kvlctl({"undo", "--batch", batch});
  ASSERT_EQ(undo.exitCode, 0) << undo.out << undo.err;
  // The line is headed by the address where the unit answers at the moment of the undo, ending in
  // .12, and its change leads back to .2.
  EXPECT_NE(undo.out.find("127.16.1.12: ip: 127.16.1.12 -> 127.16.1.2\n"), std::string::npos)
      << undo.out;
  // Two and not three: the unchanged row posted nothing, so the batch holds nothing of it to undo.
  EXPECT_NE(undo.out.find("2 units: 2 verified"), std::string::npos) << undo.out;

  // The scan covers the original range only. Finding three units there shows that the moved one is
  // back, and 75 is the volume every simulated unit started with.
  const TProcessResult scan =
      RunKvlctl({"scan", "--json", "127.16.1.1-3"}, PasswordEnvironment(kSimPassword));
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  const nlohmann::json units = nlohmann::json::parse(scan.out);
  ASSERT_EQ(units.size(), 3u) << scan.out;
  for (const nlohmann::json& unit : units) EXPECT_EQ(unit["volume"], "75") << unit.dump();
  // The scan lists units in address order, so index 1 is the one that had moved.
  EXPECT_EQ(units[1]["ip"], "127.16.1.2");

  // Undone once: a second undo is refused, nothing sent.
  const TProcessResult again = Kvlctl({"undo", "--batch", batch});
  // Exit code 2 marks a refusal in these tests, whereas a journal that cannot be used gives 1.
  EXPECT_EQ(again.exitCode, 2);
  EXPECT_NE(again.err.find("is undone already"), std::string::npos) << again.err;
}

TEST_F(KvlctlJournal, AnUndoIsRefusedWhileALaterChangeOfTheUnitStands) {
  const auto sim = StartUnit("127.16.2.1");
  ASSERT_TRUE(sim);
  ASSERT_EQ(Kvlctl({"apply", "127.16.2.1", "--set", "volume=10"}).exitCode, 0);
  ASSERT_EQ(Kvlctl({"apply", "127.16.2.1", "--set", "volume=20"}).exitCode, 0);
  const nlohmann::json history = History();
  ASSERT_EQ(history.size(), 2u);
  // With the newest entry first, the older change sits at index 1. The ids are numbers in the JSON
  // and become text for the command line.
  const std::string first = std::to_string(history[1]["id"].get<int>());
  const std::string second = std::to_string(history[0]["id"].get<int>());

  // Counted before and after the refused undo, so the check holds however many posts the two
  // applies needed.
  const std::size_t posts = Count(SimLog(*sim, "127.16.2.1"), "POST /setup.cgi");
  const TProcessResult refused = Kvlctl({"undo", first});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("change " + second + " touched the unit"), std::string::npos)
      << refused.err;
  EXPECT_EQ(Count(SimLog(*sim, "127.16.2.1"), "POST /setup.cgi"), posts);

  // Newest first works, and each undo is journaled as one.
  ASSERT_EQ(Kvlctl({"undo", second}).exitCode, 0);
  const TProcessResult undo = Kvlctl({"undo", first});
  ASSERT_EQ(undo.exitCode, 0) << undo.err;
  // The older change went from 75 to 10, so its undo runs the other way. Without the undo before
  // it, the unit would still hold 20 here.
  EXPECT_EQ(Lines(undo.out).front(), "127.16.2.1: volume: 10 -> 75");
  const nlohmann::json after = History({"--limit", "1"});
  ASSERT_EQ(after.size(), 1u);
  // The undo's row points at the id of the change it took back.
  EXPECT_EQ(after[0]["undoes"], history[1]["id"]);
  EXPECT_EQ(after[0]["program"], "kvlctl undo");
}

TEST_F(KvlctlJournal, AKillDuringTheVerifyWaitLeavesOnePendingRow) {
  // The unit goes away for three seconds after a post. That keeps kvlctl waiting for its read-back
  // and leaves time for the kill.
  const auto sim = StartUnit("127.16.3.1", {"--restart-after-apply", "3"});
  ASSERT_TRUE(sim);
  // The list is written out with its journal option because the process is started directly: the
  // Kvlctl helper would not return before the program has ended.
  const std::vector<std::string> args = {"apply",     "127.16.3.1", "--set",
                                         "volume=12", "--journal",  Journal()};
  {
    TChildProcess kvlctl(kKvlctlPath, args, PasswordEnvironment(kSimPassword));
    // The post is logged before it is answered; kvlctl then waits.
    ASSERT_TRUE(sim->WaitForOutput("POST /setup.cgi", std::chrono::seconds(20)));
    // SIGKILL cannot be caught, so kvlctl gets no chance to tidy up. Whatever the journal holds
    // afterwards was written before the post was answered for.
    kvlctl.Signal(SIGKILL);
    // The process has to be gone before the journal is read, or the row could still be in the
    // making.
    kvlctl.Wait(std::chrono::seconds(20));
  }
  const nlohmann::json pending = History();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0]["status"], "pending");
  const TProcessResult text = Kvlctl({"history"});
  EXPECT_NE(text.out.find("outcome unknown"), std::string::npos) << text.out;

  // Once the unit is back, the same change again completes normally.
  std::string page;
  // Up to 200 tries with a pause of 100 ms, so about 20 seconds or more for a restart of three.
  // Running out is not an error here: the apply that follows would fail and show it.
  for (int attempt = 0;
       attempt < 200 &&
       HttpGetDevicePage("127.16.3.1", kSimPassword, kFirstDevicePort, "status", page) != erOk;
       ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The unit took the change before the kill: the same change again finds
  // nothing to post and writes no row; forced, it is posted and journaled.
  const TProcessResult same = Kvlctl({"apply", "127.16.3.1", "--set", "volume=12"});
  EXPECT_EQ(same.exitCode, 0) << same.err;
  EXPECT_EQ(same.out, "unchanged\n");
  // The wait of 20 seconds outlasts the restart that this post sets off again, so the read-back
  // can succeed.
  const TProcessResult forced =
      Kvlctl({"apply", "127.16.3.1", "--set", "volume=12", "--force", "--verify-wait", "20"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  const nlohmann::json history = History();
  // The forced run adds a row of its own. The pending one stays as it was, since no later run can
  // tell what became of that attempt.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]["status"], "verified");
  EXPECT_EQ(history[1]["status"], "pending");
}

TEST_F(KvlctlJournal, TwoWritersAtOnceJournalEveryChangeOnce) {
  const auto fleet = StartFleetOf("127.16.4.1-8", "127.16.4.1", "127.16.4.8", 8);
  ASSERT_TRUE(fleet);
  const std::string plan = (FDir.Path() / "plan.csv").string();
  std::ofstream(plan) << "device,volume\n127.16.4.1,21\n127.16.4.2,22\n127.16.4.3,23\n"
                         "127.16.4.4,24\n127.16.4.5,25\n127.16.4.6,26\n";
  const std::vector<TEnvironmentChange> env = PasswordEnvironment(kSimPassword);
  // All three processes are started before any is waited for, so they write to one journal at the
  // same time. The plan runs three jobs at once on top of that.
  TChildProcess planRun(kKvlctlPath,
                        {"apply", "--plan", plan, "--jobs", "3", "--journal", Journal()}, env);
  TChildProcess single7(kKvlctlPath,
                        {"apply", "127.16.4.7", "--set", "volume=27", "--journal", Journal()}, env);
  TChildProcess single8(kKvlctlPath,
                        {"apply", "127.16.4.8", "--set", "volume=28", "--journal", Journal()}, env);
  for (TChildProcess* run : {&planRun, &single7, &single8}) {
    const TProcessResult result = run->Wait(kProgramRunLimit);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  }
  const nlohmann::json history = History();
  ASSERT_EQ(history.size(), 8u);
  // Eight rows alone would not prove one row per unit: a device written twice beside one left out
  // also gives eight. The set tells them apart.
  std::set<std::string> devices;
  for (const nlohmann::json& entry : history) {
    EXPECT_EQ(entry["status"], "verified");
    const std::string device = entry["device"];
    const std::string volume = entry["after"]["volume"];
    // The plan gives each unit the volume 2 followed by its last digit, so the device ending in 4
    // must show 24. A row that mixed one writer's device with another's values would break the
    // pattern.
    EXPECT_EQ("2" + device.substr(device.size() - 1), volume) << entry.dump();
    devices.insert(device);
  }
  EXPECT_EQ(devices.size(), 8u);
}

// Tries several unusable journals with both forms of apply. The unit must get no post, and the
// file that was named as a journal must keep its bytes.
TEST_F(KvlctlJournal, ABrokenJournalStopsEveryPostAndIsLeftAsItWas) {
  const auto sim = StartUnit("127.16.5.1");
  ASSERT_TRUE(sim);
  const std::filesystem::path text = FDir.Path() / "notes.txt";
  const std::string notes = "these are notes, not a journal\n";
  std::ofstream(text) << notes;
  const std::filesystem::path plan = FDir.Path() / "plan.csv";
  std::ofstream(plan) << "device,volume\n127.16.5.1,9\n";

  struct TCase {
    const char* name;
    std::string journal;
  };
  std::vector<TCase> cases = {
      {"a text file", text.string()},
      {"a folder where a file is", (FDir.Path() / "notes.txt" / "journal.sqlite3").string()},
  };
  const std::filesystem::path locked = FDir.Path() / "locked";
  // Made even when the tests run as root and its case is left out, so that the count of three
  // entries further down holds for every user.
  std::filesystem::create_directories(locked);
  // Read and enter, but not write: the folder can be looked into, while no file can be created in
  // it.
  std::filesystem::permissions(
      locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Root writes into a read-only folder all the same.
  if (geteuid() != 0) cases.push_back({"a read-only folder", (locked / "j.sqlite3").string()});

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A single change and a plan are tried alike, and both must stop on the journal before they
    // post.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"apply", "127.16.5.1", "--set", "volume=9"},
          std::vector<std::string>{"apply", "--plan", plan.string()}}) {
      std::vector<std::string> withJournal = args;
      withJournal.insert(withJournal.end(), {"--journal", c.journal});
      const TProcessResult run = RunKvlctl(withJournal, PasswordEnvironment(kSimPassword));
      EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
      EXPECT_NE(run.err.find("nothing was posted"), std::string::npos) << run.err;
    }
    EXPECT_EQ(Count(SimLog(*sim, "127.16.5.1"), "POST /setup.cgi"), 0u);
  }
  EXPECT_EQ(ReadBytes(text), notes);
  // Counts the entries of the top folder only, and so would notice a "-wal" or similar file left
  // next to the notes.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FDir.Path()),
                          std::filesystem::directory_iterator()),
            3);  // the notes, the plan, the locked folder: no journal files beside them
  EXPECT_EQ(Kvlctl({"history"}).exitCode, 0);  // the test's own journal does not exist yet

  // The same change goes through without a journal. That shows the unit was reachable all along
  // and that the runs above failed because of the journal alone.
  const TProcessResult bypass =
      RunKvlctl({"apply", "127.16.5.1", "--set", "volume=9", "--no-journal"},
                PasswordEnvironment(kSimPassword));
  EXPECT_EQ(bypass.exitCode, 0) << bypass.err;
  const TProcessResult history =
      RunKvlctl({"history", "--journal", text.string()}, PasswordEnvironment(kSimPassword));
  EXPECT_EQ(history.exitCode, 1);
  // Reading the history must leave a foreign file alone too, not just applying.
  EXPECT_EQ(ReadBytes(text), notes);
}

// An address outside every network of this computer, or nothing when every
// candidate lies on one.
std::optional<std::string> AddressOffLocalNetworks() {
  // The networks are read once and each candidate is held against all of them. The first one that
  // lies on none is taken.
  const std::vector<TLocalNetwork> networks = LocalNetworks();
  for (const char* candidate : {"198.51.100.77", "203.0.113.77", "10.251.252.77"}) {
    // AddressValue is dereferenced unchecked because the candidates are literals in valid dotted
    // form.
    if (!OnLocalNetworks(*AddressValue(candidate), networks)) return candidate;
  }
  return std::nullopt;
}

// Moves that would put a unit on a taken address or out of reach. Each is refused first, then the
// two guards are lifted with --force one at a time.
TEST_F(KvlctlJournal, AMoveOntoAnAddressInUseOrOutOfReachIsRefusedBeforeAnyPost) {
  const auto unit = StartUnit("127.16.6.1");
  const auto other = StartUnit("127.16.6.2");
  const auto fleet = StartFleetOf("127.16.7.1-2", "127.16.7.1", "127.16.7.2", 2);
  ASSERT_TRUE(unit && other && fleet);
  const std::optional<std::string> away = AddressOffLocalNetworks();
  // With no address off the local networks, the out-of-reach case cannot be set up. Guessing one
  // would test the wrong guard.
  if (!away) GTEST_SKIP() << "every candidate address lies on a network of this computer";

  const std::string plan = (FDir.Path() / "plan.csv").string();
  struct TCase {
    const char* name;
    std::vector<std::string> args;
    std::string reason;
  };
  // Rows are numbered like lines of the file, the header being row 1. The first device is
  // therefore row 2 in the expected messages and the second is row 3.
  std::ofstream((FDir.Path() / "swap.csv")) << "device,ip\n127.16.7.1,127.16.7.2\n"
                                               "127.16.7.2,127.16.7.1\n";
  std::ofstream((FDir.Path() / "onto.csv")) << "device,ip\n127.16.7.1,127.16.6.2\n";
  const std::vector<TCase> cases = {
      {"in use",
       {"apply", "127.16.6.1", "--set", "ip=127.16.6.2", "--set", "gateway="},
       "ip 127.16.6.2 is in use"},
      {"out of reach",
       {"apply", "127.16.6.1", "--set", "ip=" + *away, "--set", "gateway="},
       "ip " + *away + " is on none of this computer's networks (lo 127.0.0.0/8"},
      {"a plan's swap",
       {"apply", "--plan", (FDir.Path() / "swap.csv").string()},
       "row 2: ip 127.16.7.2 is the device of row 3"},
      {"a plan onto a device",
       {"apply", "--plan", (FDir.Path() / "onto.csv").string()},
       "row 2: ip 127.16.6.2 is in use"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TProcessResult run = Kvlctl(c.args);
    // Exit code 2 and the reason are checked together, so a run that was refused for some other
    // cause does not pass.
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }
  for (const char* address : {"127.16.6.1", "127.16.6.2"}) {
    TChildProcess& sim = std::string(address) == "127.16.6.1" ? *unit : *other;
    EXPECT_EQ(Count(SimLog(sim, address), "POST /setup.cgi"), 0u) << address;
  }
  // Both plan cases start from units of this fleet, and its log covers the two, so one count is
  // enough.
  EXPECT_EQ(Count(SimLog(*fleet, "127.16.7.1"), "POST /setup.cgi"), 0u);

  // --force posts: out of reach at the unit's current address, not read back.
  // The unit's gateway would lie outside the new network: none is kept.
  const TProcessResult forced =
      Kvlctl({"apply", "127.16.6.1", "--set", "ip=" + *away, "--set", "gateway=", "--force"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_NE(forced.out.find("applied, not verified (" + *away), std::string::npos) << forced.out;
  const std::string log = SimLog(*unit, "127.16.6.1");
  // Has to be fatal. If there were no post, the search below would start from npos, find nothing
  // and pass without having checked anything.
  ASSERT_EQ(Count(log, "POST /setup.cgi"), 1u);
  // No read-back: after the post only the marker.
  EXPECT_EQ(log.find("GET /uiadvanced.html", log.find("POST /setup.cgi")), std::string::npos)
      << log;
  const nlohmann::json history = History();
  // One row, from the forced move. The four refusals before it left none.
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["status"], "unverified");
  EXPECT_EQ(history[0]["device_after"], *away);

  // --force lifts the in-use guard as well. With --no-verify there is no read-back to look at, so
  // the number of posts is the evidence.
  const TProcessResult inUse = Kvlctl({"apply", "127.16.6.2", "--set", "ip=127.16.6.1", "--set",
                                       "gateway=", "--force", "--no-verify"});
  EXPECT_EQ(inUse.exitCode, 0) << inUse.err;
  EXPECT_EQ(Count(SimLog(*other, "127.16.6.2"), "POST /setup.cgi"), 1u);
}

// The journal says 40 while the unit holds 10. An undo would silently replace the 10, so kvlctl
// compares the unit with the row's values first.
TEST_F(KvlctlJournal, AnUndoIsRefusedWhileTheUnitHoldsOtherValuesThanItsChangeLeft) {
  const auto sim = StartUnit("127.16.9.1");
  ASSERT_TRUE(sim);
  ASSERT_EQ(Kvlctl({"apply", "127.16.9.1", "--set", "volume=40"}).exitCode, 0);
  const std::string first = std::to_string(History()[0]["id"].get<int>());
  ASSERT_EQ(Unjournaled({"apply", "127.16.9.1", "--set", "volume=10"}).exitCode, 0);

  // The undo would overwrite the change made outside the journal.
  const std::size_t posts = Count(SimLog(*sim, "127.16.9.1"), "POST /setup.cgi");
  // The empty string stands for a plain undo. It must not be passed on, since the program would
  // receive it as an argument of its own.
  for (const char* dryRun : {"", "--dry-run"}) {
    SCOPED_TRACE(dryRun);
    std::vector<std::string> args = {"undo", first};
    if (*dryRun != '\0') args.push_back(dryRun);
    const TProcessResult refused = Kvlctl(args);
    EXPECT_EQ(refused.exitCode, 2);
    // The whole message is compared and not a part of it: it has to name the change, the unit, the
    // value found and the value the change left.
    EXPECT_EQ(refused.err, "kvlctl: nothing was undone:\nchange " + first +
                               ": the unit at 127.16.9.1 was changed since, outside the journal: "
                               "it holds volume=10 now, the change left volume=40\n");
  }
  EXPECT_EQ(Count(SimLog(*sim, "127.16.9.1"), "POST /setup.cgi"), posts);
  // Still one row: the outside change was not journaled, and the two refused undos wrote nothing.
  EXPECT_EQ(History().size(), 1u);

  // Back at what the change left, with a field it did not touch changed: the
  // undo puts back its own field and keeps that one.
  ASSERT_EQ(
      Unjournaled({"apply", "127.16.9.1", "--set", "volume=40", "--set", "spoken_ip=yes"}).exitCode,
      0);
  const TProcessResult undo = Kvlctl({"undo", first});
  ASSERT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(Lines(undo.out).front(), "127.16.9.1: volume: 40 -> 75");
  EXPECT_EQ(Unit("127.16.9.1")["volume"], "75");
  // Putting the complete old settings back would have reset this field. The undo posts its own
  // field and takes the others from the unit as it is now.
  EXPECT_EQ(Unit("127.16.9.1")["spoken_ip"], "yes");

  // --force posts over a change outside the journal.
  ASSERT_EQ(Kvlctl({"apply", "127.16.9.1", "--set", "volume=50"}).exitCode, 0);
  const std::string third = std::to_string(History()[0]["id"].get<int>());
  ASSERT_EQ(Unjournaled({"apply", "127.16.9.1", "--set", "volume=20"}).exitCode, 0);
  const TProcessResult forced = Kvlctl({"undo", third, "--force"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  // The change went from 75 to 50, and the outside one then set 20. The forced undo goes to the 75
  // stored in the row and not to the value it finds.
  EXPECT_EQ(Unit("127.16.9.1")["volume"], "75");
}

TEST_F(KvlctlJournal, AnUndoIsRefusedWhenAnotherUnitTookTheAddressItsChangeMovedTheUnitTo) {
  const auto fleet = StartFleetOf("127.16.10.1-2", "127.16.10.1", "127.16.10.2", 2);
  ASSERT_TRUE(fleet);
  ASSERT_EQ(Kvlctl({"apply", "127.16.10.1", "--set", "ip=127.16.10.11"}).exitCode, 0);
  const std::string moved = std::to_string(History()[0]["id"].get<int>());
  // By hand, that unit moves on and the other one, with a volume of its own,
  // takes the address: it holds the ip the change left, not the rest.
  ASSERT_EQ(Unjournaled({"apply", "127.16.10.11", "--set", "ip=127.16.10.21"}).exitCode, 0);
  ASSERT_EQ(Unjournaled({"apply", "127.16.10.2", "--set", "volume=33", "--set", "ip=127.16.10.11"})
                .exitCode,
            0);

  // The marker is asked for at the address ending in .21, where the first unit now answers. The
  // log is the whole fleet's, so posts to the other unit would be counted as well.
  const std::size_t posts = Count(SimLog(*fleet, "127.16.10.21"), "POST /setup.cgi");
  const TProcessResult refused = Kvlctl({"undo", moved});
  EXPECT_EQ(refused.exitCode, 2);
  // The address agrees with what the change left, so comparing addresses would not notice the
  // exchange. The volume gives it away: 33 against the 75 stored with the change.
  EXPECT_EQ(refused.err, "kvlctl: nothing was undone:\nchange " + moved +
                             ": the unit at 127.16.10.11 is not as the change left it (another "
                             "unit, or changed since): it holds volume=33 now, the change left "
                             "volume=75\n");
  EXPECT_EQ(Count(SimLog(*fleet, "127.16.10.21"), "POST /setup.cgi"), posts);
  EXPECT_EQ(Unit("127.16.10.11")["volume"], "33");
}

TEST_F(KvlctlJournal, TheDatabaseHoldsNoPassword) {
  const auto sim = StartUnit("127.16.8.1");
  ASSERT_TRUE(sim);
  ASSERT_EQ(Kvlctl({"apply", "127.16.8.1", "--set", "volume=30"}).exitCode, 0);
  ASSERT_EQ(Kvlctl({"apply", "127.16.8.1", "--set", "volume=31", "--force"}).exitCode, 0);
  // SQLite may still keep recent rows in the write-ahead log, so both files are searched. If there
  // is no log, the second part is empty.
  const std::string bytes = ReadBytes(Journal()) + ReadBytes(Journal() + "-wal");
  // Proves that the bytes searched do contain the journaled rows. An empty or wrong file would
  // hold no password either and would pass the next check for nothing.
  ASSERT_NE(bytes.find("volume"), std::string::npos);
  EXPECT_EQ(bytes.find(kSimPassword), std::string::npos);
}

}  // namespace
}  // namespace kvl::test
