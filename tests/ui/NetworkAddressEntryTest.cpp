// The OK panel's static address, mask and gateway boxes and the two radio buttons.

#include <QTest>

#include "WindowFixture.h"

namespace kvl::test {
namespace {

// Handles the three static boxes as a group, because the gateway's colour depends on the other
// two. Colours() lists them in the order Enter() fills them: address, mask, gateway.
class TNetworkAddressEntryTest : public TWindowTest {
 protected:
  // Connected to an OK device with the static address 192.168.1.10/24.
  void ConnectStatic(const std::string& address) {
    StartDevice(address);
    ASSERT_EQ(Connect(TSettingsPage::Ok(), kvlOK), QStringList());
    ASSERT_TRUE(Form().IsIpAddressStatic());
  }

  void Enter(const QString& address, const QString& mask, const QString& gateway) {
    Retype("NewIPAddressEdit", address);
    Retype("NewMaskEdit", mask);
    Retype("NewGWEdit", gateway);
  }

  std::vector<QColor> Colours() const {
    return {EditColor(Edit("NewIPAddressEdit")), EditColor(Edit("NewMaskEdit")),
            EditColor(Edit("NewGWEdit"))};
  }
};

const QColor G = kValidColor;
const QColor R = kInvalidColor;

TEST_F(TNetworkAddressEntryTest, ColoursAddressMaskAndGatewayTogether) {
  ConnectStatic("127.0.6.40");
  struct TCase {
    QString address, mask, gateway;
    std::vector<QColor> colours;
  };
  const std::vector<TCase> cases = {
      {"192.168.1.10", "255.255.255.0", "192.168.1.1", {G, G, G}},
      {"192.168.1.10", "255.255.255.0", "192.168.2.1", {G, G, R}},
      {"192.168.1.10", "255.255.255.255", "192.168.1.1", {G, G, R}},
      {"192.168.1.10", "255.255.255.255", "192.168.1.10", {G, G, G}},
      {"224.1.1.1", "255.0.255.0", "", {R, R, G}},
      {"192.168.1.10", "0.0.0.0", "10.9.8.7", {G, G, G}},
      {"192.168.1.10", "0.0.0.0", "224.0.0.1", {G, G, R}},
      {"224.1.1.1", "255.255.255.0", "224.1.1.2", {R, G, R}},
      {"224.1.1.1", "255.255.255.0", "192.168.1.1", {R, G, R}},
      {"192.168.1.10", "255.255.255.000", "192.168.1.1", {G, R, R}},
      {"010.168.001.010", "255.0.0.0", "10.1.1.1", {G, G, G}},
      {"", "", "", {R, R, G}},
  };
  for (const TCase& entry : cases) {
    SCOPED_TRACE((entry.address + " " + entry.mask + " " + entry.gateway).toStdString());
    // Colours are compared only after all three boxes are filled, as the combinations in between
    // mix two cases.
    Enter(entry.address, entry.mask, entry.gateway);
    EXPECT_EQ(Colours(), entry.colours);
  }
}

TEST_F(TNetworkAddressEntryTest, ChangingTheMaskRecoloursTheGatewayWithoutTouchingIt) {
  ConnectStatic("127.0.6.41");
  Enter("192.168.1.10", "255.255.255.0", "192.168.1.1");
  ASSERT_EQ(Colours(), (std::vector<QColor>{G, G, G}));
  Retype("NewMaskEdit", "255.255.255.255");
  EXPECT_EQ(Colours(), (std::vector<QColor>{G, G, R}));
  EXPECT_EQ(Edit("NewGWEdit").text(), QStringLiteral("192.168.1.1"));
  Retype("NewIPAddressEdit", "192.168.1.1");
  EXPECT_EQ(Colours(), (std::vector<QColor>{G, G, G}));
}

TEST_F(TNetworkAddressEntryTest, TrimsTheStaticBoxesButNotTheCkBoxes) {
  ConnectStatic("127.0.6.42");
  QLineEdit& gateway = Edit("NewGWEdit");
  Retype("NewGWEdit", "192.168.1.1");
  // The space makes 12 characters; after trimming the caret is back at the end, column 11.
  QTest::keyClick(&gateway, Qt::Key_Space);
  EXPECT_EQ(gateway.text(), QStringLiteral("192.168.1.1"));
  EXPECT_EQ(gateway.cursorPosition(), 11);
  EXPECT_EQ(EditColor(gateway), kValidColor);

  QLineEdit& address = Edit("NewIPAddressEdit");
  address.setCursorPosition(3);
  QTest::keyClick(&address, Qt::Key_Space);
  EXPECT_EQ(address.text(), QStringLiteral("192 .168.1.10"));
  EXPECT_EQ(Colours(), (std::vector<QColor>{R, G, R}));

  address.setCursorPosition(0);
  // The ends are trimmed even while the text is invalid, and the inner blank still stays.
  address.insert(QStringLiteral("\t "));
  EXPECT_EQ(address.text(), QStringLiteral("192 .168.1.10"));

  // The CK boxes have no handler: any text stays as typed, uncoloured.
  for (const char* name : {"NewIPAddressCKEdit", "NewMaskCKEdit", "NewGWCKEdit"}) {
    SCOPED_TRACE(name);
    // Both padded and out of range, so trimming or colouring would show at once.
    Retype(name, " 300.1.1.1 ");
    EXPECT_EQ(Edit(name).text(), QStringLiteral(" 300.1.1.1 "));
    EXPECT_EQ(EditColor(Edit(name)), DefaultEditColor());
  }
}

TEST_F(TNetworkAddressEntryTest, RadioButtonsSwitchTheStaticBoxesKeepingTheirTexts) {
  ConnectStatic("127.0.6.43");
  auto& dhcp = Get<QRadioButton>("IpAddressDhcpRadio");
  auto& fixed = Get<QRadioButton>("IpAddressStaticRadio");
  // A mask with a zero too many and an empty gateway give a mix of green, red and green, so a
  // reset of texts or colours would be noticed.
  Enter("192.168.1.10", "255.255.255.000", "");
  const std::vector<QColor> colours = Colours();
  ASSERT_EQ(colours, (std::vector<QColor>{G, R, G}));

  dhcp.click();
  EXPECT_TRUE(dhcp.isChecked());
  EXPECT_FALSE(fixed.isChecked());
  EXPECT_FALSE(Form().IsIpAddressStatic());
  // Disabling the group box disables the edits inside it, which the next check confirms.
  EXPECT_FALSE(Group("IpAddressGBox").isEnabled());
  EXPECT_FALSE(Edit("NewIPAddressEdit").isEnabled());
  EXPECT_EQ(Edit("NewMaskEdit").text(), QStringLiteral("255.255.255.000"));
  EXPECT_EQ(Colours(), colours);

  fixed.click();
  EXPECT_TRUE(fixed.isChecked());
  EXPECT_FALSE(dhcp.isChecked());
  EXPECT_TRUE(Form().IsIpAddressStatic());
  EXPECT_TRUE(Group("IpAddressGBox").isEnabled());
  EXPECT_TRUE(Edit("NewIPAddressEdit").isEnabled());
  EXPECT_EQ(Edit("NewIPAddressEdit").text(), QStringLiteral("192.168.1.10"));
  EXPECT_EQ(Edit("NewMaskEdit").text(), QStringLiteral("255.255.255.000"));
  EXPECT_EQ(Colours(), colours);
}

}  // namespace
}  // namespace kvl::test
