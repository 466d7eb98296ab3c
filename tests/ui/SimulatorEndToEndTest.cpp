// The window against kvl-device-sim: what Apply writes is what the next connect shows.

#include <sys/stat.h>

#include <QTest>
#include <cstdlib>

#include "SimulatorProcess.h"
#include "TestPassword.h"
#include "WindowFixture.h"
#include "support/ScratchFiles.h"

namespace kvl::test {
namespace {

// Each test starts its own simulator on its own loopback address, all with port 65480. The
// simulator is local to the test body, so its state lasts across the reconnects of one test and
// never reaches another.
class TSimulatorEndToEndTest : public TWindowTest {
 protected:
  // Unlike Connect of the base fixture this queues no replies, as the simulator answers by itself.
  // The result is the texts of the boxes that appeared, so an empty list means that none did.
  QStringList ConnectTo(const std::string& address) {
    TypeAddress(QString::fromStdString(address));
    return Click("ConDisconButton");
  }
};

TEST_F(TSimulatorEndToEndTest, OkDeviceKeepsWhatApplyWrote) {
  const std::string address = "127.0.6.140";
  TSimulatorProcess sim(
      {"--kind", "ok", "--address", address, "--port", "65480", "--password", kTestPassword});
  ASSERT_TRUE(sim.Ready()) << sim.Output();

  ASSERT_EQ(ConnectTo(address), QStringList());
  ASSERT_TRUE(Form().IsConnected());
  EXPECT_EQ(Form().KvlType(), kvlOK);
  EXPECT_EQ(Form().DeviceParams().Count(), 56);
  ASSERT_TRUE(Form().IsIpAddressStatic());

  // The click below toggles the box, so the check after reconnecting means something only if it
  // starts clear.
  ASSERT_FALSE(Get<QCheckBox>("SonicIPCheckBox").isChecked());
  Get<QCheckBox>("SonicIPCheckBox").click();
  // The typed keys replace the selected text; without the selection "40" would be added to the old
  // volume.
  Volume().selectAll();
  QTest::keyClicks(&Volume(), "40");
  Retype("NewIPAddressEdit", "192.168.1.77");
  Retype("NewGWEdit", "");
  // Type 2 is picked before the address is typed because the address box is disabled at type 0 and
  // Retype would throw.
  Pick("StreamTypeEdit", 2);
  Retype("StreamIPAddrEdit", "192.168.1.5");
  ASSERT_EQ(Click("ApplyButton"), QStringList());
  // Apply ends the connection, so the next ConnectTo really connects and the values below come
  // from a new read.
  ASSERT_FALSE(Form().IsConnected());

  ASSERT_EQ(ConnectTo(address), QStringList());
  ASSERT_TRUE(Form().IsConnected());
  EXPECT_TRUE(Get<QCheckBox>("SonicIPCheckBox").isChecked());
  EXPECT_EQ(Volume().text(), QStringLiteral("40"));
  EXPECT_EQ(Edit("NewIPAddressEdit").text(), QStringLiteral("192.168.1.77"));
  EXPECT_EQ(Edit("NewGWEdit").text(), QString());
  EXPECT_EQ(Combo("StreamTypeEdit").currentIndex(), 2);
  EXPECT_EQ(Edit("StreamIPAddrEdit").text(), QStringLiteral("192.168.1.5"));
  EXPECT_EQ(DeviceValue("S800"), "brtp://192.168.1.5:4444");

  // Switching to an automatic address writes zeros, which read back as automatic.
  Get<QRadioButton>("IpAddressDhcpRadio").click();
  ASSERT_EQ(Click("ApplyButton"), QStringList());
  ASSERT_EQ(ConnectTo(address), QStringList());
  EXPECT_FALSE(Form().IsIpAddressStatic());
  // The CK box shows the stored address as it is, so the zeros are visible here, while the OK box
  // is blank for an automatic address.
  EXPECT_EQ(Edit("NewIPAddressCKEdit").text(), QStringLiteral("0.0.0.0"));
}

// Two rounds against one unit: first a connection type with an address, then type 0, which has to
// remove that address again.
TEST_F(TSimulatorEndToEndTest, CkDeviceKeepsWhatApplyWrote) {
  const std::string address = "127.0.6.141";
  TSimulatorProcess sim(
      {"--kind", "ck", "--address", address, "--port", "65480", "--password", kTestPassword});
  ASSERT_TRUE(sim.Ready()) << sim.Output();

  ASSERT_EQ(ConnectTo(address), QStringList());
  ASSERT_TRUE(Form().IsConnected());
  EXPECT_EQ(Form().KvlType(), kvlCK);
  EXPECT_EQ(Label("KindPanel").text(), QStringLiteral(" КВЛ ЦК"));

  Pick("StreamConnTypeCKEdit", 1);
  // The type is worked out from the address on reading, so index 1 needs one outside 239.x; a
  // 239.x address would come back as index 2.
  Retype("StreamIPAddrCKEdit", "10.0.0.7");
  Pick("StreamBitrateCKEdit", 6);
  Retype("NewMaskCKEdit", "255.255.0.0");
  ASSERT_EQ(Click("ApplyButton"), QStringList());

  ASSERT_EQ(ConnectTo(address), QStringList());
  EXPECT_EQ(Combo("StreamConnTypeCKEdit").currentIndex(), 1);
  EXPECT_EQ(Edit("StreamIPAddrCKEdit").text(), QStringLiteral("10.0.0.7"));
  EXPECT_EQ(Combo("StreamBitrateCKEdit").currentIndex(), 6);
  EXPECT_EQ(Edit("NewMaskCKEdit").text(), QStringLiteral("255.255.0.0"));

  Pick("StreamConnTypeCKEdit", 0);
  ASSERT_EQ(Click("ApplyButton"), QStringList());
  ASSERT_EQ(ConnectTo(address), QStringList());
  EXPECT_EQ(Combo("StreamConnTypeCKEdit").currentIndex(), 0);
  EXPECT_EQ(Edit("StreamIPAddrCKEdit").text(), QString());
}

// The simulator expects a password other than the one the window uses, so the connect must end
// with exactly one box.
TEST_F(TSimulatorEndToEndTest, WrongPasswordIsRefused) {
  const std::string address = "127.0.6.142";
  TSimulatorProcess sim(
      {"--kind", "ok", "--address", address, "--port", "65480", "--password", "another password"});
  ASSERT_TRUE(sim.Ready()) << sim.Output();
  EXPECT_EQ(ConnectTo(address), QStringList{QStringLiteral("Ошибка авторизации")});
  EXPECT_FALSE(Form().IsConnected());
}

// The unit's password comes from the password file, after a wrong candidate;
// Apply writes it back, so the unit still takes it, and never the setting.
TEST_F(TSimulatorEndToEndTest, UnitWithItsOwnPasswordKeepsIt) {
  const std::string address = "127.18.10.1";
  TSimulatorProcess sim(
      {"--kind", "ok", "--address", address, "--port", "65480", "--password", "own pw 1"});
  ASSERT_TRUE(sim.Ready()) << sim.Output();
  // The first line covers the whole subnet with a password that fails and the second names this
  // unit, so both entries fit the address.
  const std::string file =
      WriteScratchFile("kvl-ui-passwords", "127.18.10.0/24 wrong\n" + address + " own pw 1\n");
  ::chmod(file.c_str(), 0600);
  // Must be set before the first connect, which needs the file to find the unit's password.
  setenv("KVL_PASSWORD_FILE", file.c_str(), 1);

  ASSERT_EQ(ConnectTo(address), QStringList());
  ASSERT_TRUE(Form().IsConnected());
  Volume().selectAll();
  QTest::keyClicks(&Volume(), "40");
  const QStringList applied = Click("ApplyButton");
  // This connect succeeds only if Apply left the unit with a password that the file still holds.
  ASSERT_EQ(ConnectTo(address), QStringList());
  // The environment belongs to the whole test process, so the variable is removed before the
  // remaining checks.
  unsetenv("KVL_PASSWORD_FILE");
  EXPECT_EQ(applied, QStringList());
  EXPECT_TRUE(Form().IsConnected());
  EXPECT_EQ(Volume().text(), QStringLiteral("40"));
  // The unit's password must not turn up in what the simulator prints.
  EXPECT_EQ(sim.Output().find("own pw"), std::string::npos);
}

}  // namespace
}  // namespace kvl::test
