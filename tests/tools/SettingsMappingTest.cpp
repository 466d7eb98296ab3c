/*
 * Pins down both directions of the mapping between a device's named parameters and the values of
 * the settings form. ShowDeviceSettings reads a ParamList and fills a view; BuildApplyParams turns
 * control values back into "name=value" lines, with a different set for each device kind. Show
 * runs the first with a view that writes into a TControlValues, and TRecordingView adds a log of
 * calls for the tests on order and errors. Line order is part of the result and many checks use
 * fixed indexes, so an inserted or dropped line shifts them.
 */
#include "settings/SettingsMapping.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "address/Ipv4Address.h"

namespace kvl {
namespace {

// Names go in sorted and each once, because the source is a map. The order is therefore not the
// one written in a test, which is enough where values are looked up by name.
ParamList ParamsOf(const std::map<std::string, std::string>& values) {
  ParamList params;
  for (const auto& [name, value] : values) params.SetValue(name, value);
  return params;
}

// Copies the lines out in list order, so that one comparison covers names, values and order.
std::vector<std::string> Lines(const ParamList& params) {
  std::vector<std::string> lines;
  for (int i = 0; i < params.Count(); ++i) lines.push_back(params.LineAt(i));
  return lines;
}

// Records every call, to check the order of the steps and where an error stops them.
class TRecordingView : public TControlValuesView {
 public:
  // The base is constructed before values, so its constructor may only bind the reference, not
  // read or write through it.
  TRecordingView() : TControlValuesView(values) {}
  TControlValues values;
  std::vector<std::string> calls;

  // Each setter logs first and passes the value on afterwards, so the entry exists even if the
  // base call throws. View calls not overridden here, such as the one behind sonicIp, still take
  // effect but leave no entry.
  void SetNewIpAddress(const std::string& t) override {
    Log("ip", t);
    TControlValuesView::SetNewIpAddress(t);
  }
  void SetNewMask(const std::string& t) override {
    Log("mask", t);
    TControlValuesView::SetNewMask(t);
  }
  void SetNewGateway(const std::string& t) override {
    Log("gw", t);
    TControlValuesView::SetNewGateway(t);
  }
  void SetIpAddressStatic(bool s) override {
    Log("static", s ? "1" : "0");
    TControlValuesView::SetIpAddressStatic(s);
  }
  void SetNewIpAddressCK(const std::string& t) override {
    Log("ipCK", t);
    TControlValuesView::SetNewIpAddressCK(t);
  }
  void SetNewMaskCK(const std::string& t) override {
    Log("maskCK", t);
    TControlValuesView::SetNewMaskCK(t);
  }
  void SetNewGatewayCK(const std::string& t) override {
    Log("gwCK", t);
    TControlValuesView::SetNewGatewayCK(t);
  }
  // Logged only: unlike the setters, this does not go on to the base. The empty value still yields
  // an equals sign, "connTypeChanged=".
  void StreamConnTypeCKChanged() override { Log("connTypeChanged", ""); }
  void SetStreamBitrateCK(int i) override {
    Log("bitrate", std::to_string(i));
    TControlValuesView::SetStreamBitrateCK(i);
  }
  void SetVolume(const std::string& t) override {
    Log("volume", t);
    TControlValuesView::SetVolume(t);
  }
  void StreamTypeChanged() override { Log("streamTypeChanged", ""); }

