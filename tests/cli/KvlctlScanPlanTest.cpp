// kvlctl scan and apply --plan against a simulated fleet and scripted devices,
// run as processes.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRuns.h"
#include "SimRuns.h"
#include "exchange/HttpExchange.h"
#include "fleet/CsvTable.h"
#include "support/FakeDevice.h"
#include "support/ScratchFiles.h"

namespace kvl::test {
namespace {

using namespace std::chrono_literals;

// A fleet of units net + "1" .. net + last, every fourth a CK unit.
std::unique_ptr<TChildProcess> StartFleet(const std::string& net, int last) {
  const std::string units = net + "1 to " + net + std::to_string(last) + " (" +
                            std::to_string(last) + " units, " + std::to_string(last / 4) + " CK), ";
  return StartSimProcess(
      {"--fleet", net + "1-" + std::to_string(last), "--ck-every", "4", "--password", kSimPassword},
      FleetReadyLines(units));
}

// The CSV of a scan as rows of cells by column name.
std::vector<std::map<std::string, std::string>> CsvRecords(const std::string& text) {
  const TCsvTable table = ReadCsv(text);
  EXPECT_TRUE(table.Ok()) << table.error;
  std::vector<std::map<std::string, std::string>> records;
  // Row 0 holds the column names, so the records start at row 1 and records[0] is the first
  // device.
  for (std::size_t i = 1; i < table.rows.size(); ++i) {
    std::map<std::string, std::string> record;
    EXPECT_EQ(table.rows[i].size(), table.rows[0].size());
    // The size check above only records a failure and lets the function go on, so the loop stops
    // at the shorter of the two rows to stay within both.
    for (std::size_t c = 0; c < table.rows[i].size() && c < table.rows[0].size(); ++c) {
      record[table.rows[0][c]] = table.rows[i][c];
    }
    records.push_back(std::move(record));
  }
  return records;
}

TEST(KvlctlScan, EachAddressGetsItsStatusInAddressOrderInEveryForm) {
  const auto fleet = StartFleet("127.0.60.", 4);
  ASSERT_TRUE(fleet);
  TFakeDevice otherPassword("127.0.61.1", kFirstDevicePort);
  TFakeDevice webServer("127.0.61.2", kFirstDevicePort);
  TFakeDevice stalled("127.0.61.3", kFirstDevicePort);
  TFakeDevice silent("127.0.61.4", kFirstDevicePort);
  // Three scans follow, as CSV, JSON and text, and each uses up one round of replies. The device
  // with another password needs two per round, as kvlctl asks it twice before giving up.
  for (int run = 0; run < 3; ++run) {
    otherPassword.Push(
        {TScriptedReply::Send(HttpReply(401)), TScriptedReply::Send(HttpReply(401))});
    webServer.Push(TScriptedReply::Send(HttpReply(404)));
    stalled.Push(TScriptedReply::Stall());
    silent.Push(TScriptedReply::Close());
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"127.0.60.1", "found"}, {"127.0.60.2", "found"},      {"127.0.60.3", "found"},
      {"127.0.60.4", "found"}, {"127.0.61.1", "auth-error"}, {"127.0.61.2", "not-a-unit"},
      {"127.0.61.3", "error"}, {"127.0.61.4", "error"},      {"127.0.61.5", "no-answer"}};
  // Targets out of order, one address twice: the output is by address, each once.
  // The stalled device ends each scan after the time-out; a simulated unit
  // must answer well within it even on a loaded machine.
  const std::vector<std::string> targets = {"127.0.61.1-5", "127.0.60.1-4", "127.0.60.2",
                                            "--timeout", "6"};
  // Puts the command first and the shared targets last, so the three scans differ only in their
  // options.
  const auto scan = [&](std::vector<std::string> options) {
    options.insert(options.begin(), "scan");
    options.insert(options.end(), targets.begin(), targets.end());
    return Kvlctl(options);
  };

  const TProcessResult csv = scan({"--all", "--csv"});
  EXPECT_EQ(csv.exitCode, 0) << csv.err;
  const auto records = CsvRecords(csv.out);
  ASSERT_EQ(records.size(), expected.size()) << csv.out;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(records[i].at("device"), expected[i].first);
    EXPECT_EQ(records[i].at("status"), expected[i].second) << records[i].at("reason");
  }
  EXPECT_EQ(records[3].at("kind"), "ck");
  EXPECT_EQ(records[3].at("volume"), "") << "no field of a CK unit";
  EXPECT_EQ(records[0].at("ip"), "127.0.60.1");
  EXPECT_EQ(records[4].at("reason"), "Ошибка авторизации");

