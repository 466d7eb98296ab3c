// The window's two states, the transitions between them and the parameter dump.

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <algorithm>

#include "ModalBoxes.h"
#include "WindowFixture.h"
#include "ui/TextBox.h"

namespace kvl::test {
namespace {

// Checks the whole window after each way of entering or leaving the connected state: connecting,
// the disconnect button, Apply and a connect that fails. The tests cause a transition and then
// call ExpectDisconnected or ExpectConnected, which share ExpectCommon and ExpectVisiblePanel. Two
// things outlive a connection and depend on how it ended: the panel last shown stays, and the
// parameters read are cleared by the disconnect button but kept by Apply and by a failed connect.
// The dump tests look at that same list of parameters through the text box that displays it.
const QString kDisconnectedCaption = QStringLiteral("Подключиться");
const QString kConnectedCaption = QStringLiteral("Отключиться");

// True for line edits and for the spin edit, the controls whose background colour is compared. The
// spin edit needs its own cast because it is not a QLineEdit itself; labels, combo boxes and
// buttons give false.
bool IsEditBox(const QWidget& widget) {
  return qobject_cast<const QLineEdit*>(&widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(&widget) != nullptr;
}

// Holds the checks for a complete state, so that a test names only what varies: the kind, the
// panel on view and whether the address typed is valid.
class TConnectionStateTest : public TWindowTest {
 protected:
  // What both states share, and what tells them apart.
  void ExpectCommon(bool connected) {
    EXPECT_EQ(Form().IsConnected(), connected);
    EXPECT_EQ(Label("ConnectionPanel").text(),
              connected ? QStringLiteral(" Подключено") : QStringLiteral(" Отключено"));
    EXPECT_EQ(Button("ConDisconButton").text(),
              connected ? kConnectedCaption : kDisconnectedCaption);
    EXPECT_EQ(Button("ApplyButton").isEnabled(), connected);
    EXPECT_EQ(Button("ResetButton").isEnabled(), connected);
    // The overlay stands in for the spin edit only while disconnected, and must be out of the way
    // once the volume can be edited.
    EXPECT_EQ(Edit("VolumeOverEdit").isHidden(), connected);
    EXPECT_EQ(Form().height(), 368);
    EXPECT_EQ(Form().width(), 388);
    // A wait cursor left over from a connect or an Apply would show here.
    EXPECT_NE(Form().cursor().shape(), Qt::WaitCursor);
    const QLineEdit& address = Edit("IPAddressEdit");
    EXPECT_EQ(address.isEnabled(), !connected);
    EXPECT_EQ(address.font().bold(), connected);
    // The alignment also carries a vertical part, so only the horizontal bits are compared.
    EXPECT_EQ(address.alignment() & Qt::AlignHorizontal_Mask,
              connected ? Qt::AlignHCenter : Qt::AlignLeft);
  }

  // The panel is passed in because it depends on the last known kind, not on the state.
  // addressValid tells whether the text left in the address box is a valid address, which decides
  // both the colour of the box and whether the connect button is enabled.
  void ExpectDisconnected(const char* visiblePanel, bool addressValid) {
    SCOPED_TRACE("disconnected state");
    ExpectCommon(false);
    EXPECT_EQ(Form().KvlType(), kvlUnknown);
    EXPECT_EQ(Label("KindPanel").text(), QString());
    ExpectVisiblePanel(visiblePanel);
    EXPECT_EQ(Button("ConDisconButton").isEnabled(), addressValid);
    EXPECT_EQ(EditColor(Edit("IPAddressEdit")), addressValid ? kValidColor : kInvalidColor);
    // Both panels are checked, the hidden one included, since a later connect may bring it into
    // view.
    for (const auto* panel : {&OkPanelControls(), &CkPanelControls()}) {
      for (const char* name : *panel) {
        SCOPED_TRACE(name);
        const QWidget& control = Get<QWidget>(name);
        EXPECT_FALSE(control.isEnabled());
        if (IsEditBox(control)) {
          // A disabled box must show the default colour, not the valid or invalid one it had while
          // enabled.
          EXPECT_EQ(EditColor(control), DefaultEditColor());
        }
      }
    }
    // The overlay covers the spin edit completely and is drawn above it.
    const QWidget& volume = Volume();
    const QWidget& overlay = Edit("VolumeOverEdit");
    EXPECT_EQ(overlay.geometry(), volume.geometry());
    if (!Group("KVLSettingsGBox").isHidden()) {
      // Equal geometry does not tell which control is on top, so the topmost widget at the centre
      // is looked up. It may be a child of the overlay, hence the second condition.
      const QWidget* top = Group("KVLSettingsGBox").childAt(volume.geometry().center());
      EXPECT_TRUE(top == &overlay || overlay.isAncestorOf(top));
    }
  }

  // The panel is given apart from the kind, because a device of unknown kind keeps whichever panel
  // was already on view.
  void ExpectConnected(TKvlType kind, const char* visiblePanel, const QString& kindText) {
    SCOPED_TRACE("connected state");
    ExpectCommon(true);
    EXPECT_EQ(Form().KvlType(), kind);
    EXPECT_EQ(Label("KindPanel").text(), kindText);
    ExpectVisiblePanel(visiblePanel);
    EXPECT_TRUE(Button("ConDisconButton").isEnabled());
    // The address box is disabled while connected, so its valid colour must have gone back to the
    // default.
    EXPECT_EQ(EditColor(Edit("IPAddressEdit")), DefaultEditColor());
    // The KVLTYPE line comes first, and 55 parameters from the settings page follow it.
    EXPECT_EQ(Form().DeviceParams().Count(), 56);
  }

  void ExpectVisiblePanel(const char* panel) {
    const std::string ok = "KVLSettingsGBox";
    const std::string ck = "KVLCKSettingsGBox";
    // One side is a std::string, so the names are compared as text and not as pointers. isHidden
    // looks at the group's own flag and does not depend on the window being on screen.
    EXPECT_EQ(Group("KVLSettingsGBox").isHidden(), panel != ok);
    EXPECT_EQ(Group("KVLCKSettingsGBox").isHidden(), panel != ck);
  }

  // Every control of the panel is enabled, apart from those named.
  void ExpectPanelEnabled(const std::vector<const char*>& controls,
                          const std::vector<std::string>& disabled) {
    for (const char* name : controls) {
      SCOPED_TRACE(name);
      // The search compares std::string with the control name, so it too goes by text. A name
      // listed as disabled must really be disabled; it is not just skipped.
      const bool expected = std::find(disabled.begin(), disabled.end(), name) == disabled.end();
      EXPECT_EQ(Get<QWidget>(name).isEnabled(), expected);
    }
  }
};

TEST_F(TConnectionStateTest, StartsDisconnectedWithTheOkPanelShown) {
  // The address box starts empty, which counts as not valid, so the connect button starts
  // disabled.
  ExpectDisconnected("KVLSettingsGBox", false);
  EXPECT_EQ(Form().windowTitle(), QStringLiteral("КВЛ 500 IP"));
  // Equal limits are what keep the user from resizing the window.
  EXPECT_EQ(Form().minimumSize(), Form().maximumSize());
  EXPECT_FALSE(Form().windowFlags() &
               (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(Edit("IPAddressEdit").text(), QString());
  EXPECT_FALSE(Form().IsIpAddressStatic());
  // Neither radio button is chosen before a page is read, so a false IsIpAddressStatic does not
  // yet mean automatic addressing.
  EXPECT_FALSE(Get<QRadioButton>("IpAddressDhcpRadio").isChecked());
  EXPECT_FALSE(Get<QRadioButton>("IpAddressStaticRadio").isChecked());
  EXPECT_EQ(Combo("StreamTypeEdit").currentIndex(), -1);
  EXPECT_EQ(Combo("StreamConnTypeCKEdit").currentIndex(), -1);
  EXPECT_EQ(Combo("StreamBitrateCKEdit").currentText(), QStringLiteral("192 кбит/с"));
  EXPECT_EQ(Volume().value(), 75);
  EXPECT_EQ(Edit("VolumeOverEdit").text(), QString()) << "no change event copied the volume yet";
  EXPECT_EQ(Form().DeviceParams().Count(), 0);
  EXPECT_EQ(Form().ApplyParams().Count(), 0);
  EXPECT_EQ(Label("ConnectionPanel").width(), 80);
  EXPECT_EQ(Label("KindPanel").width(), 210);
}

TEST_F(TConnectionStateTest, PlacesTheControlsAsTheFormDescribes) {
  // Places inside a group box are given from its client area, which begins
  // 2 pixels right of and 16 below the box's own corner.
  struct TPlace {
    const char* name;
    QRect rect;
  };
  // geometry() is relative to the parent, so places inside the group boxes do not count from the
  // window's corner. The OK and CK boxes share one rectangle, and so do the spin edit and its
  // overlay, so showing one in place of the other moves nothing.
  const std::vector<TPlace> places = {
      {"IPAddressEdit", {96, 10, 161, 21}},        {"ConDisconButton", {275, 8, 105, 25}},
      {"KVLSettingsGBox", {8, 40, 372, 263}},      {"KVLCKSettingsGBox", {8, 40, 372, 263}},
      {"ApplyButton", {275, 311, 105, 25}},        {"ResetButton", {8, 311, 105, 25}},
      {"VolumeEdit", {90, 176, 161, 21}},          {"VolumeOverEdit", {90, 176, 161, 21}},
      {"StreamIPAddrEdit", {90, 232, 161, 21}},    {"StreamTypeEdit", {91, 204, 160, 21}},
      {"IpAddressGBox", {10, 52, 352, 100}},       {"NewIPAddressEdit", {82, 20, 161, 21}},
      {"NewMaskEdit", {82, 44, 161, 21}},          {"NewGWEdit", {82, 68, 161, 21}},
      {"IpAddressCKGBox", {10, 16, 352, 100}},     {"NewGWCKEdit", {82, 68, 161, 21}},
      {"StreamBitrateCKEdit", {91, 160, 160, 21}}, {"StreamConnTypeCKEdit", {91, 184, 160, 21}},
      {"StreamIPAddrCKEdit", {91, 208, 160, 21}},
  };
  for (const TPlace& place : places) {
    EXPECT_EQ(Get<QWidget>(place.name).geometry(), place.rect) << place.name;
  }
  // The status bar fills the bottom of the window: 345 + 23 gives the height of 368 that the state
  // checks expect.
  EXPECT_EQ(Get<QWidget>("MainStatusBar").geometry(), QRect(0, 345, 388, 23));
}

TEST_F(TConnectionStateTest, ConnectsToAnOkDeviceAndDisconnects) {
  StartDevice("127.0.6.2");
  EXPECT_EQ(Connect(TSettingsPage::Ok(), kvlOK), QStringList());
  ExpectConnected(kvlOK, "KVLSettingsGBox", QStringLiteral(" КВЛ ОК"));
  EXPECT_EQ(Form().DeviceParams().LineAt(0), "KVLTYPE=KVLOK");
  // Static address and a multicast stream: nothing in either panel stays disabled.
  ExpectPanelEnabled(OkPanelControls(), {});
  ExpectPanelEnabled(CkPanelControls(), {});
  // A connect takes two requests, one for the settings page and one for the status page.
  EXPECT_EQ(Requests("GET").size(), 2u);

  EXPECT_EQ(Click("ConDisconButton"), QStringList());
  // The address typed is still there and valid, so the user can connect again at once.
  ExpectDisconnected("KVLSettingsGBox", true);
  // The disconnect button empties the list, unlike Apply, which keeps it.
  EXPECT_EQ(Form().DeviceParams().Count(), 0);
  EXPECT_EQ(Edit("IPAddressEdit").text(), QStringLiteral("127.0.6.2"));
  // The device's volume 75 was already the spin edit's text, so no change
  // event copied it: the overlay is still empty. The boxes keep their texts.
  EXPECT_EQ(Volume().text(), QStringLiteral("75"));
  EXPECT_EQ(Edit("VolumeOverEdit").text(), QString());
  EXPECT_EQ(Edit("NewIPAddressEdit").text(), QStringLiteral("192.168.1.10"));
  // Still the two requests of the connect: disconnecting sends the device nothing.
  EXPECT_EQ(Device().Requests().size(), 2u);
}

TEST_F(TConnectionStateTest, KeepsTheCkPanelShownAfterDisconnectingFromACkDevice) {
  StartDevice("127.0.6.3");
  EXPECT_EQ(Connect(TSettingsPage::Ck(), kvlCK), QStringList());
  ExpectConnected(kvlCK, "KVLCKSettingsGBox", QStringLiteral(" КВЛ ЦК"));
  EXPECT_EQ(Form().DeviceParams().LineAt(0), "KVLTYPE=KVLCK");
  // Connection type "Запрос": the CK stream address stays disabled.
  ExpectPanelEnabled(CkPanelControls(), {"StreamAddressCKLabel", "StreamIPAddrCKEdit"});

  EXPECT_EQ(Click("ConDisconButton"), QStringList());
  // The kind is forgotten and its label emptied, yet the CK panel stays on view.
  ExpectDisconnected("KVLCKSettingsGBox", true);
}

TEST_F(TConnectionStateTest, DeviceOfUnknownKindLeavesTheVisiblePanelAlone) {
  StartDevice("127.0.6.4");
  EXPECT_EQ(Connect(TSettingsPage::Ok(), kvlUnknown), QStringList());
  // No kind has been known yet, so the panel on view is the one the window started with.
  ExpectConnected(kvlUnknown, "KVLSettingsGBox", QString());
  EXPECT_EQ(Form().DeviceParams().LineAt(0), "KVLTYPE=KVLUNK");
  ExpectPanelEnabled(OkPanelControls(), {});
  EXPECT_EQ(Click("ConDisconButton"), QStringList());

  // A connect to a known CK device brings up the CK panel. This gives the next connect, again of
  // unknown kind, a different panel to leave alone.
  EXPECT_EQ(Connect(TSettingsPage::Ck(), kvlCK), QStringList());
  EXPECT_EQ(Click("ConDisconButton"), QStringList());
  EXPECT_EQ(Connect(TSettingsPage::Ck(), kvlUnknown), QStringList());
  ExpectConnected(kvlUnknown, "KVLCKSettingsGBox", QString());
  // The contents of the page decide which controls are enabled, so the CK stream address is
  // disabled here even though the kind is unknown.
  ExpectPanelEnabled(CkPanelControls(), {"StreamAddressCKLabel", "StreamIPAddrCKEdit"});
  EXPECT_EQ(Click("ConDisconButton"), QStringList());
  ExpectDisconnected("KVLCKSettingsGBox", true);
}

TEST_F(TConnectionStateTest, ApplyDisconnectsButKeepsTheParametersRead) {
  StartDevice("127.0.6.7");
  ASSERT_EQ(Connect(TSettingsPage::Ck(), kvlCK), QStringList());
  ScriptPostReply();
  EXPECT_EQ(Click("ApplyButton"), QStringList());
  // For the controls Apply ends like the disconnect button; only the parameter list below tells
  // the two apart.
  ExpectDisconnected("KVLCKSettingsGBox", true);
  EXPECT_EQ(Form().DeviceParams().Count(), 56);
  EXPECT_EQ(Form().DeviceParams().LineAt(0), "KVLTYPE=KVLCK");
  // The list of what was posted survives as well, with the 28 lines of a CK body.
  EXPECT_EQ(Form().ApplyParams().Count(), 28);
}

TEST_F(TConnectionStateTest, FailedConnectReportsOnceUnderTheHourglassAndKeepsTheParameters) {
  const std::string address = "127.0.6.5";
  // The second function runs while a message box is open, so the cursor is recorded as the user
  // sees it at that moment. Its list gets one entry for each box, which also shows that the
  // failure was reported once.
  const auto connectAndWatchCursor = [&](std::vector<Qt::CursorShape>& cursors) {
    return CollectModalBoxes([&] { QTest::mouseClick(&Button("ConDisconButton"), Qt::LeftButton); },
                             [&](const QString&) { cursors.push_back(Form().cursor().shape()); });
  };

  {
    SCOPED_TRACE("nothing listens at the address");
    // The connect button is disabled until a valid address is typed, so this has to come before
    // the click.
    TypeAddress(QString::fromStdString(address));
    std::vector<Qt::CursorShape> cursors;
    EXPECT_EQ(connectAndWatchCursor(cursors), QStringList{QStringLiteral("Нет ответа от КВЛ IP")});
    EXPECT_EQ(cursors, std::vector<Qt::CursorShape>{Qt::WaitCursor});
    ExpectDisconnected("KVLSettingsGBox", true);
    // Nothing has been read yet, so there is nothing to keep.
    EXPECT_EQ(Form().DeviceParams().Count(), 0);
  }

  // Apply leaves the parameters read in place; a failed connect must not touch them.
  StartDevice(address);
  ASSERT_EQ(Connect(TSettingsPage::Ok(), kvlOK), QStringList());
  ScriptPostReply();
  ASSERT_EQ(Click("ApplyButton"), QStringList());
  ASSERT_EQ(Form().DeviceParams().Count(), 56);
  // The lines are copied as text, since an equal count of 56 would not reveal that the values had
  // been replaced.
  std::vector<std::string> linesBefore;
  for (int i = 0; i < Form().DeviceParams().Count(); ++i) {
    linesBefore.push_back(Form().DeviceParams().LineAt(i));
  }

  const std::string unauthorized = HttpReply(401, "Unauthorized");
  struct TCase {
    const char* what;
    std::vector<TScriptedReply> replies;
    QString message;
  };
  // In the first case the settings page is asked for twice before the refusal is reported. In the
  // second the settings page arrives whole and only the status page fails. That page is a CK one,
  // so values taken over too early would differ from the OK lines saved above.
  const std::vector<TCase> cases = {
      {"settings page refused twice",
       {TScriptedReply::Send(unauthorized), TScriptedReply::Send(unauthorized)},
       QStringLiteral("Ошибка авторизации")},
      {"status page missing",
       {TScriptedReply::Send(HttpReply(200, TSettingsPage::Ck().Html())),
        TScriptedReply::Send(HttpReply(404, "Not found"))},
       QStringLiteral("Не определен тип КВЛ")},
  };
  for (const TCase& failure : cases) {
    SCOPED_TRACE(failure.what);
    Device().Push(failure.replies);
    std::vector<Qt::CursorShape> cursors;
    EXPECT_EQ(connectAndWatchCursor(cursors), QStringList{failure.message});
    EXPECT_EQ(cursors, std::vector<Qt::CursorShape>{Qt::WaitCursor});
    // The OK panel stays in both cases, even after the CK settings page was received.
    ExpectDisconnected("KVLSettingsGBox", true);
    std::vector<std::string> linesAfter;
    for (int i = 0; i < Form().DeviceParams().Count(); ++i) {
      linesAfter.push_back(Form().DeviceParams().LineAt(i));
    }
    EXPECT_EQ(linesAfter, linesBefore);
  }
}

// Builds the text of the dump box: each line is "name: value" and ends in CR LF, the last one
// included. It starts with "KVLTYPE: KVLOK" for an OK device, although the list itself keeps that
// line as KVLTYPE=KVLOK.
std::string ExpectedDump(const TSettingsPage& page, const std::string& kind) {
  std::string text = "KVLTYPE: " + kind + "\r\n";
  for (const std::string& name : ReadingOrder()) {
    text += name + ": " + page.Value(name) + "\r\n";
  }
  return text;
}

TEST_F(TConnectionStateTest, DumpListsTheParametersReadUntilADisconnect) {
  // One box with an empty text is expected, which is not the same as no box at all.
  EXPECT_EQ(ShowDump(), QStringList{QString()});

  StartDevice("127.0.6.6");
  TSettingsPage page = TSettingsPage::Ok();
  page.Set("S800", "").Set("B244", "abc");
  ASSERT_EQ(Connect(page, kvlOK), QStringList());
  // The display replaced the empty stream address, and the dump shows it.
  TSettingsPage shown = page;
  // Only S800 differs from the page sent. The volume "abc" must appear in the dump as it was read.
  shown.Set("S800", page.Value("S700"));
  const QStringList expected{QString::fromStdString(ExpectedDump(shown, "KVLOK"))};
  EXPECT_EQ(ShowDump(), expected);

  ScriptPostReply();
  ASSERT_EQ(Click("ApplyButton"), QStringList());
  ASSERT_FALSE(Form().IsConnected());
  // The dump does not need a connection, only the parameters that Apply left in place.
  EXPECT_EQ(ShowDump(), expected);

  ASSERT_EQ(Connect(TSettingsPage::Ck(), kvlCK), QStringList());
  // A new connect replaces the earlier list completely; nothing of the OK device may remain.
  EXPECT_EQ(ShowDump(),
            QStringList{QString::fromStdString(ExpectedDump(TSettingsPage::Ck(), "KVLCK"))});
  ASSERT_EQ(Click("ConDisconButton"), QStringList());
  EXPECT_EQ(ShowDump(), QStringList{QString()});
}

// The whole dump on a screen too small for it: a modal box inside the screen,
// the text scrolled in it, and the text copied as shown.
TEST_F(TConnectionStateTest, DumpBoxFitsTheScreenAndItsTextCanBeCopied) {
  StartDevice("127.0.12.10");
  ASSERT_EQ(Connect(TSettingsPage::Ok(), kvlOK), QStringList());
  const QString dump = QString::fromStdString(ExpectedDump(TSettingsPage::Ok(), "KVLOK"));
  QString shownText;
  QString copied;
  // These values fail the checks at the end unless the function below sets them. An ASSERT in it
  // leaves only that function, so a box that was not found still fails the test.
  bool insideScreen = false;
  bool modal = false;
  int scrollRange = 0;
  // The box can be examined only while it is open, so results are stored in the variables above
  // and compared after it has closed.
  const QStringList texts = ShowDump([&](const QString&) {
    auto* box = qobject_cast<TTextBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    modal = box->isModal();
    const QRect available = box->screen()->availableGeometry();
    auto* view = box->findChild<QPlainTextEdit*>();
    ASSERT_NE(view, nullptr);
    const QWidget* buttons = box->findChild<QDialogButtonBox*>();
    // Guards the test itself: on a screen with room for all 56 lines the text would not need to
    // scroll, and the scroll check would say nothing about the box.
    ASSERT_GT(56 * view->fontMetrics().lineSpacing() + buttons->height(), available.height())
        << "the test needs a screen lower than the dump";
    // The frame is compared in screen coordinates and includes the title bar. The buttons are
    // placed relative to the box, so they are compared with its own rectangle.
    insideScreen =
        available.contains(box->frameGeometry()) && box->rect().contains(buttons->geometry());
    scrollRange = view->verticalScrollBar()->maximum();
    shownText = view->toPlainText();
    // Cleared first, so that text already on the clipboard cannot pass for a successful copy.
    QApplication::clipboard()->clear();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    copied = QApplication::clipboard()->text();
  });
  EXPECT_EQ(texts, QStringList{dump});
  EXPECT_TRUE(modal);
  EXPECT_TRUE(insideScreen);
  EXPECT_GT(scrollRange, 0);
  QString lines = dump;
  // The box is handed CR LF line ends, but the text view returns plain line feeds both as its text
  // and when copying.
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  EXPECT_EQ(shownText, lines);
  EXPECT_EQ(copied, lines);
}

}  // namespace
}  // namespace kvl::test