 private:
  void Log(const char* what, const std::string& value) {
    calls.push_back(std::string(what) + "=" + value);
  }
};

// The view writes into start, a copy that is then returned, so a test can plant old values and see
// whether they were replaced or kept. params is not const because showing can rewrite the list: an
// empty S800 takes the value of S700.
TControlValues Show(ParamList& params, TControlValues start = {}) {
  TControlValuesView view(start);
  ShowDeviceSettings(params, view);
  return start;
}

// The check mark is the inverse of the parameter, and the text is compared rather than the number:
// "00" leaves the box unchecked, as an empty value does.
TEST(ShowDeviceSettings, SpokenAddressOnlyForZero) {
  for (const auto& [value, checked] : std::vector<std::pair<std::string, bool>>{
           {"0", true}, {"1", false}, {"", false}, {"00", false}}) {
    ParamList params = ParamsOf({{"B277b7", value}});
    EXPECT_EQ(Show(params).sonicIp, checked) << value;
  }
}

TEST(ShowDeviceSettings, StaticAndAutomaticAddress) {
  ParamList fixed = ParamsOf({{"B0", "192"},
                              {"B1", "168"},
                              {"B2", "1"},
                              {"B3", "10"},
                              {"N8B0", "255"},
                              {"N8B1", "255"},
                              {"N8B2", "255"},
                              {"N8B3", "0"},
                              {"B4", "0"},
                              {"B5", "0"},
                              {"B6", "0"},
                              {"B7", "0"}});
  TControlValues v = Show(fixed);
  EXPECT_TRUE(v.ipAddressStatic);
  EXPECT_EQ(v.newIpAddress, "192.168.1.10");
  EXPECT_EQ(v.newMask, "255.255.255.0");
  EXPECT_EQ(v.newGateway, "");
  EXPECT_EQ(v.newIpAddressCK, "192.168.1.10");
  EXPECT_EQ(v.newGatewayCK, "");

  // One byte other than zero is enough for the whole gateway to be shown.
  fixed.SetValue("B7", "1");
  v = Show(fixed);
  EXPECT_EQ(v.newGateway, "0.0.0.1");
  EXPECT_EQ(v.newGatewayCK, "0.0.0.1");

  ParamList automatic = ParamsOf({{"B0", "0"},
                                  {"B1", "0"},
                                  {"B2", "0"},
                                  {"B3", "0"},
                                  {"N8B0", "255"},
                                  {"N8B1", "255"},
                                  {"N8B2", "0"},
                                  {"N8B3", "0"},
                                  {"B4", "10"},
                                  {"B5", "0"},
                                  {"B6", "0"},
                                  {"B7", "1"}});
  // The planted address proves that automatic mode clears the box instead of leaving it alone.
  TControlValues previous;
  previous.newIpAddress = "1.1.1.1";
  v = Show(automatic, previous);
  EXPECT_FALSE(v.ipAddressStatic);
  // Joined with bars, so that one comparison proves all three boxes empty.
  EXPECT_EQ(v.newIpAddress + "|" + v.newMask + "|" + v.newGateway, "||");
  EXPECT_EQ(v.newIpAddressCK, "0.0.0.0");
  EXPECT_EQ(v.newMaskCK, "255.255.0.0");
  EXPECT_EQ(v.newGatewayCK, "10.0.0.1");

  // Without parameters each byte is empty text, and joining four of them leaves three dots. This
  // counts as an automatic address, and the gateway comes out empty rather than as dots.
  ParamList empty;
  v = Show(empty);
  EXPECT_FALSE(v.ipAddressStatic);
  EXPECT_EQ(v.newIpAddressCK, "...");
  EXPECT_EQ(v.newMaskCK, "...");
  EXPECT_EQ(v.newGatewayCK, "");
}

TEST(ShowDeviceSettings, CkConnectionType) {
  struct TCase {
    std::map<std::string, std::string> values;
    int index;
    const char* address;
  };
  const TCase cases[] = {
      {{{"B527", "6"}, {"S944", "239.0.0.5"}}, 2, "239.0.0.5"},
      {{{"B527", "6"}, {"S944", "224.0.0.5"}}, 1, "224.0.0.5"},
      {{{"B527", "6"}, {"S944", ""}}, 1, ""},
      {{{"B527", "6"}, {"S944", "abc"}, {"B528", "6"}, {"S1042", "239.0.0.9"}}, 1, "abc"},
      {{{"B527", "7"}, {"B528", "6"}, {"S1042", "10.0.0.7"}}, 1, "10.0.0.7"},
      {{{"B527", "7"}, {"B528", "6"}, {"S1042", "239.1.1.1"}}, 2, "239.1.1.1"},
      {{{"B527", "7"}, {"B528", "3"}, {"S1042", "10.0.0.7"}}, 0, ""},
      {{}, 0, ""},
  };
  for (const TCase& c : cases) {
    ParamList params = ParamsOf(c.values);
    TControlValues previous;
    // Both leftovers must be replaced even when the list has no parameters at all.
    previous.streamConnTypeCK = 2;
    previous.streamIpAddressCK = "stale";
    const TControlValues v = Show(params, previous);
    EXPECT_EQ(v.streamConnTypeCK, c.index) << c.address;
    EXPECT_EQ(v.streamIpAddressCK, c.address);
  }
}

// The code is read as a number, so "032" counts as 32 and "+40" as 40. The codes 8, 12, 16, 20,
// 24, 32 and 40 map to the indexes 0 to 6. An empty code or another number, such as 0, 100 or -8,
// falls back to 4, the index of 24. Text that is no integer raises an error instead, as
// ErrorsStopWhereTheyArise shows.
TEST(ShowDeviceSettings, BandwidthCodes) {
  const std::pair<const char*, int> cases[] = {
      {"", 4},   {"8", 0},   {"12", 1}, {"16", 2},  {"20", 3},  {"24", 4}, {"32", 5},
      {"40", 6}, {"100", 4}, {"-8", 4}, {"032", 5}, {"+40", 6}, {"0", 4},
  };
  for (const auto& [code, index] : cases) {
    ParamList params = ParamsOf({{"B505", code}});
    TControlValues previous;
    // Starts at 1 so that the fallback to 4 has to be set and cannot be a value left over.
    previous.streamBitrateCK = 1;
    EXPECT_EQ(Show(params, previous).streamBitrateCK, index) << code;
  }
}

TEST(ShowDeviceSettings, StreamTypeAndFallback) {
  struct TCase {
    const char* s800;
    const char* s700;
    int index;
    const char* address;
    const char* storedS800;
  };
  const TCase cases[] = {
      {"", "rtp://0.0.0.0:5555", 0, "0.0.0.0", "rtp://0.0.0.0:5555"},
      {"", "", 2, "", ""},
      {"rtp://239.1.2.3:4444", "x", 1, "239.1.2.3", "rtp://239.1.2.3:4444"},
      {"brtp://192.168.1.20:4444", "", 2, "192.168.1.20", "brtp://192.168.1.20:4444"},
      {"rtp://192.168.1.20:4444", "", 2, "", "rtp://192.168.1.20:4444"},
      {"http://192.168.1.20:80", "", -1, "192.168.1.20", "http://192.168.1.20:80"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.s800);
    ParamList params = ParamsOf({{"S700", c.s700}, {"S800", c.s800}});
    // The fallback has to replace the value of the existing S800 entry; a second line would raise
    // the count.
    const int before = params.Count();
    const TControlValues v = Show(params);
    EXPECT_EQ(v.streamType, c.index);
    EXPECT_EQ(v.streamIpAddress, c.address);
    EXPECT_EQ(params.GetValue("S800"), c.storedS800);
    EXPECT_EQ(params.Count(), before);
  }
  // A web stream keeps whatever stream type was shown before.
  ParamList http = ParamsOf({{"S800", "http://10.0.0.1:80"}});
  TControlValues previous;
  previous.streamType = 0;
  EXPECT_EQ(Show(http, previous).streamType, 0);
}

// The volume is neither parsed nor limited on the way in, so "abc" and "1000" reach the box
// unchanged.
TEST(ShowDeviceSettings, VolumeShownAsRead) {
  for (const char* volume : {"75", "", "abc", "1000"}) {
    ParamList params = ParamsOf({{"B244", volume}});
    EXPECT_EQ(Show(params).volume, volume);
  }
}

// The order is plain network boxes, static flag, CK boxes, connection type, bitrate, volume,
// stream type. An error ends the run at its step, so moving a step changes what the form shows
// after a failure.
TEST(ShowDeviceSettings, StepOrder) {
  ParamList params = ParamsOf({{"B0", "192"},
                               {"B1", "168"},
                               {"B2", "1"},
                               {"B3", "10"},
                               {"N8B0", "255"},
                               {"N8B1", "255"},
                               {"N8B2", "255"},
                               {"N8B3", "0"},
                               {"B4", "192"},
                               {"B5", "168"},
                               {"B6", "1"},
                               {"B7", "1"},
                               {"B505", "32"},
                               {"B244", "50"}});
  TRecordingView view;
  ShowDeviceSettings(params, view);
  // The bitrate entry holds the list index 5, not the code 32 it came from.
  const std::vector<std::string> expected = {
      "ip=192.168.1.10",  "mask=255.255.255.0", "gw=192.168.1.1",
      "static=1",         "ipCK=192.168.1.10",  "maskCK=255.255.255.0",
      "gwCK=192.168.1.1", "connTypeChanged=",   "bitrate=5",
      "volume=50",        "streamTypeChanged="};
  EXPECT_EQ(view.calls, expected);
}

// An error leaves the earlier calls in place and prevents the later ones. With B7 at 1000, address
// and mask are already shown when the plain gateway fails. Without address bytes that gateway is
// not parsed, so the same B7 fails only at the CK gateway.
TEST(ShowDeviceSettings, ErrorsStopWhereTheyArise) {
  struct TCase {
    std::map<std::string, std::string> values;
    const char* error;
    std::vector<std::string> calls;
  };
  const TCase cases[] = {
      {{{"B0", "300"}, {"B1", "168"}, {"B2", "1"}, {"B3", "10"}},
       "SplitBytes: Неправильный IP-адрес!",
       {}},
      {{{"B0", "10"},
        {"B1", "0"},
        {"B2", "0"},
        {"B3", "1"},
        {"B4", "1"},
        {"B5", "1"},
        {"B6", "1"},
        {"B7", "1000"}},
       "SplitBytes: Неправильный IP-адрес!",
       {"ip=10.0.0.1", "mask=..."}},
      {{{"B4", "1"}, {"B5", "1"}, {"B6", "1"}, {"B7", "1000"}},
       "SplitBytes: Неправильный IP-адрес!",
       {"ip=", "mask=", "gw=", "static=0", "ipCK=...", "maskCK=..."}},
      {{{"B527", "6"}, {"S944", "239.0.0.256"}},
       "SplitBytes: Неправильный IP-адрес!",
       {"ip=", "mask=", "gw=", "static=0", "ipCK=...", "maskCK=...", "gwCK="}},
      {{{"B505", "abc"}, {"B244", "60"}},
       "\"abc\" is an invalid integer",
       {"ip=", "mask=", "gw=", "static=0", "ipCK=...", "maskCK=...", "gwCK=", "connTypeChanged="}},
      {{{"B505", "99999999999"}},
       "\"99999999999\" is an invalid integer",
       {"ip=", "mask=", "gw=", "static=0", "ipCK=...", "maskCK=...", "gwCK=", "connTypeChanged="}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.error);
    ParamList params = ParamsOf(c.values);
    TRecordingView view;
    try {
      ShowDeviceSettings(params, view);
      // Records the failure and carries on, so the calls below are still compared.
      ADD_FAILURE() << "no error raised";
    } catch (const std::exception& e) {
      // Compares the characters; EXPECT_EQ on two character pointers would compare addresses.
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_EQ(view.calls, c.calls);
  }
}

// A starting point from which tests change single fields. The address is automatic, so the network
// boxes can stay unset, and the CK boxes keep their defaults.
TControlValues OkControls() {
  TControlValues c;
  c.sonicIp = true;
  c.ipAddressStatic = false;
  c.volume = "75";
  c.streamType = 1;
  c.streamIpAddress = "239.1.2.3";
  return c;
}

// An automatic address is written as twelve zero lines, not left out. The ticked box becomes
// B277b7=0, which ShowDeviceSettings reads back as ticked. The password goes in twice, as the
// second line and as the last.
TEST(BuildApplyParams, OkDeviceWithAutomaticAddress) {
  ParamList out;
  // This line must be gone afterwards: the list is rebuilt, not appended to. The tests that reuse
  // one list for several calls depend on that.
  out.Add("stale=1");
  BuildApplyParams(kvlOK, OkControls(), "pw", out);
  const std::vector<std::string> expected = {"L=uiradvanced.html",
                                             "a=pw",
                                             "B277b7=0",
                                             "B0=0",
                                             "B1=0",
                                             "B2=0",
                                             "B3=0",
                                             "N8B0=0",
                                             "N8B1=0",
                                             "N8B2=0",
                                             "N8B3=0",
                                             "B4=0",
                                             "B5=0",
                                             "B6=0",
                                             "B7=0",
                                             "B244=75",
                                             "S700=rtp://0.0.0.0:5555",
                                             "S800=rtp://239.1.2.3:4444",
                                             "S900=",
                                             "W283=65480",
                                             "P1=pw"};
  EXPECT_EQ(Lines(out), expected);
}

TEST(BuildApplyParams, OkDeviceStaticAddressAndStreamTypes) {
  TControlValues c = OkControls();
  c.sonicIp = false;
  c.ipAddressStatic = true;
  // Leading zeros are dropped and the parts are read as decimal, so 010 becomes 10 and not the
  // octal 8.
  c.newIpAddress = "010.001.002.003";
  c.newMask = "255.255.255.0";
  // An empty gateway is no error; it becomes four zeros in B4 to B7.
  c.newGateway = "";
  c.volume = "abc";
  ParamList out;
  BuildApplyParams(kvlOK, c, "pw", out);
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[2], "B277b7=1");
  // Indexes 3 to 14, after the three opening lines: four bytes each of address, mask and gateway.
  const std::vector<std::string> network(lines.begin() + 3, lines.begin() + 15);
  EXPECT_EQ(network,
            (std::vector<std::string>{"B0=10", "B1=1", "B2=2", "B3=3", "N8B0=255", "N8B1=255",
                                      "N8B2=255", "N8B3=0", "B4=0", "B5=0", "B6=0", "B7=0"}));
  EXPECT_EQ(lines[15], "B244=abc");

  // Type 0 ignores the address box and writes 0.0.0.0. Types 1 and 2 both use the box and differ
  // only in the scheme, rtp or brtp.
  const std::pair<int, const char*> streams[] = {{0, "S800=rtp://0.0.0.0:4444"},
                                                 {1, "S800=rtp://10.0.0.1:4444"},
                                                 {2, "S800=brtp://10.0.0.1:4444"}};
  for (const auto& [index, line] : streams) {
    c.streamType = index;
    c.streamIpAddress = "10.0.0.1";
    BuildApplyParams(kvlOK, c, "pw", out);
    EXPECT_EQ(out.LineAt(17), line);
  }
  c.streamType = 2;
  // An empty address is not refused: the scheme and port are written with nothing between them.
  c.streamIpAddress = "";
  BuildApplyParams(kvlOK, c, "pw", out);
  EXPECT_EQ(out.LineAt(17), "S800=brtp://:4444");
  // With no type selected the S800 line is left out, so 21 lines become 20 and S900 moves up to
  // index 17.
  c.streamType = -1;
  BuildApplyParams(kvlOK, c, "pw", out);
  EXPECT_EQ(out.Count(), 20);
  EXPECT_EQ(out.LineAt(17), "S900=");
}

// A CK list has no "a" line and carries the password in four lines at the end. sonicIp is true,
// yet B277b7 is 1, where the OK device gets 0 for the same setting.
TEST(BuildApplyParams, CkDevice) {
  TControlValues c;
  c.sonicIp = true;
  c.newIpAddressCK = "192.168.1.20";
  c.newMaskCK = "255.255.255.0";
  c.newGatewayCK = "192.168.1.1";
  // Index 0 leaves the address box unused: S1042 stays empty and W513 is 0, although the box holds
  // 239.0.0.5.
  c.streamConnTypeCK = 0;
  c.streamIpAddressCK = "239.0.0.5";
  // An index, not a code: 4 is written as B505=24, the inverse of the table in BandwidthCodes.
  c.streamBitrateCK = 4;
  ParamList out;
  BuildApplyParams(kvlCK, c, "pw", out);
  const std::vector<std::string> expected = {"L=uiradvanced.html",
                                             "B277b7=1",
                                             "B0=192",
                                             "B1=168",
                                             "B2=1",
                                             "B3=20",
                                             "N8B0=255",
                                             "N8B1=255",
                                             "N8B2=255",
                                             "N8B3=0",
                                             "B4=192",
                                             "B5=168",
                                             "B6=1",
                                             "B7=1",
                                             "B527=7",
                                             "S944=0.0.0.0",
                                             "W511=4444",
                                             "B528=3",
                                             "S1042=",
                                             "W513=0",
                                             "B486=1",
                                             "B504=2",
                                             "B505=24",
                                             "W283=65480",
                                             "S122=pw",
                                             "S130=pw",
                                             "S138=pw",
                                             "S146=pw"};
  EXPECT_EQ(Lines(out), expected);

  // Indexes 1 and 2 write the same lines, so the choice itself is not stored. By the rule in
  // CkConnectionType an address starting with 239 reads back as index 2, even if 1 was selected.
  for (int index : {1, 2}) {
    c.streamConnTypeCK = index;
    BuildApplyParams(kvlCK, c, "pw", out);
    EXPECT_EQ(out.LineAt(17), "B528=6");
    EXPECT_EQ(out.LineAt(18), "S1042=239.0.0.5");
    EXPECT_EQ(out.LineAt(19), "W513=4444");
  }

  // Without a connection type the three lines B528, S1042 and W513 drop out, and without a bitrate
  // B505 does: 28 - 3 - 1 = 24. B486 thereby moves from index 20 to 17 and W283 from 23 to 19. The
  // empty address box turns into zeros.
  c.streamConnTypeCK = -1;
  c.streamBitrateCK = -1;
  c.newIpAddressCK = "";
  BuildApplyParams(kvlCK, c, "pw", out);
  EXPECT_EQ(out.Count(), 24);
  EXPECT_EQ(out.LineAt(2), "B0=0");
  EXPECT_EQ(out.LineAt(17), "B486=1");
  EXPECT_EQ(out.LineAt(19), "W283=65480");
}

// An unknown kind gets two opening lines, twelve network lines and W283, without volume, stream or
// password lines. The automatic setting in OkControls has no effect here, because the bytes come
// from the CK boxes; the unset CK gateway becomes four zeros.
TEST(BuildApplyParams, UnknownKindUsesTheCkBoxes) {
  TControlValues c = OkControls();
  c.newIpAddressCK = "10.0.0.2";
  c.newMaskCK = "255.0.0.0";
  ParamList out;
  BuildApplyParams(kvlUnknown, c, "pw", out);
  const std::vector<std::string> expected = {"L=uiradvanced.html",
                                             "B277b7=1",
                                             "B0=10",
                                             "B1=0",
                                             "B2=0",
                                             "B3=2",
                                             "N8B0=255",
                                             "N8B1=0",
                                             "N8B2=0",
                                             "N8B3=0",
                                             "B4=0",
                                             "B5=0",
                                             "B6=0",
                                             "B7=0",
                                             "W283=65480"};
  EXPECT_EQ(Lines(out), expected);
}

// Boxes are parsed one after another while the list fills, so the exception leaves a partial list:
// three opening lines, four of address and four of mask make 11. A caller that catches the error
// must not take that list for a complete one.
TEST(BuildApplyParams, MalformedBoxStopsTheList) {
  TControlValues c = OkControls();
  c.ipAddressStatic = true;
  c.newIpAddress = "192.168.1.10";
  c.newMask = "255.255.255.0";
  c.newGateway = "192.168.1.300";
  ParamList out;
  EXPECT_THROW(BuildApplyParams(kvlOK, c, "pw", out), TIpAddressError);
  EXPECT_EQ(out.Count(), 11) << "the lines before the gateway stay";
  EXPECT_EQ(out.LineAt(10), "N8B3=0");
}

}  // namespace
}  // namespace kvl