  const TProcessResult json = scan({"--all", "--json"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  // Exceptions are switched off, so malformed output gives a discarded value. The array check then
  // fails and prints the text.
  const auto array = nlohmann::ordered_json::parse(json.out, nullptr, false);
  ASSERT_TRUE(array.is_array()) << json.out;
  ASSERT_EQ(array.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::map<std::string, std::string> object;
    // Every value must be a JSON string; get would throw on a number or null. This lets each
    // object be compared with the CSV record, keys included.
    for (const auto& [key, value] : array[i].items()) object[key] = value.get<std::string>();
    EXPECT_EQ(object, records[i]);
  }

  // Without --all only units and units with another password; an aligned table.
  const TProcessResult text = scan({});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.err, "") << "no progress line when standard error is no terminal";
  const std::vector<std::string> lines = Lines(text.out);
  // The heading, the four units and the one with another password. The web server, the two errors
  // and the silent address are left out.
  ASSERT_EQ(lines.size(), 6u) << text.out;
  EXPECT_EQ(lines[0].rfind("device      status      reason", 0), 0u) << lines[0];
  EXPECT_EQ(lines[5].rfind("127.0.61.1  auth-error  Ошибка авторизации  -", 0), 0u) << lines[5];
  for (int i = 1; i <= 4; ++i) {
    // Compares the position of the kind cell with that of its heading. Byte offsets serve as
    // columns because the rows of found units are plain ASCII up to there; the Cyrillic reason in
    // the last row takes two bytes a letter.
    EXPECT_EQ(lines[i].find(i == 4 ? " ck " : " ok "), lines[0].find(" kind ")) << lines[i];
  }
}

// Each test has a fleet of eight on a net of its own, as tests run at once.
class KvlctlPlan : public ::testing::Test {
 protected:
  // Returns the outcome instead of asserting, so that the test itself can stop with ASSERT_TRUE.
  // Of the eight units, numbers 4 and 8 are CK.
  bool Start(const std::string& net) {
    FFleet = StartFleet(net, 8);
    return FFleet != nullptr;
  }
  // Scans without --all, so addresses where nothing answers give no record and the size of the
  // result counts the units present.
  std::vector<std::map<std::string, std::string>> Scan(const std::string& target) {
    const TProcessResult scan = Kvlctl({"scan", "--csv", target});
    EXPECT_EQ(scan.exitCode, 0) << scan.err;
    return CsvRecords(scan.out);
  }

