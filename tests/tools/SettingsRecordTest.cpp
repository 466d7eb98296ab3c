/*
 * Checks the settings record of a unit both ways: raw device parameters read into named fields,
 * and control values carried through a record and back to the parameters that get posted. OkParams
 * builds the parameter list of a simulated unit and Record converts it, so a test names just the
 * parameters it changes and the fields it expects. Each test builds its own data and shares no
 * state with the others.
 */
#include "settings/SettingsRecord.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "address/Ipv4Address.h"
#include "support/UnitPages.h"

namespace kvl {
namespace {

using TFields = std::vector<TSettingsField>;

// What an OK unit of the simulator holds, speaking its address, with changes.
ParamList OkParams(const std::map<std::string, std::string>& changes = {}) {
  // B277b7 runs opposite to the field it fills: 0 reads as spoken_ip "yes", and the case that sets
  // it to 1 expects "no".
  std::map<std::string, std::string> overrides = {{"KVLTYPE", "KVLOK"}, {"B277b7", "0"}};
  for (const auto& [name, value] : changes) overrides[name] = value;
  std::map<std::string, std::string> values = test::OkUnitValues(overrides);
  ParamList params;
  // The kind goes in first because the map would hand it out in key order, behind the parameters
  // that start with B.
  params.SetValue("KVLTYPE", values["KVLTYPE"]);
  for (const auto& [name, value] : values)
    if (name != "KVLTYPE") params.SetValue(name, value);
  return params;
}

TFields Record(const ParamList& params) {
  TSettingsRecord record;
  std::string error;
  // An ASSERT cannot be used in a function that returns a value, so a failed conversion is
  // reported and the fields are still returned.
  EXPECT_TRUE(RecordFromDeviceParams(params, record, error)) << error;
  return record.Fields();
}

TEST(SettingsRecord, OkUnitInTableOrder) {
  EXPECT_EQ(Record(OkParams()), (TFields{{"kind", "ok"},
                                         {"network", "static"},
                                         {"ip", "192.168.1.10"},
                                         {"mask", "255.255.255.0"},
                                         {"gateway", "192.168.1.1"},
                                         {"spoken_ip", "yes"},
                                         {"volume", "75"},
                                         {"stream_type", "multicast"},
                                         {"stream_address", "239.1.2.3"}}));
}

TEST(SettingsRecord, OkValuesAsTheWindowShowsThem) {
  struct TCase {
    std::map<std::string, std::string> changes;
    TFields expected;  // the fields that differ from OkUnitInTableOrder
  };
  const std::vector<TCase> cases = {
      {{{"B0", "0"}, {"B1", "0"}, {"B2", "0"}, {"B3", "0"}},
       {{"network", "dhcp"}, {"ip", ""}, {"mask", ""}, {"gateway", ""}}},
      {{{"B4", "0"}, {"B5", "0"}, {"B6", "0"}, {"B7", "0"}}, {{"gateway", ""}}},
      {{{"N8B0", " 255"}}, {{"mask", "255.255.255.0"}}},  // the box trims its text
      {{{"B277b7", "1"}, {"B244", ""}}, {{"spoken_ip", "no"}, {"volume", ""}}},
      {{{"S800", "rtp://0.0.0.0:4444"}},
       {{"stream_type", "unicast"}, {"stream_address", "0.0.0.0"}}},
      {{{"S800", "brtp://10.0.0.7:4444"}},
       {{"stream_type", "request"}, {"stream_address", "10.0.0.7"}}},
      {{{"S800", "http://10.0.0.7:80"}}, {{"stream_type", ""}, {"stream_address", "10.0.0.7"}}},
      {{{"S800", ""}}, {{"stream_type", "unicast"}, {"stream_address", "0.0.0.0"}}},
      {{{"S800", "junk"}}, {{"stream_type", "request"}, {"stream_address", ""}}},
  };
  for (const TCase& c : cases) {
    // Starts from the plain unit's fields and replaces values by name, so a change in a field not
    // listed for the case fails too.
    TFields expected = Record(OkParams());
    for (const TSettingsField& change : c.expected) {
      for (TSettingsField& field : expected)
        if (field.name == change.name) field.value = change.value;
    }
    SCOPED_TRACE(c.expected.front().name + "=" + c.expected.front().value);
    EXPECT_EQ(Record(OkParams(c.changes)), expected);
  }
}

TEST(SettingsRecord, CkUnitAndUnknownKind) {
  // B3 supplies the last address byte, so 20 gives 192.168.1.20. B505 at 24 is expected as
  // bandwidth 192, eight times the raw value.
  const ParamList ck = OkParams({{"KVLTYPE", "KVLCK"},
                                 {"B3", "20"},
                                 {"B527", "7"},
                                 {"B528", "6"},
                                 {"S1042", "239.0.0.5"},
                                 {"B505", "24"}});
  EXPECT_EQ(Record(ck), (TFields{{"kind", "ck"},
                                 {"ip", "192.168.1.20"},
                                 {"mask", "255.255.255.0"},
                                 {"gateway", "192.168.1.1"},
                                 {"stream_address", "239.0.0.5"},
                                 {"connection", "multicast+request"},
                                 {"bandwidth", "192"}}));
  // With B527 at 7, a B528 of 6 read as multicast+request above, and 3 reads as request. Indexes 4
  // and 5 rely on the CK field order checked above.
  const ParamList request = OkParams({{"KVLTYPE", "KVLCK"}, {"B527", "7"}, {"B528", "3"}});
  EXPECT_EQ(Record(request)[4], (TSettingsField{"stream_address", ""}));
  EXPECT_EQ(Record(request)[5], (TSettingsField{"connection", "request"}));

  // A unit of unknown kind has its kind alone, whatever its values.
  EXPECT_EQ(Record(OkParams({{"KVLTYPE", "KVLUNK"}, {"B505", "abc"}})),
            (TFields{{"kind", "unknown"}}));
}

TEST(SettingsRecord, ValuesTheMappingRejectsAreErrors) {
  // Neither change touches KVLTYPE, so a bad B505 fails an OK unit too, although bandwidth is a CK
  // field. The unit of unknown kind above takes the same "abc" without an error.
  for (const auto& [changes, message] :
       std::vector<std::pair<std::map<std::string, std::string>, std::string>>{
           {{{"B0", "300"}}, kSplitBytesErrorText},
           {{{"B505", "abc"}}, "\"abc\" is an invalid integer"},
       }) {
    SCOPED_TRACE(message);
    TSettingsRecord record;
    // A value set beforehand shows that a failed conversion leaves the caller's record as it was.
    record.Set(kFieldKind, "stale");
    std::string error;
    EXPECT_FALSE(RecordFromDeviceParams(OkParams(changes), record, error));
    EXPECT_EQ(error, message);
    EXPECT_EQ(record.Value(kFieldKind), "stale");
  }
}

TEST(SettingsRecord, ControlsFromTheRecordPostWhatTheControlsPost) {
  TControlValues ok;
  ok.sonicIp = true;
  ok.ipAddressStatic = true;
  ok.newIpAddress = "10.0.0.5";
  ok.newMask = "255.0.0.0";
  ok.newGateway = "10.0.0.1";
  ok.volume = "30";
  ok.streamType = 2;
  ok.streamIpAddress = "10.0.0.9";
  TControlValues ck;
  ck.newIpAddressCK = "192.168.1.20";
  ck.newMaskCK = "255.255.255.0";
  ck.streamConnTypeCK = 1;
  ck.streamIpAddressCK = "192.168.1.30";
  ck.streamBitrateCK = 6;
  TControlValues none = ck;
  none.streamConnTypeCK = -1;
  none.streamBitrateCK = -1;
  for (const auto& [kind, controls] :
       std::vector<std::pair<TKvlType, TControlValues>>{{kvlOK, ok}, {kvlCK, ck}, {kvlCK, none}}) {
    ParamList direct, throughRecord;
    BuildApplyParams(kind, controls, "pw", direct);
    // The controls go into a record and back before the parameters are built, and the result must
    // match the direct way line for line. The third pair takes -1 in both CK choices through the
    // same trip.
    BuildApplyParams(kind, ControlsFromRecord(kind, RecordFromControls(kind, controls)), "pw",
                     throughRecord);
    EXPECT_GT(direct.Count(), 0);
    // Running to the longer count makes a missing or an extra line fail, and the two ASSERTs stop
    // before LineAt reads past the shorter list.
    for (int i = 0; i < std::max(direct.Count(), throughRecord.Count()); ++i) {
      ASSERT_LT(i, direct.Count());
      ASSERT_LT(i, throughRecord.Count());
      EXPECT_EQ(throughRecord.LineAt(i), direct.LineAt(i));
    }
  }
}

TEST(SettingsRecord, FieldsByKind) {
  const auto names = [](TKvlType kind) {
    std::vector<std::string> list;
    for (std::string_view name : SettingsFieldNamesOf(kind)) list.emplace_back(name);
    return list;
  };
  EXPECT_EQ(names(kvlUnknown), std::vector<std::string>{"kind"});
  EXPECT_EQ(names(kvlCK), (std::vector<std::string>{"kind", "ip", "mask", "gateway",
                                                    "stream_address", "connection", "bandwidth"}));
  EXPECT_TRUE(FieldBelongsToKind("volume", kvlOK));
  EXPECT_FALSE(FieldBelongsToKind("volume", kvlCK));
  EXPECT_FALSE(FieldBelongsToKind("password", kvlOK));

  // Fields come out in table order whatever the order of the Set calls, and a second Set of volume
  // replaces 1 with 2 instead of adding a field.
  TSettingsRecord record;
  record.Set("volume", "1");
  record.Set("kind", "ok");
  record.Set("network", "dhcp");
  record.Set("volume", "2");
  EXPECT_EQ(record.Fields(), (TFields{{"kind", "ok"}, {"network", "dhcp"}, {"volume", "2"}}));
}

}  // namespace
}  // namespace kvl
