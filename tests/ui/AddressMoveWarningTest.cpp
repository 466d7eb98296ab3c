// Apply warns before it moves a unit to an ip that another device answers at
// or that would take it off this computer's networks; the technician decides.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include "ModalBoxes.h"
#include "WindowFixture.h"
#include "support/FakeDevice.h"

namespace kvl::test {
namespace {

const TLocalNetwork kLoopback{"lo", 0x7F000000, 0xFF000000};
const QString kGoOn = QStringLiteral(".\nВсё равно применить настройки?");

enum class TAnswer { Yes, No, Enter, None };

struct TMoveCase {
  const char* what;
  QString newIp;
  TAnswer answer;
  QString question;  // empty when Apply asks nothing
  bool posted;
};

class TAddressMoveWarningTest : public TWindowTest {
 protected:
  // Answers the open question as the technician would.
  static void Answer(TAnswer answer) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Нет"));
    if (answer == TAnswer::Enter) {
      QTest::keyClick(box, Qt::Key_Return);
      return;
    }
    const QString wanted = answer == TAnswer::Yes ? QStringLiteral("Да") : QStringLiteral("Нет");
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == wanted) {
        QTest::mouseClick(button, Qt::LeftButton);
        return;
      }
    }
    ADD_FAILURE() << "the question has no button " << wanted.toStdString();
  }
};

TEST_F(TAddressMoveWarningTest, AsksBeforeAMoveOutOfReachOrOntoADevice) {
  const std::string address = "127.30.0.1";
  StartDevice(address);
  // Something answers at this address: a device is in the way.
  TFakeDevice other("127.30.0.2", 65480);
  Form().SetAddressGuards({{kLoopback}, std::chrono::milliseconds(1500), {65480}});

  const QString outOfReach = QStringLiteral(
                                 "IP-адрес 10.1.2.3 вне сетей этого компьютера (lo 127.0.0.0/8): "
                                 "блок стал бы недоступен") +
                             kGoOn;
  const QString inUse =
      QStringLiteral("IP-адрес 127.30.0.2 занят: там отвечает устройство") + kGoOn;
  const std::vector<TMoveCase> cases = {
      {"out of reach, declined with Enter", "10.1.2.3", TAnswer::Enter, outOfReach, false},
      {"out of reach, declined", "10.1.2.3", TAnswer::No, outOfReach, false},
      {"out of reach, confirmed", "10.1.2.3", TAnswer::Yes, outOfReach, true},
      {"onto a device, declined", "127.30.0.2", TAnswer::No, inUse, false},
      {"onto a device, confirmed", "127.30.0.2", TAnswer::Yes, inUse, true},
      {"a free address", "127.30.0.3", TAnswer::None, {}, true},
      {"the address it is reached at", "127.30.0.1", TAnswer::None, {}, true},
  };
  for (const TMoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Connect(TSettingsPage::Ok().SetDotted("B0", "192.168.1.10"), kvlOK), QStringList());
    Retype("NewIPAddressEdit", c.newIp);
    // Only a post that is sent finds its reply; else the next read would.
    if (c.posted) ScriptPostReply();
    const std::size_t posts = Requests("POST").size();
    const QStringList boxes =
        CollectModalBoxes([this] { QTest::mouseClick(&Button("ApplyButton"), Qt::LeftButton); },
                          [&c](const QString&) { Answer(c.answer); });
    EXPECT_EQ(boxes, c.question.isEmpty() ? QStringList() : QStringList{c.question});
    EXPECT_EQ(Requests("POST").size(), posts + (c.posted ? 1 : 0));
    // Declined, the window stays connected with the technician's changes.
    EXPECT_EQ(Form().IsConnected(), !c.posted);
    if (!c.posted) {
      EXPECT_EQ(Edit("NewIPAddressEdit").text(), c.newIp);
      ASSERT_EQ(Click("ConDisconButton"), QStringList());
    }
  }
  EXPECT_TRUE(other.Requests().empty());
}

// The CK panel's address boxes are checked the same way.
TEST_F(TAddressMoveWarningTest, ACkUnitIsAskedToo) {
  StartDevice("127.30.0.5");
  Form().SetAddressGuards({{kLoopback}, std::chrono::milliseconds(1500), {}});
  ASSERT_EQ(Connect(TSettingsPage::Ck(), kvlCK), QStringList());
  Retype("NewIPAddressCKEdit", "10.1.2.4");
  const QStringList boxes =
      CollectModalBoxes([this] { QTest::mouseClick(&Button("ApplyButton"), Qt::LeftButton); },
                        [](const QString&) { Answer(TAnswer::No); });
  EXPECT_EQ(boxes, QStringList{QStringLiteral("IP-адрес 10.1.2.4 вне сетей этого компьютера "
                                              "(lo 127.0.0.0/8): блок стал бы недоступен") +
                               kGoOn});
  EXPECT_TRUE(Requests("POST").empty());
  EXPECT_TRUE(Form().IsConnected());
}

}  // namespace
}  // namespace kvl::test