  // Declared before the fleet, so it is constructed first and destroyed only after the fleet's
  // process object.
  THttpLibrary FHttpLibrary;
  std::unique_ptr<TChildProcess> FFleet;
};

TEST_F(KvlctlPlan, TheScansCsvEditedAndAppliedIsVerifiedOnEveryUnit) {
  ASSERT_TRUE(Start("127.0.62."));
  const TProcessResult scan = Kvlctl({"scan", "--csv", "127.0.62.1-8"});
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  TCsvTable table = ReadCsv(scan.out);
  ASSERT_TRUE(table.Ok() && table.rows.size() == 9) << scan.out;
  // Gives the index of a heading, which is then used on every row. The name must exist in the
  // heading row, as otherwise the index would lie just past its end.
  const auto column = [&](const std::string& name) {
    return std::find(table.rows[0].begin(), table.rows[0].end(), name) - table.rows[0].begin();
  };
  for (std::size_t i = 1; i < table.rows.size(); ++i) {
    std::vector<std::string>& row = table.rows[i];
    // Every ok unit gets a volume of its own, 41 for the first and 47 for the seventh, so a value
    // written to the wrong unit would show. CK units have no volume and get a bandwidth instead.
    if (row[column("kind")] == "ok") row[column("volume")] = std::to_string(40 + i);
    if (row[column("kind")] == "ck") row[column("bandwidth")] = "128";
  }
  const TProcessResult apply = Kvlctl(
      {"apply", "--plan", WriteScratchFile("edited.csv", WriteCsv(table.rows)), "--jobs", "3"});
  EXPECT_EQ(apply.exitCode, 0) << apply.out << apply.err;
  const std::vector<std::string> lines = Lines(apply.out);
  // A line per changed field, a row per unit, the totals and the batch.
  ASSERT_EQ(lines.size(), 18u) << apply.out;
  EXPECT_EQ(lines[0], "127.0.62.1: volume: 75 -> 41");
  for (int i = 1; i <= 8; ++i) {
    EXPECT_EQ(lines[i + 7], "127.0.62." + std::to_string(i) + "  verified  verified");
  }
  EXPECT_EQ(lines[16],
            "8 units: 8 verified, 0 unverified, 0 mismatch, 0 failed, 0 refused, "
            "0 unchanged");
  EXPECT_EQ(lines[17].rfind("batch ", 0), 0u) << lines[17];

  // A fresh scan reads the units again, independently of what apply reported about its own checks.
  const auto after = Scan("127.0.62.1-8");
  ASSERT_EQ(after.size(), 8u);
  EXPECT_EQ(after[0].at("volume"), "41");
  EXPECT_EQ(after[6].at("volume"), "47");
  EXPECT_EQ(after[3].at("bandwidth"), "128");
}

TEST_F(KvlctlPlan, ARenumberingPlanIsVerifiedAtTheNewAddresses) {
  ASSERT_TRUE(Start("127.0.65."));
  // Unit 3 is left out on purpose, so that one unit remains at its old address for the last check.
  const std::string plan =
      "[{\"device\": \"127.0.65.1\", \"ip\": \"127.0.66.1\"},"
      " {\"device\": \"127.0.65.2\", \"ip\": \"127.0.66.2\", \"volume\": \"12\"},"
      " {\"device\": \"127.0.65.4\", \"kind\": \"ck\", \"ip\": \"127.0.66.4\"}]";
  const TProcessResult apply =
      Kvlctl({"apply", "--plan", WriteScratchFile("renumber.json", plan), "--json"});
  EXPECT_EQ(apply.exitCode, 0) << apply.out << apply.err;
  const auto results = nlohmann::ordered_json::parse(apply.out, nullptr, false);
  ASSERT_TRUE(results.is_array() && results.size() == 3) << apply.out;
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i]["status"], "verified") << results[i].dump();
    // Results follow the plan, not the unit numbers: the third one belongs to unit 4, hence the
    // exception for index 2.
    EXPECT_EQ(results[i]["settings"]["ip"], "127.0.66." + std::to_string(i == 2 ? 4 : i + 1));
  }
  const auto moved = Scan("127.0.66.1-4");
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved[1].at("volume"), "12");
  EXPECT_EQ(Scan("127.0.65.1-4").size(), 1u) << "only 127.0.65.3 stayed";
}

TEST_F(KvlctlPlan, APlanWithADuplicateIsRefusedWholeAndNothingIsPosted) {
  ASSERT_TRUE(Start("127.0.67."));
  // Stands at the first row of both plans, a row with nothing wrong in itself. A request here
  // would mean that kvlctl began sending before it had checked the whole plan.
  TFakeDevice bystander("127.0.68.50", kFirstDevicePort);
  const std::string plans[] = {
      "device,volume\n127.0.68.50,20\n127.0.67.1,21\n127.0.67.01,22\n",
      "device,network,ip\n127.0.68.50,static,127.0.68.60\n127.0.67.1,static,127.0.68.60\n"};
  // Row numbers count the heading as row 1, so the third device of the first plan is in row 4 and
  // its earlier mention in row 3.
  const std::string problems[] = {"row 4: device 127.0.67.1 is named twice (first in row 3)\n",
                                  "row 3: ip 127.0.68.60 is given twice (first in row 2)\n"};
  for (std::size_t i = 0; i < std::size(plans); ++i) {
    const TProcessResult apply = Kvlctl({"apply", "--plan", WriteScratchFile("dup.csv", plans[i])});
    EXPECT_EQ(apply.exitCode, 2);
    EXPECT_EQ(apply.out, "");
    EXPECT_EQ(apply.err, "kvlctl: the plan is refused, nothing was sent:\n" + problems[i]);
  }
  EXPECT_TRUE(bystander.Requests().empty());
  EXPECT_EQ(Scan("127.0.67.1").at(0).at("volume"), "75") << "the fleet was left as it was";
}

