// The site rules over small sites, a site per rule, and a correct site.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "site/SiteCheck.h"

namespace kvl {
namespace {

using TFieldPairs = std::vector<std::pair<std::string, std::string>>;

// A unit found at 10.0.0.N with static address 10.0.0.N/24, gateway 10.0.0.1,
// and the fields given over that.
TScanRow Unit(int n, const std::string& kind, const TFieldPairs& fields) {
  const std::string device = "10.0.0." + std::to_string(n);
  TScanRow row{device, "found", "", {}};
  row.record.Set("kind", kind);
  // The network field is left out for the other kinds; the field list of a CK unit has none.
  if (kind == "ok") row.record.Set("network", "static");
  row.record.Set("ip", device);
  row.record.Set("mask", "255.255.255.0");
  row.record.Set("gateway", "10.0.0.1");
  // Set last, so a given field replaces the default. Changing "ip" leaves the device address
  // alone, which is how a case makes a unit that was found at one address but is set to another.
  for (const auto& [name, value] : fields) row.record.Set(name, value);
  return row;
}

TScanRow Ok(int n, const TFieldPairs& fields) {
  return Unit(n, "ok", fields);
}
TScanRow Ck(int n, const TFieldPairs& fields) {
  return Unit(n, "ck", fields);
}
TScanRow Multicast(int n, const std::string& group) {
  return Ok(n, {{"stream_type", "multicast"}, {"stream_address", group}});
}
// The counterpart of Multicast: a CK unit that sends to the group and also answers requests.
TScanRow Sender(int n, const std::string& group) {
  return Ck(n, {{"connection", "multicast+request"}, {"stream_address", group}});
}

// The order of the units matters: the one the problem is about comes first, then the one it points
// to. {3, 2} is unit 3 requesting from unit 2, and {2} alone means that no unit was found at the
// target.
struct TExpected {
  TSiteSeverity severity;
  std::string rule;
  std::vector<int> units;  // the last octets, in the problem's order
};

struct TSiteCase {
  const char* name;
  std::vector<TScanRow> rows;
  std::vector<TExpected> problems;
};

// Rows that did not answer or are no units raise nothing, nor does an OK or CK unit whose stream
// type or connection is empty. A unicast that misses its receiver gives two warnings,
// ck-no-receiver for the sender and unicast-to-non-receiver for the target. A unit that refused
// the password does not count as a CK unit, so a request to its address is still an error.
TEST(SiteCheck, EachRuleFindsItsProblemAndACorrectSiteHasNone) {
  const TSiteSeverity E = TSiteSeverity::Error;
  const TSiteSeverity W = TSiteSeverity::Warning;
  const std::vector<TSiteCase> cases = {
      {"a correct site: a group, a request, a unicast pair",
       {Sender(2, "239.5.5.5"),
        Multicast(3, "239.5.5.5"),
        Multicast(4, "239.5.5.5"),
        Ok(5, {{"stream_type", "request"}, {"stream_address", "10.0.0.2"}}),
        Ck(6, {{"connection", "unicast+request"}, {"stream_address", "10.0.0.7"}}),
        Ok(7, {{"stream_type", "unicast"}, {"stream_address", ""}}),
        Ck(8, {{"connection", "request"}, {"stream_address", ""}}),
        Ok(9, {{"stream_type", "request"}, {"stream_address", "10.0.0.8"}}),
        Ok(10, {{"stream_type", ""}}),
        Ck(11, {{"connection", ""}}),
        {"10.0.0.12", "no-answer", "Нет ответа", {}},
        {"10.0.0.13", "not-a-unit", "", {}}},
       {}},
      {"a group nobody sends to, one problem per group",
       {Sender(2, "239.5.5.5"), Multicast(3, "239.5.5.5"), Multicast(4, "239.6.6.6"),
        Multicast(5, "239.6.6.6")},
       {{E, "multicast-no-sender", {4, 5}}}},
      {"two senders to one group",
       {Sender(2, "239.5.5.5"), Sender(3, "239.5.5.5"), Multicast(4, "239.5.5.5")},
       {{E, "group-two-senders", {2, 3}}}},
      {"a request to nobody, to an OK unit, to a CK unit that sends nothing",
       {Ok(2, {{"stream_type", "request"}, {"stream_address", "10.0.0.50"}}),
        Ok(3, {{"stream_type", "request"}, {"stream_address", "10.0.0.2"}}),
        Ok(4, {{"stream_type", "request"}, {"stream_address", "10.0.0.5"}}),
        Ck(5, {{"connection", ""}})},
       {{E, "request-no-ck", {2}}, {E, "request-no-ck", {3, 2}}, {E, "request-no-ck", {4, 5}}}},
      {"a request to a CK unit renumbered but not restarted reaches it",
       {Ck(2, {{"connection", "request"}, {"ip", "10.0.0.20"}}),
        Ok(3, {{"stream_type", "request"}, {"stream_address", "10.0.0.20"}})},
       {{W, "found-at-other-address", {2}}}},
      {"two units holding one static address",
       {Ok(2, {}), Ok(3, {{"ip", "10.0.0.2"}})},
       {{E, "duplicate-static-address", {2, 3}}, {W, "found-at-other-address", {3}}}},
      {"a gateway outside the network; 0.0.0.0 is no gateway",
       {Ok(2, {{"gateway", "10.0.1.1"}}), Ok(3, {{"gateway", "0.0.0.0"}}),
        Ok(4, {{"gateway", ""}})},
       {{E, "gateway-outside-network", {2}}}},
      {"a CK unit nobody receives",
       {Sender(2, "239.5.5.5"), Sender(3, "239.6.6.6"), Multicast(4, "239.6.6.6")},
       {{W, "ck-no-receiver", {2}}}},
      {"unicast to nobody and to an OK unit not set to unicast",
       {Ck(2, {{"connection", "unicast+request"}, {"stream_address", "10.0.0.50"}}),
        Ck(3, {{"connection", "unicast+request"}, {"stream_address", "10.0.0.4"}}),
        Multicast(4, "239.5.5.5"), Sender(5, "239.5.5.5")},
       {{W, "ck-no-receiver", {2}},
        {W, "ck-no-receiver", {3}},
        {W, "unicast-to-non-receiver", {2}},
        {W, "unicast-to-non-receiver", {3, 4}}}},
      {"an OK unit set to unicast that nobody sends to",
       {Ok(2, {{"stream_type", "unicast"}})},
       {{W, "unicast-no-sender", {2}}}},
      {"units of one network with different masks, the odd one named first",
       {Ok(2, {}), Ok(3, {}), Ok(4, {{"mask", "255.255.0.0"}}),
        // Not in each other's network: 10.1.0.5/16 is outside 10.0.0.0/24.
        Ok(5, {{"ip", "10.1.0.5"}, {"mask", "255.255.0.0"}, {"gateway", "10.1.0.1"}})},
       {{W, "found-at-other-address", {5}}, {W, "different-masks", {4, 2}}}},
      {"DHCP units",
       {Ok(2, {{"network", "dhcp"}, {"ip", ""}, {"mask", ""}, {"gateway", ""}})},
       {{W, "dhcp", {2}}}},
      {"units refusing the password or of unknown kind are only listed",
       {{"10.0.0.2", "auth-error", "Ошибка авторизации", {}},
        Unit(3, "unknown", {}),
        Ok(4, {{"stream_type", "request"}, {"stream_address", "10.0.0.2"}})},
       {{E, "request-no-ck", {4}}, {W, "not-checked", {2}}, {W, "not-checked", {3}}}},
  };
  for (const TSiteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TSiteCheck check = CheckSite(c.rows);
    std::vector<std::string> got, want;
    for (const TSiteProblem& p : check.problems) {
      std::string line = std::string(SiteSeverityName(p.severity)) + " " + p.rule;
      for (const std::string& unit : p.units) line += " " + unit;
      got.push_back(line);
      // The wording is left to the next test; here a problem must just have a text in both
      // languages.
      EXPECT_FALSE(p.message.empty());
      EXPECT_FALSE(p.messageRu.empty());
    }
    for (const TExpected& e : c.problems) {
      std::string line = std::string(SiteSeverityName(e.severity)) + " " + e.rule;
      for (int unit : e.units) line += " 10.0.0." + std::to_string(unit);
      want.push_back(line);
    }
    EXPECT_EQ(got, want);
  }
}

TEST(SiteCheck, CountsUnitsAndProblemsBySeverity) {
  // Units 2, 3 and 5 count, while the row without an answer does not. The error is the group
  // without a sender. The warnings are unit 3 on DHCP and unit 5, which could not be checked.
  const TSiteCheck check = CheckSite({Multicast(2, "239.5.5.5"),
                                      Ok(3, {{"network", "dhcp"}, {"ip", ""}}),
                                      {"10.0.0.4", "no-answer", "", {}},
                                      {"10.0.0.5", "auth-error", "", {}}});
  EXPECT_EQ(check.units, 3u) << "found and auth-error rows";
  EXPECT_EQ(check.Count(TSiteSeverity::Error), 1u);
  EXPECT_EQ(check.Count(TSiteSeverity::Warning), 2u);
  ASSERT_FALSE(check.problems.empty());
  // The error is expected at index 0 because errors come ahead of warnings.
  EXPECT_EQ(check.problems[0].message,
            "no CK unit sends to multicast group 239.5.5.5, which these OK units wait on");
  EXPECT_EQ(check.problems[0].messageRu,
            "ни один ЦК не передаёт в группу 239.5.5.5, которую ждут эти ОК");
}

}  // namespace
}  // namespace kvl
