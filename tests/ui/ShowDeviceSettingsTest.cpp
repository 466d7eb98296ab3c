// How the values read from a device appear in the controls of both panels.

#include "WindowFixture.h"

namespace kvl::test {
namespace {

// One window and one device serve a whole table of pages: each Show reconnects and puts the next
// page into controls that still hold the previous row. The order of rows therefore matters,
// because a control that was not updated would show the value of the row before.
class TShowDeviceSettingsTest : public TWindowTest {
 protected:
  // Connects afresh to the device, which serves `page`; no box may appear.
  void Show(const TSettingsPage& page, TKvlType kind = kvlOK) {
    // The same button connects and disconnects, so a click while connected would end the
    // connection instead of reading the new page.
    if (Form().IsConnected()) {
      ASSERT_EQ(Click("ConDisconButton"), QStringList());
    }
    ASSERT_EQ(Connect(page, kind), QStringList());
    ASSERT_TRUE(Form().IsConnected());
  }

  QString Text(const char* edit) const { return Edit(edit).text(); }
  int Index(const char* combo) const { return Combo(combo).currentIndex(); }
};

// The stored text must be exactly "0" to tick the box; "1", "" and "00" leave it clear. Each of
// these comes straight after a "0", so the box has to be cleared actively and cannot pass by
// having been clear before.
TEST_F(TShowDeviceSettingsTest, ChecksSpokenAddressOnlyForZero) {
  StartDevice("127.0.6.60");
  const std::vector<std::pair<std::string, bool>> cases = {
      {"0", true}, {"1", false}, {"0", true}, {"", false}, {"0", true}, {"00", false}};
  for (const auto& [value, checked] : cases) {
    SCOPED_TRACE("B277b7=" + value);
    Show(TSettingsPage::Ok().Set("B277b7", value));
    EXPECT_EQ(Get<QCheckBox>("SonicIPCheckBox").isChecked(), checked);
  }
}

TEST_F(TShowDeviceSettingsTest, ShowsStaticOrAutomaticNetworkSettings) {
  StartDevice("127.0.6.61");
  struct TCase {
    const char* what;
    std::string address, mask, gateway;
    bool isStatic;
    QString ip, ipMask, gw, ckIp, ckMask, ckGw;
  };
  const std::vector<TCase> cases = {
      {"static with a gateway", "192.168.1.10", "255.255.255.0", "192.168.1.1", true,
       "192.168.1.10", "255.255.255.0", "192.168.1.1", "192.168.1.10", "255.255.255.0",
       "192.168.1.1"},
      {"static without a gateway", "192.168.1.10", "255.255.255.0", "0.0.0.0", true, "192.168.1.10",
       "255.255.255.0", "", "192.168.1.10", "255.255.255.0", ""},
      {"automatic", "0.0.0.0", "255.255.255.0", "192.168.1.1", false, "", "", "", "0.0.0.0",
       "255.255.255.0", "192.168.1.1"},
      {"all empty", "...", "...", "...", false, "", "", "", "...", "...", ""},
      {"static with leading zeros", "010.000.001.002", "255.255.0.0", "010.0.0.1", true,
       "010.000.001.002", "255.255.0.0", "010.0.0.1", "010.000.001.002", "255.255.0.0",
       "010.0.0.1"},
  };
  for (const TCase& entry : cases) {
    SCOPED_TRACE(entry.what);
    Show(TSettingsPage::Ok()
             .SetDotted("B0", entry.address)
             .SetDotted("N8B0", entry.mask)
             .SetDotted("B4", entry.gateway));
    EXPECT_EQ(Form().IsIpAddressStatic(), entry.isStatic);
    EXPECT_EQ(Get<QRadioButton>("IpAddressStaticRadio").isChecked(), entry.isStatic);
    EXPECT_EQ(Get<QRadioButton>("IpAddressDhcpRadio").isChecked(), !entry.isStatic);
    EXPECT_EQ(Group("IpAddressGBox").isEnabled(), entry.isStatic);
    EXPECT_EQ(Text("NewIPAddressEdit"), entry.ip);
    EXPECT_EQ(Text("NewMaskEdit"), entry.ipMask);
    EXPECT_EQ(Text("NewGWEdit"), entry.gw);
    EXPECT_EQ(Text("NewIPAddressCKEdit"), entry.ckIp);
    EXPECT_EQ(Text("NewMaskCKEdit"), entry.ckMask);
    EXPECT_EQ(Text("NewGWCKEdit"), entry.ckGw);
    // The colour is checked for static rows alone. The row without a gateway is among them, so a
    // blank gateway must count as valid too.
    if (entry.isStatic) {
      EXPECT_EQ(EditColor(Edit("NewIPAddressEdit")), kValidColor);
      EXPECT_EQ(EditColor(Edit("NewMaskEdit")), kValidColor);
      EXPECT_EQ(EditColor(Edit("NewGWEdit")), kValidColor);
    }
  }
}

TEST_F(TShowDeviceSettingsTest, DerivesTheCkConnectionType) {
  StartDevice("127.0.6.62");
  struct TCase {
    std::string b527, s944, b528, s1042;
    int index;
    QString address;
  };
  // The third row fixes the priority: B527 is "6" with an empty S944, so the result is index 1 and
  // no address, although B528 and S1042 would have given index 2.
  const std::vector<TCase> cases = {
      {"6", "239.0.0.5", "3", "", 2, "239.0.0.5"},
      {"6", "224.0.0.5", "3", "", 1, "224.0.0.5"},
      {"6", "", "6", "239.0.0.9", 1, ""},
      {"6", "1.2.3", "3", "", 1, "1.2.3"},
      {"7", "239.0.0.5", "6", "10.0.0.7", 1, "10.0.0.7"},
      {"7", "0.0.0.0", "6", "239.1.1.1", 2, "239.1.1.1"},
      {"7", "239.0.0.5", "3", "10.0.0.7", 0, ""},
      {"", "239.0.0.5", "", "10.0.0.7", 0, ""},
  };
  for (const TCase& entry : cases) {
    SCOPED_TRACE("B527=" + entry.b527 + " S944=" + entry.s944 + " B528=" + entry.b528 +
                 " S1042=" + entry.s1042);
    Show(TSettingsPage::Ck()
             .Set("B527", entry.b527)
             .Set("S944", entry.s944)
             .Set("B528", entry.b528)
             .Set("S1042", entry.s1042),
         kvlCK);
    EXPECT_EQ(Index("StreamConnTypeCKEdit"), entry.index);
    EXPECT_EQ(Text("StreamIPAddrCKEdit"), entry.address);
    // Index 0 has no address to enter, so the box and its label are enabled from index 1 upwards.
    EXPECT_EQ(Edit("StreamIPAddrCKEdit").isEnabled(), entry.index > 0);
    EXPECT_EQ(Label("StreamAddressCKLabel").isEnabled(), entry.index > 0);
  }
}

// The codes 8, 12, 16, 20, 24, 32 and 40 map to the indexes 0 to 6. The other codes tried, "",
// "100" and "0", fall back to 4, the index of 24. "008" gives 0, so the code is compared as a
// number and not as text.
TEST_F(TShowDeviceSettingsTest, MapsTheBandwidthCode) {
  StartDevice("127.0.6.63");
  // Each fallback row follows a row with another index ("" after 6, "100" after 0, "0" after 5),
  // so the fallback has to select 4 and may not just leave the list alone.
  const std::vector<std::pair<std::string, int>> cases = {
      {"40", 6}, {"", 4},   {"8", 0}, {"100", 4}, {"12", 1}, {"16", 2},
      {"20", 3}, {"32", 5}, {"0", 4}, {"24", 4},  {"008", 0}};
  for (const auto& [code, index] : cases) {
    SCOPED_TRACE("B505=" + code);
    Show(TSettingsPage::Ck().Set("B505", code), kvlCK);
    EXPECT_EQ(Index("StreamBitrateCKEdit"), index);
  }
}

// The volume is neither parsed nor limited on display: "abc" and "1000" appear unchanged and raise
// no box. Disconnecting must not clear or rewrite the two boxes either.
TEST_F(TShowDeviceSettingsTest, ShowsTheVolumeTextExactlyAsRead) {
  StartDevice("127.0.6.64");
  for (const std::string volume : {"", "abc", "1000", "35", "7"}) {
    SCOPED_TRACE("B244=" + volume);
    Show(TSettingsPage::Ok().Set("B244", volume));
    EXPECT_EQ(Volume().text(), QString::fromStdString(volume));
    EXPECT_EQ(Text("VolumeOverEdit"), QString::fromStdString(volume));
    ASSERT_EQ(Click("ConDisconButton"), QStringList());
    EXPECT_EQ(Text("VolumeOverEdit"), QString::fromStdString(volume));
    EXPECT_EQ(Volume().text(), QString::fromStdString(volume));
  }
}

TEST_F(TShowDeviceSettingsTest, DerivesTheOkStreamTypeAndFallsBackToS700) {
  StartDevice("127.0.6.65");
  struct TCase {
    std::string s700, s800;
    int index;
    QString address;
    std::string s800After;
  };
  const std::vector<TCase> cases = {
      {"rtp://0.0.0.0:5555", "", 0, "0.0.0.0", "rtp://0.0.0.0:5555"},
      {"rtp://0.0.0.0:5555", "rtp://239.1.2.3:4444", 1, "239.1.2.3", "rtp://239.1.2.3:4444"},
      {"", "brtp://192.168.1.20:4444", 2, "192.168.1.20", "brtp://192.168.1.20:4444"},
      {"", "rtp://192.168.1.20:4444", 2, "", "rtp://192.168.1.20:4444"},
      {"rtp://0.0.0.0:5555", "rtp://0.0.0.0:4444", 0, "0.0.0.0", "rtp://0.0.0.0:4444"},
      {"brtp://10.1.1.1:4444", "", 2, "10.1.1.1", "brtp://10.1.1.1:4444"},
      {"", "", 2, "", ""},
      {"", "RTP://239.1.2.3:4444", 2, "", "RTP://239.1.2.3:4444"},
  };
  for (const TCase& entry : cases) {
    SCOPED_TRACE("S700=" + entry.s700 + " S800=" + entry.s800);
    Show(TSettingsPage::Ok().Set("S700", entry.s700).Set("S800", entry.s800));
    EXPECT_EQ(Index("StreamTypeEdit"), entry.index);
    EXPECT_EQ(Text("StreamIPAddrEdit"), entry.address);
    EXPECT_EQ(Edit("StreamIPAddrEdit").isEnabled(), entry.index > 0);
    EXPECT_EQ(Label("StreamAddressLabel").isEnabled(), entry.index > 0);
    EXPECT_EQ(DeviceValue("S800"), entry.s800After);
    // The count is the 55 parameters plus the KVLTYPE line; the fallback must overwrite the S800
    // entry and not add a second one.
    EXPECT_EQ(Form().DeviceParams().Count(), 56);
  }
}

// An http address fills the address box but selects no stream type, so the index stays at whatever
// it was: -1 at first, then the user's 1, then the 2 left by the brtp page.
TEST_F(TShowDeviceSettingsTest, HttpStreamKeepsTheStreamTypeIndex) {
  StartDevice("127.0.6.66");
  // This has to be a copy: Set returns a reference into the temporary page, which is gone after
  // this statement.
  const TSettingsPage http = TSettingsPage::Ok().Set("S800", "http://192.168.1.20:80");
  // The first display after start-up: still no selection.
  Show(http);
  EXPECT_EQ(Index("StreamTypeEdit"), -1);
  EXPECT_EQ(Text("StreamIPAddrEdit"), QStringLiteral("192.168.1.20"));
  EXPECT_FALSE(Edit("StreamIPAddrEdit").isEnabled());

  // The pick has to come before Retype, which throws for a disabled box; choosing index 1 is what
  // enables it.
  Pick("StreamTypeEdit", 1);
  EXPECT_TRUE(Edit("StreamIPAddrEdit").isEnabled());
  Retype("StreamIPAddrEdit", "239.9.9.9");
  // Reset shows the stored values again. The address returns to the one read, but the picked index
  // survives because the http value does not set one.
  ASSERT_EQ(Click("ResetButton"), QStringList());
  EXPECT_EQ(Index("StreamTypeEdit"), 1);
  EXPECT_EQ(Text("StreamIPAddrEdit"), QStringLiteral("192.168.1.20"));
  EXPECT_TRUE(Edit("StreamIPAddrEdit").isEnabled());

  Show(TSettingsPage::Ok().Set("S800", "brtp://10.0.0.2:4444"));
  ASSERT_EQ(Index("StreamTypeEdit"), 2);
  Show(http);
  EXPECT_EQ(Index("StreamTypeEdit"), 2);
  EXPECT_EQ(Text("StreamIPAddrEdit"), QStringLiteral("192.168.1.20"));
}

// The counterpart to the http case: here the stored values do give an index, so Reset brings back
// 0, blanks the typed address and disables the box and label again.
TEST_F(TShowDeviceSettingsTest, ResetGoesBackToTheCkConnectionTypeRead) {
  StartDevice("127.0.6.67");
  Show(TSettingsPage::Ck().Set("B527", "7").Set("B528", "3"), kvlCK);
  ASSERT_EQ(Index("StreamConnTypeCKEdit"), 0);
  Pick("StreamConnTypeCKEdit", 2);
  EXPECT_TRUE(Edit("StreamIPAddrCKEdit").isEnabled());
  EXPECT_TRUE(Label("StreamAddressCKLabel").isEnabled());
  Retype("StreamIPAddrCKEdit", "239.0.0.1");
  ASSERT_EQ(Click("ResetButton"), QStringList());
  EXPECT_EQ(Index("StreamConnTypeCKEdit"), 0);
  EXPECT_EQ(Text("StreamIPAddrCKEdit"), QString());
  EXPECT_FALSE(Edit("StreamIPAddrCKEdit").isEnabled());
  EXPECT_FALSE(Label("StreamAddressCKLabel").isEnabled());
}

// An error while showing the values ends the connect with a box; the window is
// then disconnected but keeps what was read, and the controls set before the
// error keep their values.
class TShowDeviceSettingsErrorTest : public TShowDeviceSettingsTest {
 protected:
  // Expects a page that was served as kvlOK, because the first stored line is compared with that
  // kind. The page also needs a value in S800: an empty one could be filled from S700 and would
  // then differ from the page.
  void ExpectEndedDisconnected(const TSettingsPage& page) {
    EXPECT_FALSE(Form().IsConnected());
    EXPECT_EQ(Form().KvlType(), kvlUnknown);
    EXPECT_EQ(Button("ConDisconButton").text(), QStringLiteral("Подключиться"));
    EXPECT_TRUE(Button("ConDisconButton").isEnabled());
    EXPECT_TRUE(Edit("IPAddressEdit").isEnabled());
    EXPECT_FALSE(Button("ApplyButton").isEnabled());
    EXPECT_FALSE(Button("ResetButton").isEnabled());
    EXPECT_EQ(Label("ConnectionPanel").text(), QStringLiteral(" Отключено"));
    EXPECT_EQ(Label("KindPanel").text(), QString());
    EXPECT_NE(Form().cursor().shape(), Qt::WaitCursor);
    // A fatal check, because the lines and values below are read from this list.
    ASSERT_EQ(Form().DeviceParams().Count(), 56);
    EXPECT_EQ(Form().DeviceParams().LineAt(0), "KVLTYPE=KVLOK");
    for (const std::string& name : ReadingOrder()) {
      EXPECT_EQ(DeviceValue(name), page.Value(name)) << name;
    }
    for (const char* name : OkPanelControls()) {
      EXPECT_FALSE(Get<QWidget>(name).isEnabled()) << name;
    }
  }