TEST(KvlctlScanCancel, CtrlCStopsAScanOfStalledDevicesAndPrintsWhatWasFound) {
  const auto unit = StartFleet("127.0.64.", 2);
  ASSERT_TRUE(unit);
  std::vector<std::unique_ptr<TFakeDevice>> stalled;
  for (int i = 11; i <= 18; ++i) {
    stalled.push_back(
        std::make_unique<TFakeDevice>("127.0.64." + std::to_string(i), kFirstDevicePort));
    stalled.back()->Push(TScriptedReply::Stall());
  }
  // Started as a child process object, because the test has to send it a signal while it is still
  // running.
  TChildProcess scan(kKvlctlPath, {"scan", "--timeout", "600", "127.0.64.1-2", "127.0.64.11-18"},
                     PasswordEnvironment(kSimPassword));
  // One limit for both waiting loops below, not 30 seconds for each.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  const auto allStalled = [&] {
    return std::all_of(stalled.begin(), stalled.end(),
                       [](const auto& device) { return !device->Requests().empty(); });
  };
  // None of these devices replies and the time-out is 600 seconds, so all eight can have a request
  // only if the scan works on them at the same time.
  while (!allStalled() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(allStalled());
  // The simulator logs a request once its reply has gone out, so by these
  // lines both units' status pages (the second and last page of a read) have
  // reached kvlctl, which keeps every reply that has arrived when Ctrl+C comes.
  const auto bothRead = [&] {
    const std::string log = unit->Output();
    return log.find("127.0.64.1 GET /status 200\n") != std::string::npos &&
           log.find("127.0.64.2 GET /status 200\n") != std::string::npos;
  };
  while (!bothRead() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(bothRead()) << unit->Output();
  const auto interrupted = std::chrono::steady_clock::now();
  scan.Signal(SIGINT);
  // Waits longer than the 10 seconds allowed below, so a slow exit still yields its output and is
  // reported as slow.
  const TProcessResult result = scan.Wait(20s);
  const auto took = std::chrono::steady_clock::now() - interrupted;
  ASSERT_TRUE(result.finished);
  // 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl+C.
  EXPECT_EQ(result.exitCode, 130) << result.err;
  // Far below the 600 s time-out; the second it should take is measured by
  // scripts/bench-fleet.sh, not asserted on a loaded machine.
  EXPECT_LT(took, 10s);
  const std::vector<std::string> lines = Lines(result.out);
  // The heading and the two units already read; the interrupted devices get no row.
  ASSERT_EQ(lines.size(), 3u) << result.out;
  EXPECT_EQ(lines[1].rfind("127.0.64.1  found", 0), 0u);
  EXPECT_EQ(lines[2].rfind("127.0.64.2  found", 0), 0u);
  EXPECT_NE(result.err.find("interrupted"), std::string::npos) << result.err;
}

TEST(KvlctlPlanCancel, CtrlCDuringAReadSaysSoAndPostsNothing) {
  TFakeDevice stalled("127.0.69.1", kFirstDevicePort);
  stalled.Push(TScriptedReply::Stall());
  const std::string plan =
      WriteScratchFile("stalled.json", R"([{"device": "127.0.69.1", "volume": "40"}])");
  TChildProcess apply(kKvlctlPath, {"apply", "--plan", plan, "--timeout", "600"},
                      PasswordEnvironment(kSimPassword));
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // The signal must come while the read is under way, so the test first waits for the request to
  // arrive. The assertion after the loop tells that apart from running out of time.
  while (stalled.Requests().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(stalled.Requests().empty());
  apply.Signal(SIGINT);
  const TProcessResult result = apply.Wait(20s);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitCode, 130) << result.err;
  // The unit must still be listed with the reason it was not changed, so an interrupted apply
  // accounts for it.
  EXPECT_NE(result.out.find("127.0.69.1"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("not applied: interrupted while reading the unit"), std::string::npos)
      << result.out;
  // The single request is the read that stalled, so nothing was posted after the interruption.
  EXPECT_EQ(stalled.Requests().size(), 1u);
}

}  // namespace
}  // namespace kvl::test
