#include "fleet/FleetPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "fleet/CsvTable.h"
#include "fleet/ScanTable.h"

namespace kvl {
namespace {

TScanRow FoundRow(const std::string& device, const std::string& volume) {
  TScanRow row{device, "found", "", {}};
  row.record.Set("kind", "ok");
  row.record.Set("network", "static");
  row.record.Set("ip", device);
  row.record.Set("mask", "255.0.0.0");
  row.record.Set("gateway", "127.0.0.1");
  row.record.Set("volume", volume);
  row.record.Set("stream_type", "multicast");
  row.record.Set("stream_address", "239.0.0.1");
  return row;
}

std::vector<TScanRow> ScanSample() {
  // A reason with a comma, a quote, a line break and a byte outside UTF-8
  // must survive both file forms.
  return {FoundRow("127.3.0.1", "30"),
          FoundRow("127.3.0.2", "31"),
          {"127.3.0.9", "auth-error", "Ошибка авторизации, \"401\"\nи \xE9", {}}};
}

TEST(ScanTable, CsvAndJsonHoldEveryColumnAndParseBack) {
  const std::vector<TScanRow> rows = ScanSample();
  const TCsvTable csv = ReadCsv(WriteScanCsv(rows));
  ASSERT_TRUE(csv.Ok()) << csv.error;
  ASSERT_EQ(csv.rows.size(), 4u);
  EXPECT_EQ(csv.rows[0], ScanColumns());
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(WriteScanJson(rows));
  ASSERT_EQ(json.size(), 3u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(csv.rows[i + 1], ScanCells(rows[i]));
    std::vector<std::string> keys;
    for (const auto& [key, value] : json[i].items()) {
      keys.push_back(key);
      EXPECT_EQ(value.get<std::string>(), csv.rows[i + 1][keys.size() - 1]) << key;
    }
    EXPECT_EQ(keys, ScanColumns());
  }
  EXPECT_EQ(csv.rows[3][2], "Ошибка авторизации, \"401\"\nи \u00E9");
  EXPECT_EQ(csv.rows[1][ScanColumns().size() - 1], "") << "bandwidth is no field of an ok unit";
}

TEST(FleetPlan, ScanFilesReadBackAsPlansOfTheirFilledFields) {
  const std::vector<TScanRow> rows = ScanSample();
  for (const std::string& text : {WriteScanCsv(rows), WriteScanJson(rows)}) {
    const TFleetPlan plan = ParsePlan(text);
    ASSERT_TRUE(plan.Ok()) << plan.problems.front().message;
    ASSERT_EQ(plan.rows.size(), 3u);
    EXPECT_EQ(plan.rows[1].device, "127.3.0.2");
    EXPECT_EQ(plan.rows[1].fields, rows[1].record.Fields());
    EXPECT_TRUE(plan.rows[2].fields.empty());
  }
  EXPECT_EQ(ParsePlan(WriteScanCsv(rows)).rows[0].row, 2u) << "the header is row 1";
  EXPECT_EQ(ParsePlan(WriteScanJson(rows)).rows[0].row, 1u);
}

TEST(FleetPlan, EveryProblemIsListedWithItsRowAndNoRowIsKept) {
  struct TCase {
    const char* text;
    std::vector<TPlanProblem> problems;
  };
  const auto same = [](const TPlanProblem& a, const TPlanProblem& b) {
    return a.row == b.row && a.message == b.message;
  };
  const TCase cases[] = {
      {"device,volume,colour\n127.3.0.1,5,red\n", {{1, "unknown column \"colour\""}}},
      {"volume\n5\n", {{1, "no column \"device\""}}},
      {"device,volume,volume\n127.3.0.1,5,6\n", {{1, "column \"volume\" is named twice"}}},
      {"device,volume\n127.3.0.1,5\n127.3.0.2,500\n127.3.0.1,7\nlocalhost,1\n127.3.0.4\n",
       {{3, "volume: wants an integer from 0 to 100, not \"500\""},
        {4, "device 127.3.0.1 is named twice (first in row 2)"},
        {5, "device \"localhost\" is no host address"},
        {6, "1 cells where the header has 2"}}},
      {"device,network,ip\n127.3.0.1,static,127.3.1.1\n127.3.0.2,dhcp,127.3.1.1\n"
       "127.3.0.3,,127.3.1.1\n",
       {{3, "ip: must be empty while network is dhcp; give network=static to set a static address"},
        {4, "ip 127.3.1.1 is given twice (first in row 2)"}}},
      {"device,volume\n127.3.0.1,\"5\n",
       {{2,
         "not CSV: malformed quoting (a quote inside an unquoted field, text after a "
         "closing quote, or a quote never closed)"}}},
      {"device,status\n", {{0, "the plan names no unit"}}},
      {" [{\"device\": \"127.3.0.1\", \"ip\": \"127.3.1.1\"}, {\"device\": \"127.3.0.2\","
       " \"ip\": \"127.3.1.1\"}, 5, {\"device\": 7}, {\"device\": \"127.3.0.3\", \"x\": \"\"}]",
       {{2, "ip 127.3.1.1 is given twice (first in row 1)"},
        {3, "not a JSON object"},
        {4, "\"device\" has a value that is not a string"},
        {5, "unknown column \"x\""}}},
      {"[{\"device\": \"127.3.0.1\"",
       {{0,
         "not JSON: parse error at line 1, column 24: syntax error while parsing object - "
         "unexpected end of input; expected '}'"}}},
      // A key twice would leave it to the reader which value counts.
      {"[{\"device\": \"127.3.0.1\", \"device\": \"127.3.0.2\"}, {\"device\": \"127.3.0.3\","
       " \"volume\": \"140\", \"volume\": \"42\"}]",
       {{1, "\"device\" is given twice"}, {2, "\"volume\" is given twice"}}},
      {"\xEF\xBB\xBF {\"device\": \"127.3.0.1\"}",
       {{0,
         "not a JSON array but one object; a plan is an array of objects, as scan --json "
         "writes it"}}},
      // Rules among the fields of a row need no unit: the whole plan is refused first.
      {"device,ip,stream_type,stream_address,volume,bandwidth\n127.3.0.1,224.0.0.1,,,,\n"
       "127.3.0.2,,request,239.1.1.1,,\n127.3.0.3,,unicast,10.2.3.4,,\n127.3.0.4,0.0.0.0,,,,\n"
       "127.3.0.5,,,,5,64\n",
       {{2, "ip: wants a host address (a dotted address below 224.0.0.0), not \"224.0.0.1\""},
        {3,
         "stream_address: wants a host address (a dotted address below 224.0.0.0) for "
         "stream_type request, not \"239.1.1.1\""},
        {4,
         "stream_address: stream_type unicast takes no address (the unit shows 0.0.0.0), not "
         "\"10.2.3.4\""},
        {5,
         "ip: 0.0.0.0 is no static address; ask for an address from DHCP with network=dhcp (an "
         "OK unit only)"},
        {6,
         "volume and bandwidth: no unit has both (volume is a field of kind ok, bandwidth of "
         "kind ck)"}}},
      // A CSV row is named by the line it starts at: blank lines and line breaks
      // inside quoted cells count.
      {"device,volume\n\n127.3.0.1,\"4\n0\"\n127.3.0.2,140\n",
       {{3, "volume: wants an integer from 0 to 100, not \"4\n0\""},
        {5, "volume: wants an integer from 0 to 100, not \"140\""}}},
  };
  for (const TCase& c : cases) {
    const TFleetPlan plan = ParsePlan(c.text);
    EXPECT_FALSE(plan.Ok()) << c.text;
    EXPECT_TRUE(plan.rows.empty()) << c.text;
    ASSERT_EQ(plan.problems.size(), c.problems.size()) << c.text;
    for (std::size_t i = 0; i < c.problems.size(); ++i) {
      EXPECT_TRUE(same(plan.problems[i], c.problems[i]))
          << c.text << "\n got row " << plan.problems[i].row << ": " << plan.problems[i].message;
    }
  }
}

TEST(FleetPlan, ABadPlanListsAHundredProblemsInRowOrderAndCountsTheRest) {
  std::string text = "device,volume\n";
  for (int i = 0; i < 250; ++i) text += "127.3.2." + std::to_string(i % 200 + 1) + ",140\n";
  const TFleetPlan plan = ParsePlan(text);
  ASSERT_EQ(plan.problems.size(), kMaxListedPlanProblems);
  // 250 bad volumes and 50 devices named twice.
  EXPECT_EQ(plan.unlistedProblems, 200u);
  EXPECT_EQ(plan.problems.front().row, 2u);
  EXPECT_EQ(plan.problems.back().row, 101u);
  EXPECT_TRUE(std::is_sorted(plan.problems.begin(), plan.problems.end(),
                             [](const auto& a, const auto& b) { return a.row < b.row; }));
}

TEST(FleetPlan, AFileThatIsNoPlainFileIsRefusedUnread) {
  for (const char* path : {"/nonexistent/plan.csv", "/dev/zero", "/tmp"}) {
    const TFleetPlan plan = LoadPlanFile(path);
    ASSERT_EQ(plan.problems.size(), 1u) << path;
    EXPECT_EQ(plan.problems[0].row, 0u);
    EXPECT_NE(plan.problems[0].message.find(path), std::string::npos) << plan.problems[0].message;
  }
}

}  // namespace
}  // namespace kvl