  // The window is usable again: a good device connects.
  void ExpectConnectsAgain() {
    EXPECT_EQ(Connect(TSettingsPage::Ok(), kvlOK), QStringList());
    EXPECT_TRUE(Form().IsConnected());
    EXPECT_EQ(Label("ConnectionPanel").text(), QStringLiteral(" Подключено"));
  }
};

TEST_F(TShowDeviceSettingsErrorTest, MalformedAddressEndsTheConnect) {
  StartDevice("127.0.6.68");
  TSettingsPage page = TSettingsPage::Ok();
  page.Set("B277b7", "0").Set("B0", "300").Set("B244", "55");
  EXPECT_EQ(Connect(page, kvlOK),
            QStringList{QStringLiteral("SplitBytes: Неправильный IP-адрес!")});
  ExpectEndedDisconnected(page);
  // Set before the error: the spoken address. Never reached: volume and stream type.
  EXPECT_TRUE(Get<QCheckBox>("SonicIPCheckBox").isChecked());
  EXPECT_EQ(Volume().text(), QStringLiteral("75"));
  EXPECT_EQ(Combo("StreamTypeEdit").currentIndex(), -1);
  ExpectConnectsAgain();
}

TEST_F(TShowDeviceSettingsErrorTest, BandwidthThatIsNoIntegerEndsTheConnect) {
  StartDevice("127.0.6.69");
  TSettingsPage page = TSettingsPage::Ok();
  page.Set("B505", "abc").Set("B244", "55").SetDotted("B0", "10.0.0.9");
  EXPECT_EQ(Connect(page, kvlOK), QStringList{QStringLiteral("\"abc\" is an invalid integer")});
  ExpectEndedDisconnected(page);
  // Set before the error: the network boxes of both panels. Never reached: the volume.
  EXPECT_EQ(Edit("NewIPAddressEdit").text(), QStringLiteral("10.0.0.9"));
  EXPECT_EQ(Edit("NewIPAddressCKEdit").text(), QStringLiteral("10.0.0.9"));
  EXPECT_EQ(Combo("StreamConnTypeCKEdit").currentIndex(), 2);
  EXPECT_EQ(Volume().text(), QStringLiteral("75"));
  // The dump still opens as a single box although the window is disconnected, since the values
  // read are kept.
  EXPECT_EQ(ShowDump().size(), 1);
  ExpectConnectsAgain();
}

}  // namespace
}  // namespace kvl::test
