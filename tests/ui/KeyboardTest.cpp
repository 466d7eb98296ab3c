// The window driven by the keyboard alone: the Tab order of the form.

#include <QApplication>
#include <QTest>

#include "WindowFixture.h"

namespace kvl::test {
namespace {

class TKeyboardTest : public TWindowTest {
 protected:
  // The controls that Tab visits from the connect button, until it comes back.
  QStringList TabRound() {
    QWidget& start = Button("ConDisconButton");
    start.setFocus(Qt::TabFocusReason);
    QStringList visited;
    for (int i = 0; i < 30; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* focus = QApplication::focusWidget();
      if (focus == nullptr || focus == &start) break;
      visited << focus->objectName();
    }
    return visited;
  }
};

// Of the two address radio buttons Tab reaches the checked one, in its place.
TEST_F(TKeyboardTest, TabFollowsTheFormOrderThroughTheOkPanel) {
  StartDevice("127.0.6.170");
  ASSERT_EQ(Connect(TSettingsPage::Ok(), kvlOK), QStringList());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
  EXPECT_EQ(TabRound(), QStringList({"SonicIPCheckBox", "IpAddressStaticRadio", "StreamIPAddrEdit",
                                     "VolumeEdit", "NewIPAddressEdit", "NewMaskEdit", "NewGWEdit",
                                     "StreamTypeEdit", "ApplyButton", "ResetButton"}));

  // Picking the automatic address with the keyboard moves the stop to it.
  Get<QRadioButton>("IpAddressDhcpRadio").click();
  EXPECT_EQ(TabRound(),
            QStringList({"IpAddressDhcpRadio", "SonicIPCheckBox", "StreamIPAddrEdit", "VolumeEdit",
                         "StreamTypeEdit", "ApplyButton", "ResetButton"}));
}

// The hidden OK panel and the disabled CK stream address are passed over.
TEST_F(TKeyboardTest, TabFollowsTheFormOrderThroughTheCkPanel) {
  StartDevice("127.0.6.171");
  ASSERT_EQ(Connect(TSettingsPage::Ck(), kvlCK), QStringList());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
  EXPECT_EQ(TabRound(),
            QStringList({"ApplyButton", "ResetButton", "NewIPAddressCKEdit", "NewMaskCKEdit",
                         "NewGWCKEdit", "StreamConnTypeCKEdit", "StreamBitrateCKEdit"}));
}

// Return on a focused button presses it, as Space does.
TEST_F(TKeyboardTest, ReturnPressesTheFocusedButton) {
  StartDevice("127.0.6.172");
  ASSERT_EQ(Connect(TSettingsPage::Ok(), kvlOK), QStringList());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
  Edit("NewIPAddressEdit").setText(QStringLiteral("10.1.1.1"));
  Button("ResetButton").setFocus(Qt::TabFocusReason);
  QTest::keyClick(&Button("ResetButton"), Qt::Key_Return);
  EXPECT_EQ(Edit("NewIPAddressEdit").text(), QStringLiteral("192.168.1.10"));

  Button("ConDisconButton").setFocus(Qt::TabFocusReason);
  QTest::keyClick(&Button("ConDisconButton"), Qt::Key_Enter);
  EXPECT_FALSE(Form().IsConnected());
}

}  // namespace
}  // namespace kvl::test
