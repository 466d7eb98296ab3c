// kvlctl check and report against a simulated fleet with problems planted by a
// plan, run as processes; the report rendered by a real headless browser.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ProgramRuns.h"
#include "SimRuns.h"
#include "support/ScratchFiles.h"

namespace kvl::test {
namespace {

// A fleet of 12 units on NETWORK.1-12: CK units at .4, .8, .12 sending to
// 239.1.0.1, .2, .3, each heard by the three OK units before it. Port 65480
// alone, so that the test needs no privileges; each test its own network, so
// that tests run side by side.
std::unique_ptr<TChildProcess> StartSiteFleet(const std::string& network) {
  return StartSimProcess(
      {"--fleet", network + ".1-12", "--ck-every", "4", "--port", "65480", "--password",
       kSimPassword},
      {"listening on " + network + ".1 to " + network + ".12 (12 units, 3 CK), port 65480\n"});
}

// "severity rule unit unit ..." per problem of check --json.
std::vector<std::string> ProblemLines(const nlohmann::json& json) {
  std::vector<std::string> lines;
  for (const auto& problem : json["problems"]) {
    std::string line =
        problem["severity"].get<std::string>() + " " + problem["rule"].get<std::string>();
    for (const auto& unit : problem["units"]) line += " " + unit.get<std::string>();
    EXPECT_FALSE(problem["message"].get<std::string>().empty());
    EXPECT_FALSE(problem["message_ru"].get<std::string>().empty());
    lines.push_back(line);
  }
  return lines;
}

TEST(KvlctlCheck, AFreshFleetIsAWorkingSitePlantedProblemsAreFoundAndFixed) {
  const auto fleet = StartSiteFleet("127.14.2");
  ASSERT_TRUE(fleet);
  const std::string targets = "127.14.2.1-12";

  const TProcessResult fresh = Kvlctl({"check", targets});
  EXPECT_EQ(fresh.exitCode, 0) << fresh.out << fresh.err;
  EXPECT_EQ(fresh.out, "12 units: 0 errors, 0 warnings\n");

  const std::string planted =
      WriteScratchFile("site-planted.csv",
                       "device,network,ip,mask,stream_type,stream_address,connection\n"
                       "127.14.2.1,,,,,239.9.9.9,\n"          // a group nobody sends to
                       "127.14.2.2,,,,request,127.14.2.3,\n"  // a request to an OK unit
                       "127.14.2.6,,127.14.2.5,,,,\n"         // the static address of .5
                       "127.14.2.10,,,255.255.0.0,,,\n"       // another mask in the same network
                       "127.14.2.11,dhcp,,,,,\n"              // DHCP
                       "127.14.2.12,,,,,239.1.0.2,\n");       // the group of .8; .9-.11 lose theirs
  // Forced: apply refuses to move a unit onto an address a unit answers at,
  // and the duplicate address is one of the problems planted.
  const TProcessResult plant = Kvlctl({"apply", "--plan", planted, "--force"});
  ASSERT_NE(plant.exitCode, 1) << plant.out << plant.err;

  const TProcessResult check = Kvlctl({"check", "--json", targets});
  EXPECT_EQ(check.exitCode, 3) << check.err;
  const auto json = nlohmann::json::parse(check.out, nullptr, false);
  ASSERT_TRUE(json.is_object()) << check.out;
  const std::vector<std::string> expected = {
      "error multicast-no-sender 127.14.2.1",
      "error multicast-no-sender 127.14.2.9 127.14.2.10 127.14.2.11",
      "error group-two-senders 127.14.2.8 127.14.2.12",
      "error request-no-ck 127.14.2.2 127.14.2.3",
      "error duplicate-static-address 127.14.2.5 127.14.2.6",
      "warning found-at-other-address 127.14.2.6",
      "warning different-masks 127.14.2.10 127.14.2.1",
      "warning dhcp 127.14.2.11"};
  EXPECT_EQ(ProblemLines(json), expected);
  EXPECT_EQ(json["summary"], nlohmann::json({{"units", 12}, {"errors", 5}, {"warnings", 3}}));

  // The text form: grouped by severity, then the summary line.
  const TProcessResult text = Kvlctl({"check", targets});
  EXPECT_EQ(text.exitCode, 3);
  const std::vector<std::string> lines = Lines(text.out);
  ASSERT_EQ(lines.size(), 11u) << text.out;
  EXPECT_EQ(lines[0], "errors:");
  EXPECT_EQ(lines[1],
            "  multicast-no-sender  127.14.2.1: no CK unit sends to multicast group 239.9.9.9, "
            "which these OK units wait on");
  EXPECT_EQ(lines[6], "warnings:");
  EXPECT_EQ(lines[10], "12 units: 5 errors, 3 warnings");

  const std::string fix = WriteScratchFile("site-fix.csv",
                                           "device,network,ip,mask,stream_type,stream_address\n"
                                           "127.14.2.1,,,,,239.1.0.1\n"
                                           "127.14.2.2,,,,multicast,239.1.0.1\n"
                                           "127.14.2.6,,127.14.2.6,,,\n"
                                           "127.14.2.10,,,255.0.0.0,,\n"
                                           "127.14.2.11,static,127.14.2.11,255.0.0.0,,\n"
                                           "127.14.2.12,,,,,239.1.0.3\n");
  const TProcessResult fixing = Kvlctl({"apply", "--plan", fix});
  EXPECT_EQ(fixing.exitCode, 0) << fixing.out << fixing.err;
  const TProcessResult fixed = Kvlctl({"check", targets});
  EXPECT_EQ(fixed.exitCode, 0) << fixed.out;
  EXPECT_EQ(fixed.out, "12 units: 0 errors, 0 warnings\n");
}

TEST(KvlctlCheck, UsageUnreadableInputAndTheMapFile) {
  const struct {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"check"}, 2},
      {{"check", "127.14.3.1", "--from", "scan.csv"}, 2},
      {{"check", "127.14.3.300"}, 2},
      {{"check", "--from", "/nonexistent/scan.csv"}, 1},
      {{"check", "127.14.3.1-3"}, 1},  // nobody there
      {{"report", "--from", "/nonexistent/scan.csv", "-o", "/tmp/x.html"}, 1},
      {{"report", "-o", "/tmp/x.html"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const TProcessResult run = Kvlctl(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_FALSE(run.err.empty());
  }

  const std::string scan = WriteScratchFile(
      "site-scan.csv",
      "device,status,reason,kind,network,ip,mask,stream_type,stream_address,connection\n"
      "10.1.0.2,found,,ck,,10.1.0.2,255.255.0.0,,239.2.2.2,multicast+request\n"
      "10.1.0.3,found,,ok,static,10.1.0.3,255.255.0.0,multicast,239.2.2.2,\n");
  const std::string svg = WriteScratchFile("site-map.svg", "");
  const TProcessResult map = Kvlctl({"check", "--from", scan, "--map", svg});
  EXPECT_EQ(map.exitCode, 0) << map.err;
  std::ifstream in(svg);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("<svg"), std::string::npos);
  EXPECT_NE(text.find("unit_10.1.0.3"), std::string::npos);
  const TProcessResult unwritable =
      Kvlctl({"check", "--from", scan, "--map", "/nonexistent/dir/map.svg"});
  EXPECT_EQ(unwritable.exitCode, 1);
  EXPECT_NE(unwritable.err.find("/nonexistent/dir/map.svg"), std::string::npos) << unwritable.err;

  // A setting quoted in a message reaches the terminal escaped.
  const std::string odd = WriteScratchFile(
      "site-odd.csv",
      "device,status,reason,kind,network,ip,mask,stream_type,stream_address,connection\n"
      "10.1.0.3,found,,ok,static,10.1.0.3,255.255.0.0,multicast,239.2.2.2\x1b[2J,\n");
  const TProcessResult escaped = Kvlctl({"check", "--from", odd});
  EXPECT_EQ(escaped.exitCode, 3) << escaped.err;
  EXPECT_NE(escaped.out.find("group 239.2.2.2\\x1b[2J,"), std::string::npos) << escaped.out;
  EXPECT_EQ(escaped.out.find('\x1b'), std::string::npos);
}

// A file of no unit is no site, and a value outside a field's choices is no
// value a scan writes: both are refused, naming the file, before anything is
// checked or reported.
TEST(KvlctlCheck, AScanFileWithoutUnitsOrWithValuesOutsideTheFieldTableIsRefused) {
  const struct {
    const char* name;
    const char* text;
    int checkExit;
    int reportExit;
    const char* error;  // after "kvlctl: the scan file \"PATH\" "
  } cases[] = {
      {"site-empty.csv", "device,status,reason,kind\r\n", 1, 1, "holds no unit"},
      {"site-empty.json", "[]\n", 1, 1, "holds no unit"},
      {"site-refusing.csv",
       "device,status,reason,kind\r\n10.1.0.2,auth-error,Ошибка авторизации,\r\n", 1, 0,
       "holds no unit that was read"},
      {"site-multicast.csv",
       "device,status,reason,kind,stream_type,stream_address\n"
       "10.1.0.2,found,,ok,multicast,239.2.2.2\n10.1.0.3,found,,ok,Multicast,239.2.2.2\n",
       1, 1,
       "is refused:\nrow 3: stream_type: wants unicast, multicast, request or nothing, not "
       "\"Multicast\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string scan = WriteScratchFile(c.name, c.text);
    const std::string named = "kvlctl: the scan file \"" + scan + "\" ";
    const TProcessResult check = Kvlctl({"check", "--from", scan});
    EXPECT_EQ(check.exitCode, c.checkExit) << check.out << check.err;
    EXPECT_NE(check.err.find(named + c.error), std::string::npos) << check.err;
    const TProcessResult report =
        Kvlctl({"report", "--from", scan, "-o", WriteScratchFile("site-refused.html", "")});
    EXPECT_EQ(report.exitCode, c.reportExit) << report.err;
  }
}

// The map of a site larger than a part is laid out part by part; a terminal
// sees how far it got, a pipe nothing of it.
TEST(KvlctlCheck, TheMapOfALargeSiteShowsItsProgressOnATerminalOnly) {
  std::string text = "device,status,reason,kind,stream_type,stream_address,connection\n";
  for (int i = 0; i < 300; ++i) {
    const std::string group =
        "239.3." + std::to_string(i / 4 / 250) + "." + std::to_string(i / 4 % 250 + 1);
    const bool ck = i % 4 == 3;
    text += "10.3." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) + ",found,," +
            (ck ? "ck,," + group + ",multicast+request\n" : "ok,multicast," + group + ",\n");
  }
  const std::string scan = WriteScratchFile("site-large.csv", text);
  const std::string svg = WriteScratchFile("site-large.svg", "");
  const TProcessResult piped = Kvlctl({"check", "--from", scan, "--map", svg});
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out, "300 units: 0 errors, 0 warnings\n");

