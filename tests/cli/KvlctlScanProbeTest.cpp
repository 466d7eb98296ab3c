// kvlctl scan among silent, refusing and real units: each status, one connect
// time-out in all, and a descriptor limit far below the jobs.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ProgramRuns.h"
#include "SimRuns.h"
#include "fleet/CsvTable.h"
#include "support/SilentPort.h"

namespace kvl::test {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// Units on 65480 alone, so that no privileges are needed.
std::unique_ptr<TChildProcess> StartUnits(const std::string& net, int last) {
  return StartSimProcess(
      {"--fleet", net + "1-" + std::to_string(last), "--port", "65480", "--password", kSimPassword},
      {"port 65480\n"});
}

// status and reason by device, from the CSV of scan --all.
std::map<std::string, std::pair<std::string, std::string>> Statuses(const std::string& csv) {
  const TCsvTable table = ReadCsv(csv);
  EXPECT_TRUE(table.Ok()) << table.error;
  std::map<std::string, std::pair<std::string, std::string>> statuses;
  for (std::size_t i = 1; i < table.rows.size(); ++i) {
    statuses[table.rows[i][0]] = {table.rows[i][1], table.rows[i][2]};
  }
  return statuses;
}

// kvlctl with the descriptor limit of `ulimit -n` (soft and hard).
TProcessResult KvlctlWithFileLimit(int limit, const std::vector<std::string>& args) {
  std::vector<std::string> shellArgs = {
      "-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\" \"$@\"", kKvlctlPath};
  shellArgs.insert(shellArgs.end(), args.begin(), args.end());
  return RunProcess("/bin/sh", shellArgs, PasswordEnvironment(kSimPassword), kProgramRunLimit);
}

TEST(KvlctlScanProbe, SilentAndRefusedAddressesAreNoAnswerAndCostOneTimeOutInAll) {
  const auto units = StartUnits("127.12.1.", 3);
  ASSERT_TRUE(units);
  std::vector<std::unique_ptr<TSilentPort>> silent;
  for (int i = 10; i < 16; ++i) {
    silent.push_back(std::make_unique<TSilentPort>("127.12.1." + std::to_string(i), 65480));
    ASSERT_TRUE(silent.back()->Ok());
  }

  // Reads one at a time: before the probe, each silent address cost its
  // time-out in turn, 12 s here. The time-out is long beside what kvlctl
  // itself takes on a loaded machine under the sanitizers (about 3 s), so
  // that one time-out in all and six apart stay far from each other.
  const TClock::time_point start = TClock::now();
  const TProcessResult scan =
      RunKvlctl({"scan", "--all", "--csv", "--jobs", "1", "--connect-timeout", "2", "127.12.1.1-3",
                 "127.12.1.10-15", "127.12.1.20-22"},
                PasswordEnvironment(kSimPassword));
  const auto took = TClock::now() - start;
  ASSERT_TRUE(scan.finished);
  EXPECT_EQ(scan.exitCode, 0) << scan.err;

  const auto statuses = Statuses(scan.out);
  EXPECT_EQ(statuses.size(), 12u);
  for (const auto& [device, status] : statuses) {
    SCOPED_TRACE(device);
    const int last = std::stoi(device.substr(device.rfind('.') + 1));
    if (last <= 3) {
      EXPECT_EQ(status, std::make_pair(std::string("found"), std::string()));
    } else {
      EXPECT_EQ(status,
                std::make_pair(std::string("no-answer"), std::string("Нет ответа от КВЛ IP")));
    }
  }
  // One time-out is 2 s, one each would be 12 s.
  EXPECT_LT(took, 8s) << std::chrono::duration<double>(took).count() << " s";
}

TEST(KvlctlScanProbe, ADescriptorLimitFarBelowTheJobsStillFindsEveryUnitWithOneNote) {
  const auto units = StartUnits("127.12.2.", 40);
  ASSERT_TRUE(units);
  const TProcessResult scan = KvlctlWithFileLimit(64, {"scan", "--csv", "127.12.2.0/26"});
  ASSERT_TRUE(scan.finished);
  EXPECT_EQ(scan.exitCode, 0) << scan.err;
  const auto statuses = Statuses(scan.out);
  EXPECT_EQ(statuses.size(), 40u);
  for (const auto& [device, status] : statuses) EXPECT_EQ(status.first, "found") << device;
  const std::vector<std::string> notes = Lines(scan.err);
  ASSERT_EQ(notes.size(), 1u) << scan.err;
  EXPECT_NE(notes[0].find("kvlctl: note: the limit of open files allows only"), std::string::npos)
      << notes[0];
}

TEST(KvlctlScanProbe, AnAddressThisComputerCouldNotTryIsAnErrorOfItsOwnAndExitsOne) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's runtime needs descriptors of its own at start-up";
#endif
  const auto units = StartUnits("127.12.4.", 2);
  ASSERT_TRUE(units);
  // Room for the standard streams, the loader and the event loop, none for a
  // socket.
  const TProcessResult scan = KvlctlWithFileLimit(5, {"scan", "--all", "--csv", "127.12.4.1-2"});
  ASSERT_TRUE(scan.finished);
  EXPECT_EQ(scan.exitCode, 1) << scan.err;
  const auto statuses = Statuses(scan.out);
  ASSERT_EQ(statuses.size(), 2u) << scan.out;
  for (const auto& [device, status] : statuses) {
    SCOPED_TRACE(device);
    EXPECT_EQ(status.first, "error");
    EXPECT_EQ(status.second.rfind("Ошибка этого компьютера: ", 0), 0u) << status.second;
  }
  EXPECT_NE(scan.err.find("2 addresses were not scanned: Ошибка этого компьютера"),
            std::string::npos)
      << scan.err;
}

TEST(KvlctlScanProbe, TheConnectTimeOutTakesFractionsDownToFiveHundredths) {
  const TProcessResult fine =
      RunKvlctl({"scan", "--all", "--connect-timeout", "0.05", "127.12.5.99"},
                PasswordEnvironment(kSimPassword));
  EXPECT_EQ(fine.exitCode, 0) << fine.err;
  EXPECT_NE(fine.out.find("127.12.5.99  no-answer"), std::string::npos) << fine.out;
  const TProcessResult tooShort = RunKvlctl({"scan", "--connect-timeout", "0.04", "127.12.5.99"},
                                            PasswordEnvironment(kSimPassword));
  EXPECT_EQ(tooShort.exitCode, 2);
  EXPECT_NE(tooShort.err.find("must be a number of seconds from 0.05 to 3600"), std::string::npos)
      << tooShort.err;
}

}  // namespace
}  // namespace kvl::test
