#include "settings/GivenFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/RecordCheck.h"
#include "support/UnitRecords.h"

namespace kvl {
namespace {

using test::kOkUnit;
using test::RecordOf;

const TSettingsRecord kOkHttpUnit = RecordOf({{"kind", "ok"},
                                              {"network", "static"},
                                              {"ip", "192.168.1.11"},
                                              {"mask", "255.255.255.0"},
                                              {"gateway", ""},
                                              {"spoken_ip", "no"},
                                              {"volume", "75"},
                                              {"stream_type", ""},
                                              {"stream_address", "10.0.0.9"}});
const TSettingsRecord kMulticastCkUnit = RecordOf({{"kind", "ck"},
                                                   {"ip", "192.168.1.20"},
                                                   {"mask", "255.255.255.0"},
                                                   {"gateway", "192.168.1.1"},
                                                   {"stream_address", "239.0.0.5"},
                                                   {"connection", "multicast+request"},
                                                   {"bandwidth", "192"}});

struct TCase {
  const TSettingsRecord* unit;
  std::vector<TSettingsField> given;
  std::string message;  // "" when accepted
};

// The values that used to be posted and reported as verified although the
// unit could not show them, each refused now before anything is sent.
TEST(GivenFields, AValueTheUnitCannotShowAsGivenIsRefused) {
  const std::vector<TCase> cases = {
      {&kOkUnit,
       {{"stream_type", "unicast"}, {"stream_address", "10.1.1.1"}},
       "stream_address: stream_type unicast takes no address (the unit shows 0.0.0.0), not "
       "\"10.1.1.1\""},
      {&kOkUnit, {{"stream_type", "unicast"}, {"stream_address", "0.0.0.0"}}, ""},
      {&kOkUnit,
       {{"stream_type", ""}, {"stream_address", "10.9.9.9"}},
       "stream_type: an empty choice cannot be posted, and the unit would keep \"multicast\"; "
       "give one of the values"},
      {&kOkHttpUnit, {{"stream_type", ""}, {"volume", "5"}}, ""},
      {&kOkHttpUnit,
       {{"stream_address", "10.0.0.8"}},
       "stream_address: cannot be posted while stream_type is empty; give stream_type too"},
      {&kMulticastCkUnit,
       {{"connection", "request"}, {"stream_address", "10.1.2.3"}},
       "stream_address: connection request takes no address (the unit shows none), not "
       "\"10.1.2.3\""},
      {&kMulticastCkUnit, {{"connection", "request"}, {"stream_address", ""}}, ""},
      {&kMulticastCkUnit,
       {{"bandwidth", ""}},
       "bandwidth: an empty choice cannot be posted, and the unit would keep \"192\"; give one "
       "of the values"},
      {&kMulticastCkUnit,
       {{"connection", ""}},
       "connection: an empty choice cannot be posted, and the unit would keep "
       "\"multicast+request\"; give one of the values"},
      {&kOkUnit,
       {{"ip", "0.0.0.0"}},
       "ip: 0.0.0.0 is no static address; ask for an address from DHCP with network=dhcp (an OK "
       "unit only)"},
      {&kOkUnit,
       {{"ip", "192.168.1.0"}, {"gateway", ""}},
       "ip: 192.168.1.0 is the network address of mask 255.255.255.0, where no unit can be "
       "reached"},
      {&kMulticastCkUnit,
       {{"mask", "255.255.255.240"}, {"ip", "192.168.1.31"}, {"gateway", "192.168.1.17"}},
       "ip: 192.168.1.31 is the broadcast address of mask 255.255.255.240, where no unit can be "
       "reached"},
      {&kMulticastCkUnit,
       {{"mask", "255.255.255.254"}, {"ip", "192.168.1.0"}, {"gateway", ""}},
       ""},
      // The window refuses a gateway outside the network; so does a new mask
      // that puts the kept gateway outside.
      {&kOkUnit,
       {{"mask", "255.255.255.252"}, {"ip", "192.168.1.10"}},
       "gateway: the unit's gateway \"192.168.1.1\" lies outside the network of ip "
       "\"192.168.1.10\" and mask \"255.255.255.252\"; give a gateway in it, or gateway= for "
       "none"},
      {&kOkUnit, {{"ip", "192.168.1.77"}}, ""},
      {&kOkUnit, {{"network", "dhcp"}}, ""},
  };
  for (const TCase& c : cases) {
    std::string given;
    for (const TSettingsField& field : c.given) given += " " + field.name + "=" + field.value;
    SCOPED_TRACE(c.unit->Value("kind") + given);
    const TMergeResult merge = MergeUserFields(*c.unit, c.given);
    EXPECT_EQ(merge.message, c.message);
    EXPECT_EQ(merge.outcome == TMergeOutcome::Accepted, c.message.empty());
  }
}

// What the given fields break among themselves is found without a unit, for
// a whole plan before any traffic.
TEST(GivenFields, RulesAmongTheGivenFieldsNeedNoUnit) {
  const std::vector<std::pair<std::vector<TSettingsField>, std::string>> cases = {
      {{{"ip", "224.0.0.1"}},
       "ip: wants a host address (a dotted address below 224.0.0.0), not \"224.0.0.1\""},
      {{{"stream_type", "request"}, {"stream_address", "239.1.1.1"}},
       "stream_address: wants a host address (a dotted address below 224.0.0.0) for stream_type "
       "request, not \"239.1.1.1\""},
      {{{"connection", "request"}, {"stream_address", "10.1.1.1"}},
       "stream_address: connection request takes no address (the unit shows none), not "
       "\"10.1.1.1\""},
      {{{"network", "dhcp"}, {"gateway", "10.0.0.1"}},
       "gateway: must be empty while network is dhcp; give network=static to set a static "
       "address"},
      {{{"mask", "255.0.255.0"}},
       "mask: wants a valid mask such as 255.255.255.0, not \"255.0.255.0\""},
      {{{"ip", "10.0.0.5"}, {"mask", "255.255.255.0"}, {"gateway", "10.0.1.1"}},
       "gateway: wants nothing or an address in the network of ip \"10.0.0.5\" and mask "
       "\"255.255.255.0\", not \"10.0.1.1\""},
      {{{"kind", "ck"}, {"volume", "5"}},
       "volume: a unit of kind \"ck\" has no such field; its fields are kind, ip, mask, gateway, "
       "stream_address, connection, bandwidth"},
      {{{"spoken_ip", "yes"}, {"connection", "request"}},
       "spoken_ip and connection: no unit has both (spoken_ip is a field of kind ok, connection "
       "of kind ck)"},
      // A later field of the same name wins, as it does in the merge.
      {{{"ip", "224.0.0.1"}, {"ip", "10.0.0.1"}}, ""},
      {{{"stream_address", "10.0.0.7"}}, ""},
      {{{"network", "dhcp"}, {"ip", ""}, {"mask", ""}, {"gateway", ""}}, ""},
  };
  for (const auto& [given, message] : cases) {
    SCOPED_TRACE(message);
    EXPECT_EQ(CheckGivenTogether(given), message);
  }
}

TEST(GivenFields, TheValuesTheUnitWouldShowAreComparedWithTheGivenOnes) {
  EXPECT_EQ(GivenNotShown(kOkUnit, {{"ip", "192.168.001.010"}, {"volume", "75"}}), "");
  EXPECT_EQ(GivenNotShown(kOkUnit, {{"kind", "ok"}}), "");
  EXPECT_EQ(GivenNotShown(kOkUnit, {{"gateway", "0.0.0.0"}}),
            "gateway: the unit would show \"192.168.1.1\" after this apply, not the given "
            "\"0.0.0.0\"");
  EXPECT_EQ(GivenNotShown(kOkUnit, {{"volume", "40"}, {"volume", "75"}}), "");
}

}  // namespace
}  // namespace kvl
