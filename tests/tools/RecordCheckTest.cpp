/*
 * Checks how changes to a unit's settings are accepted or refused, down to the exact text of each
 * message. Problem() chains the two stages under test: CheckFieldValue() on the given values, then
 * MergeUserFields() against the unit's record, which runs only when the first stage finds nothing.
 * The large table goes through that chain and compares one message per case, with an empty message
 * meaning accepted. The last test calls MergeUserFields() directly to look at the outcome and the
 * merged record. The unit records are constants shared by the cases, so each case starts from the
 * same values.
 */
#include "settings/RecordCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/UnitRecords.h"

namespace kvl {
namespace {

using test::kCkUnit;
using test::kOkUnit;
using test::RecordOf;

const TSettingsRecord kOkDhcpUnicastUnit = RecordOf({{"kind", "ok"},
                                                     {"network", "dhcp"},
                                                     {"ip", ""},
                                                     {"mask", ""},
                                                     {"gateway", ""},
                                                     {"spoken_ip", "no"},
                                                     {"volume", "75"},
                                                     {"stream_type", "unicast"},
                                                     {"stream_address", "0.0.0.0"}});

// One row of the table. The unit is pointed to, not owned, so it must be a record that outlives
// the table; the rows use namespace-scope constants.
struct TFieldCase {
  const TSettingsRecord* unit;
  // A list and not a map, since the order and repeats of a field are part of the input:
  // bandwidth=320 followed by bandwidth="" is refused for the empty one.
  std::vector<TSettingsField> given;
  std::string message;  // "" when accepted
};

// The first problem: the field's own table, before any traffic, then the
// rules over the unit's record.
std::string Problem(const TSettingsRecord& unit, const std::vector<TSettingsField>& given) {
  // Each given value is checked, including one that a later value of the same field would replace:
  // volume=101 followed by volume=5 would still be refused for 101.
  for (const TSettingsField& field : given) {
    std::string error = CheckFieldValue(field.name, field.value);
    // Stopping here means that the merge sees only values that passed their tables, and that a bad
    // value is reported ahead of any broken rule, even when it is given last.
    if (!error.empty()) return error;
  }
  // An accepted merge must leave its message empty, because the accepted rows of the table expect
  // "".
  return MergeUserFields(unit, given).message;
}

TEST(RecordCheck, FieldValuesAcceptedAndRefusedByKind) {
  const std::vector<TFieldCase> cases = {
      // The tables, whatever the kind.
      {&kOkUnit, {{"volume", "0"}}, ""},
      {&kOkUnit, {{"volume", "100"}}, ""},
      {&kOkUnit, {{"volume", "101"}}, "volume: wants an integer from 0 to 100, not \"101\""},
      {&kOkUnit, {{"volume", "-1"}}, "volume: wants an integer from 0 to 100, not \"-1\""},
      {&kOkUnit, {{"volume", "050"}}, "volume: wants an integer from 0 to 100, not \"050\""},
      {&kOkUnit, {{"volume", ""}}, "volume: wants an integer from 0 to 100, not \"\""},
      {&kOkUnit, {{"network", "auto"}}, "network: wants dhcp or static, not \"auto\""},
      {&kOkUnit, {{"spoken_ip", "1"}}, "spoken_ip: wants yes or no, not \"1\""},
      {&kOkUnit,
       {{"stream_type", "Unicast"}},
       "stream_type: wants unicast, multicast, request or nothing, not \"Unicast\""},
      {&kCkUnit,
       {{"bandwidth", "100"}},
       "bandwidth: wants 64, 96, 128, 160, 192, 256 or 320 (kbit/s), or nothing, not \"100\""},
      {&kCkUnit,
       {{"connection", "unicast"}},
       "connection: wants request, unicast+request, multicast+request or nothing, not "
       "\"unicast\""},
      {&kCkUnit,
       {{"ip", "10.0.0.256"}},
       "ip: wants a dotted address such as 192.168.1.10, or nothing, not \"10.0.0.256\""},
      {&kOkUnit,
       {{"mask", "255.255.255.0 "}},
       "mask: wants a dotted mask such as 255.255.255.0, or nothing, not \"255.255.255.0 \""},
      {&kOkUnit, {{"kind", "OK"}}, "kind: wants ok, ck or unknown, not \"OK\""},
      {&kOkUnit,
       {{"password", "x"}},
       "unknown field \"password\": the fields are kind, network, ip, mask, gateway, spoken_ip, "
       "volume, stream_type, stream_address, connection, bandwidth"},

      // OK unit: the network rules.
      {&kOkUnit, {{"ip", "10.1.1.5"}, {"mask", "255.0.0.0"}, {"gateway", "10.9.9.9"}}, ""},
      {&kOkUnit,
       {{"ip", "224.1.1.1"}},
       "ip: wants a host address (a dotted address below 224.0.0.0), not \"224.1.1.1\""},
      {&kOkUnit,
       {{"mask", "255.0.255.0"}},
       "mask: wants a valid mask such as 255.255.255.0, not \"255.0.255.0\""},
      {&kOkUnit,
       {{"gateway", "192.168.2.1"}},
       "gateway: wants nothing or an address in the network of ip \"192.168.1.10\" and mask "
       "\"255.255.255.0\", not \"192.168.2.1\""},
      {&kOkUnit, {{"gateway", ""}}, ""},
      {&kOkUnit, {{"network", "dhcp"}}, ""},
      {&kOkUnit,
       {{"network", "dhcp"}, {"ip", "10.0.0.1"}},
       "ip: must be empty while network is dhcp; give network=static to set a static address"},
      {&kOkDhcpUnicastUnit,
       {{"network", "static"}},
       "network: static needs a host address in ip and a valid mask in mask, not ip \"\" and "
       "mask \"\""},
      {&kOkDhcpUnicastUnit,
       {{"network", "static"}, {"ip", "10.0.0.5"}},
       "network: static needs a host address in ip and a valid mask in mask, not ip "
       "\"10.0.0.5\" and mask \"\""},
      {&kOkDhcpUnicastUnit, {{"network", "static"}, {"ip", "10.0.0.5"}, {"mask", "255.0.0.0"}}, ""},
      {&kOkDhcpUnicastUnit,
       {{"gateway", "10.0.0.1"}},
       "gateway: must be empty while network is dhcp; give network=static to set a static "
       "address"},

      // OK unit: the stream address follows the stream type.
      {&kOkUnit, {{"stream_address", "239.9.9.9"}}, ""},
      {&kOkUnit,
       {{"stream_address", "224.0.0.255"}},
       "stream_address: wants a multicast address (224.0.1.0 to 239.255.255.255) for "
       "stream_type multicast, not \"224.0.0.255\""},
      {&kOkUnit,
       {{"stream_type", "request"}},
       "stream_address: wants a host address (a dotted address below 224.0.0.0) for "
       "stream_type request, not \"239.1.2.3\""},
      {&kOkUnit, {{"stream_type", "request"}, {"stream_address", "10.0.0.7"}}, ""},
      {&kOkUnit, {{"stream_type", "unicast"}}, ""},
      {&kOkDhcpUnicastUnit,
       {{"stream_type", "multicast"}},
       "stream_address: wants a multicast address (224.0.1.0 to 239.255.255.255) for "
       "stream_type multicast, not \"0.0.0.0\""},
      {&kOkUnit,
       {{"connection", "request"}},
       "connection: a unit of kind \"ok\" has no such field; its fields are kind, network, ip, "
       "mask, gateway, spoken_ip, volume, stream_type, stream_address"},

      // CK unit.
      // A CK unit has no DHCP: 0.0.0.0 would leave it unreachable.
      {&kCkUnit,
       {{"ip", "0.0.0.0"}},
       "ip: 0.0.0.0 is no static address; ask for an address from DHCP with network=dhcp (an OK "
       "unit only)"},
      // The form posts no empty choice: the unit would keep its 192.
      {&kCkUnit,
       {{"bandwidth", "320"}, {"bandwidth", ""}},
       "bandwidth: an empty choice cannot be posted, and the unit would keep \"192\"; give one "
       "of the values"},
      {&kCkUnit,
       {{"connection", "unicast+request"}},
       "stream_address: wants a host address (a dotted address below 224.0.0.0) for "
       "connection unicast+request, not \"\""},
      {&kCkUnit, {{"connection", "multicast+request"}, {"stream_address", "239.0.0.5"}}, ""},
      {&kCkUnit,
       {{"connection", "multicast+request"}, {"stream_address", "10.0.0.5"}},
       "stream_address: wants a multicast address (224.0.1.0 to 239.255.255.255) for "
       "connection multicast+request, not \"10.0.0.5\""},
      {&kCkUnit,
       {{"volume", "50"}},
       "volume: a unit of kind \"ck\" has no such field; its fields are kind, ip, mask, gateway, "
       "stream_address, connection, bandwidth"},
      {&kCkUnit,
       {{"network", "dhcp"}},
       "network: a unit of kind \"ck\" has no such field; its fields are kind, ip, mask, "
       "gateway, stream_address, connection, bandwidth"},
      {&kCkUnit,
       {{"gateway", "10.0.0.1"}},
       "gateway: wants nothing or an address in the network of ip \"192.168.1.20\" and mask "
       "\"255.255.255.0\", not \"10.0.0.1\""},

      // The kind of a record file.
      {&kCkUnit, {{"kind", "ck"}, {"bandwidth", "64"}}, ""},
      {&kCkUnit,
       {{"bandwidth", "64"}, {"kind", "ok"}, {"volume", "1"}},
       "kind: the record is for a unit of kind \"ok\", this unit is \"ck\""},
  };
  for (const TFieldCase& c : cases) {
    std::string given;
    for (const TSettingsField& field : c.given) given += " " + field.name + "=" + field.value;
    SCOPED_TRACE(c.unit->Value("kind") + given);
    // EXPECT and not ASSERT, so that one wrong message does not hide the rows after it.
    EXPECT_EQ(Problem(*c.unit, c.given), c.message);
  }
}

TEST(RecordCheck, MergeKeepsTheUnitsValuesAndTakesTheLastGiven) {
  // Volume is given twice to show that the later 20 wins over 10, and kind=ok repeats the unit's
  // own kind, which must be neither refused nor treated as a change.
  const TMergeResult result = MergeUserFields(
      kOkUnit, {{"volume", "10"}, {"kind", "ok"}, {"spoken_ip", "yes"}, {"volume", "20"}});
  // Nothing below is worth comparing unless the merge was accepted, so a refusal ends the test
  // here.
  ASSERT_EQ(result.outcome, TMergeOutcome::Accepted);
  // Starting from a copy of the unit makes the comparison cover the fields that were not given as
  // well: they must come back exactly as the unit holds them.
  TSettingsRecord expected = kOkUnit;
  expected.Set("volume", "20");
  expected.Set("spoken_ip", "yes");
  EXPECT_EQ(result.merged, expected);

  EXPECT_EQ(MergeUserFields(kCkUnit, {{"kind", "ok"}}).outcome, TMergeOutcome::KindDiffers);
  EXPECT_EQ(MergeUserFields(kCkUnit, {{"volume", "1"}}).outcome, TMergeOutcome::NotOfKind);
  EXPECT_EQ(MergeUserFields(kCkUnit, {{"gateway", "1.1.1.1"}}).outcome, TMergeOutcome::RuleBroken);
}

}  // namespace
}  // namespace kvl
