// Enter and Return in both states: a press acts on the control that has the
// focus, and a control disabled under the focus leaves it with the window.

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <algorithm>

#include "ModalBoxes.h"
#include "WindowFixture.h"

namespace kvl::test {
namespace {

// Auto-repeat presses while a key is held for a second.
constexpr int kRepeatsInASecond = 30;

enum class TStart { Disconnected, Connected };
enum class TKeys { Once, Twice, Held };

class TEnterKeyTest : public TWindowTest {
 protected:
  // A key as the platform delivers it: to whatever has the focus in the active
  // window, shortcuts first.
  void Key(Qt::Key key, bool press, bool autoRepeat, Qt::KeyboardModifiers modifiers = {}) {
    const QString text =
        key == Qt::Key_Return || key == Qt::Key_Enter ? QStringLiteral("\r") : QString();
    QTest::simulateEvent(Form().windowHandle(), press, key, modifiers, text, autoRepeat);
  }

  void Press(Qt::Key key, TKeys keys) {
    Key(key, true, false);
    if (keys == TKeys::Held) {
      // A held key repeats as pairs of release and press, both marked.
      for (int i = 0; i < kRepeatsInASecond; ++i) {
        Key(key, false, true);
        Key(key, true, true);
      }
    }
    Key(key, false, false);
    if (keys == TKeys::Twice) {
      Key(key, true, false);
      Key(key, false, false);
    }
  }

  // Connects of the device: each reads the settings page first.
  int Connects() const {
    const std::vector<std::string> gets = Requests("GET");
    return static_cast<int>(std::count_if(gets.begin(), gets.end(), [](const std::string& raw) {
      return raw.find("uiadvanced.html") != std::string::npos;
    }));
  }

  // Connected by Enter in the address box, as a technician does.
  void ConnectByEnter() {
    TypeAddress(QString::fromStdString(Device().Address()));
    Edit("IPAddressEdit").setFocus(Qt::OtherFocusReason);
    ScriptRead(TSettingsPage::Ok(), kvlOK);
    ASSERT_EQ(CollectModalBoxes([&] { Press(Qt::Key_Return, TKeys::Once); }), QStringList());
    ASSERT_TRUE(Form().IsConnected());
  }

  // The control with the focus, or nullptr when the window keeps it itself.
  QWidget* FocusedControl() {
    QWidget* focus = QApplication::focusWidget();
    return focus == &Form() ? nullptr : focus;
  }
};

TEST_F(TEnterKeyTest, EachPressActsOnlyOnTheFocusedControl) {
  struct TCase {
    const char* what;
    TStart start;
    const char* focus;  // nullptr: no control, as a connect by Enter leaves it
    Qt::Key key;
    TKeys keys;
    int connects;
    int applies;
    bool connectedAfter;
    const char* focusAfter;  // nullptr: no control
  };
  const auto D = TStart::Disconnected;
  const auto C = TStart::Connected;
  const auto R = Qt::Key_Return;
  const std::vector<TCase> cases = {
      {"Enter in the address box", D, "IPAddressEdit", R, TKeys::Once, 1, 0, true, nullptr},
      {"Enter twice in the address box", D, "IPAddressEdit", R, TKeys::Twice, 1, 0, true, nullptr},
      {"Enter held in the address box", D, "IPAddressEdit", R, TKeys::Held, 1, 0, true, nullptr},
      {"keypad Enter twice in the address box", D, "IPAddressEdit", Qt::Key_Enter, TKeys::Twice, 1,
       0, true, nullptr},
      {"Return on the connect button", D, "ConDisconButton", R, TKeys::Once, 1, 0, true,
       "ConDisconButton"},
      {"Enter once connected", C, nullptr, R, TKeys::Once, 0, 0, true, nullptr},
      {"Enter twice once connected", C, nullptr, R, TKeys::Twice, 0, 0, true, nullptr},
      {"Enter held once connected", C, nullptr, R, TKeys::Held, 0, 0, true, nullptr},
      {"Return on the disconnect button", C, "ConDisconButton", R, TKeys::Once, 0, 0, false,
       "ConDisconButton"},
      {"Return on Apply", C, "ApplyButton", R, TKeys::Once, 0, 1, false, nullptr},
      {"Return twice on Apply", C, "ApplyButton", R, TKeys::Twice, 0, 1, false, nullptr},
      {"Return held on Apply", C, "ApplyButton", R, TKeys::Held, 0, 1, false, nullptr},
      {"Return on Reset", C, "ResetButton", R, TKeys::Once, 0, 0, true, "ResetButton"},
      {"Return held on Reset", C, "ResetButton", R, TKeys::Held, 0, 0, true, "ResetButton"},
  };
  StartDevice("127.0.12.1");
  for (const TCase& entry : cases) {
    SCOPED_TRACE(entry.what);
    ReopenWindow();
    if (entry.start == TStart::Connected) {
      ConnectByEnter();
      ASSERT_EQ(FocusedControl(), nullptr);
    } else {
      TypeAddress(QString::fromStdString(Device().Address()));
    }
    if (entry.focus != nullptr) Get<QWidget>(entry.focus).setFocus(Qt::TabFocusReason);
    for (int i = 0; i < entry.connects; ++i) ScriptRead(TSettingsPage::Ok(), kvlOK);
    for (int i = 0; i < entry.applies; ++i) ScriptPostReply();
    const int connectsBefore = Connects();
    const std::size_t appliesBefore = Requests("POST").size();

    EXPECT_EQ(CollectModalBoxes([&] { Press(entry.key, entry.keys); }), QStringList());
    EXPECT_EQ(Connects() - connectsBefore, entry.connects);
    EXPECT_EQ(Requests("POST").size() - appliesBefore, static_cast<std::size_t>(entry.applies));
    EXPECT_EQ(Form().IsConnected(), entry.connectedAfter);
    const QWidget* focusAfter =
        entry.focusAfter == nullptr ? nullptr : &Get<QWidget>(entry.focusAfter);
    EXPECT_EQ(FocusedControl(), focusAfter);
  }
}

// With no control focused the window still takes its keys: the dump shortcut,
// Tab into the controls, and it keeps them when it is activated again.
TEST_F(TEnterKeyTest, WindowKeepsTheKeysWhenNoControlHasTheFocus) {
  StartDevice("127.0.12.2");
  ReopenWindow();
  ConnectByEnter();
  EXPECT_EQ(QApplication::focusWidget(), &Form());

  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  Form().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
  EXPECT_EQ(QApplication::focusWidget(), &Form());

  const QStringList dump = CollectModalBoxes([&] {
    Key(Qt::Key_T, true, false, Qt::ControlModifier | Qt::ShiftModifier);
    Key(Qt::Key_T, false, false, Qt::ControlModifier | Qt::ShiftModifier);
  });
  ASSERT_EQ(dump.size(), 1);
  EXPECT_TRUE(dump.front().startsWith(QStringLiteral("KVLTYPE: KVLOK\r\n")));

  // The window manager activates the window again when the box closes.
  Form().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
  EXPECT_EQ(QApplication::focusWidget(), &Form());

  Press(Qt::Key_Tab, TKeys::Once);
  EXPECT_EQ(QApplication::focusWidget(), &Button("ConDisconButton"));
  EXPECT_TRUE(Form().IsConnected());
}

}  // namespace
}  // namespace kvl::test