  const TProcessResult terminal =
      RunProcess("/usr/bin/script",
                 {"-qec", kKvlctlPath + " check --from " + scan + " --map " + svg, "/dev/null"}, {},
                 kProgramRunLimit);
  EXPECT_EQ(terminal.exitCode, 0) << terminal.out;
  EXPECT_NE(terminal.out.find("\r1/2 parts of the map, "), std::string::npos) << terminal.out;
  EXPECT_NE(terminal.out.find("\r2/2 parts of the map, "), std::string::npos) << terminal.out;
  EXPECT_NE(terminal.out.find("300 units: 0 errors, 0 warnings"), std::string::npos);
}

// Headless Chromium as the machine's probe found it needs: no sandbox as
// root, no GPU, and no background traffic.
TProcessResult Chromium(const std::vector<std::string>& extra) {
  std::vector<std::string> args = {
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--user-data-dir=" + WriteScratchFile("site-chromium", "") + ".profile"};
  args.insert(args.end(), extra.begin(), extra.end());
  return RunProcess("/usr/bin/chromium", args, {}, std::chrono::seconds(90));
}

TEST(KvlctlReport, TheReportRendersInAHeadlessBrowserAndHoldsEveryUnit) {
  const auto fleet = StartSiteFleet("127.19.2");
  ASSERT_TRUE(fleet);
  const TProcessResult scan = Kvlctl({"scan", "--json", "127.19.2.1-12"});
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  const std::string scanFile = WriteScratchFile("site-report-scan.json", scan.out);
  const std::string html = WriteScratchFile("site-report.html", "");
  const TProcessResult report = Kvlctl({"report", "--from", scanFile, "-o", html});
  ASSERT_EQ(report.exitCode, 0) << report.err;

  const std::string png = WriteScratchFile("site-report.png", "");
  const TProcessResult shot =
      Chromium({"--window-size=1200,1600", "--screenshot=" + png, "file://" + html});
  ASSERT_TRUE(shot.finished);
  EXPECT_EQ(shot.exitCode, 0) << shot.err;
  std::ifstream image(png, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(image)), std::istreambuf_iterator<char>());
  EXPECT_GT(bytes.size(), 10'000u) << "a page with a table and a map";
  EXPECT_EQ(bytes.substr(1, 3), "PNG");

  const TProcessResult dom = Chromium({"--dump-dom", "file://" + html});
  ASSERT_TRUE(dom.finished);
  EXPECT_EQ(dom.exitCode, 0) << dom.err;
  for (int i = 1; i <= 12; ++i) {
    const std::string address = "127.19.2." + std::to_string(i);
    EXPECT_NE(dom.out.find("<td>" + address + "</td>"), std::string::npos) << address;
  }
  EXPECT_NE(dom.out.find("<svg"), std::string::npos);
  EXPECT_EQ(dom.out.find(kSimPassword), std::string::npos);
}

}  // namespace
}  // namespace kvl::test
