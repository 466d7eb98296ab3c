// The device address box: trimming, validity colours, the connect button and Enter.

#include <QTest>

#include "ModalBoxes.h"
#include "WindowFixture.h"

namespace kvl::test {
namespace {

using TDeviceAddressBoxTest = TWindowTest;

// All texts go through the same box in turn, so colour and button must follow each change; the
// refused texts come after accepted ones and have to undo their verdict.
TEST_F(TDeviceAddressBoxTest, ColoursTheBoxAndEnablesTheButtonByValidity) {
  struct TCase {
    QString text;
    bool valid;
  };
  const std::vector<TCase> cases = {
      {"192.168.1.2", true},
      {"192.168.1.20", true},
      {"0.0.0.0", true},
      {"127.0.0.1", true},
      {"223.255.255.255", true},
      {"010.001.002.003", true},
      {"224.0.0.1", false},
      {"192.168.1.256", false},
      {"192.168.1", false},
      {"192.168.1.2.3", false},
      {"1234.1.1.1", false},
      {"abc", false},
      {"", false},
  };
  for (const TCase& entry : cases) {
    SCOPED_TRACE(entry.text.toStdString());
    TypeAddress(entry.text);
    EXPECT_EQ(Edit("IPAddressEdit").text(), entry.text);
    EXPECT_EQ(EditColor(Edit("IPAddressEdit")), entry.valid ? kValidColor : kInvalidColor);
    EXPECT_EQ(Button("ConDisconButton").isEnabled(), entry.valid);
  }
}

TEST_F(TDeviceAddressBoxTest, TrimsBlanksAndControlCharactersAtBothEnds) {
  struct TCase {
    const char* what;
    QString before;
    // Column where the text goes in; the insertion moves the caret on by the length of `typed`
    // before any trimming shows.
    int caret;
    QString typed;
    QString after;
    int caretAfter;
  };
  const std::vector<TCase> cases = {
      // Column 1 after the edit: the caret stays where writing the text left it.
      {"blank typed in front", "192.168.1.2", 0, " ", "192.168.1.2", 11},
      {"blanks pasted behind", "192.168.1.2", 11, "   ", "192.168.1.2", 11},
      // The remembered column is restored as it is, not shifted by what was removed.
      {"pasted with leading blanks", "68.1.2", 0, "  192.1", "192.168.1.2", 7},
      {"tab and control character around", "", 0, QStringLiteral("\t10.0.0.1\x01 "), "10.0.0.1", 8},
      {"blank inside stays", "192.168.1.2", 3, " ", "192 .168.1.2", 4},
      {"no-break space stays", "192.168.1.2", 0, QStringLiteral("\u00A0"),
       QStringLiteral("\u00A0192.168.1.2"), 1},
  };
  QLineEdit& box = Edit("IPAddressEdit");
  for (const TCase& entry : cases) {
    SCOPED_TRACE(entry.what);
    TypeAddress(entry.before);
    // Set after TypeAddress, since writing the address moves the caret as well.
    box.setCursorPosition(entry.caret);
    box.insert(entry.typed);
    EXPECT_EQ(box.text(), entry.after);
    EXPECT_EQ(box.cursorPosition(), entry.caretAfter);
    // Only these two results are addresses; the inner blank and the no-break space make the others
    // invalid. A new case that ends in another valid address has to be added here.
    const bool valid =
        entry.after == QStringLiteral("192.168.1.2") || entry.after == QStringLiteral("10.0.0.1");
    EXPECT_EQ(EditColor(box), valid ? kValidColor : kInvalidColor);
    EXPECT_EQ(Button("ConDisconButton").isEnabled(), valid);
  }
}

TEST_F(TDeviceAddressBoxTest, EnterConnectsWithOrWithoutModifiers) {
  StartDevice("127.0.6.20");
  struct TCase {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const std::vector<TCase> cases = {
      {"Return", Qt::Key_Return, Qt::NoModifier},
      {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier},
      {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
  };
  // Running total, because the device's request log is not cleared between rounds: two GETs for
  // each connect, so 2, 4, 6 and 8.
  std::size_t gets = 0;
  for (const TCase& entry : cases) {
    SCOPED_TRACE(entry.what);
    TypeAddress("127.0.6.20");
    // The reply must be scripted before the key press, which connects at once; each round uses up
    // its own.
    ScriptRead(TSettingsPage::Ok(), kvlOK);
    QLineEdit& box = Edit("IPAddressEdit");
    EXPECT_EQ(CollectModalBoxes([&] { QTest::keyClick(&box, entry.key, entry.modifiers); }),
              QStringList());
    EXPECT_TRUE(Form().IsConnected());
    EXPECT_EQ(Form().KvlType(), kvlOK);
    gets += 2;
    EXPECT_EQ(Requests("GET").size(), gets);
    // Once connected, the same button disconnects, which the next round needs to start from.
    ASSERT_EQ(Click("ConDisconButton"), QStringList());
  }
}

TEST_F(TDeviceAddressBoxTest, InvalidAddressNeitherConnectsNorComplains) {
  StartDevice("127.0.6.21");
  // The second text begins with the running device's own address, so a box that cut it at the
  // blank would connect and leave a request behind.
  for (const QString& text :
       {QStringLiteral("127.0.6"), QStringLiteral("127.0.6.21 x"), QStringLiteral("")}) {
    SCOPED_TRACE(text.toStdString());
    TypeAddress(text);
    QLineEdit& box = Edit("IPAddressEdit");
    EXPECT_EQ(CollectModalBoxes([&] { QTest::keyClick(&box, Qt::Key_Return); }), QStringList());
    EXPECT_FALSE(Button("ConDisconButton").isEnabled());
    EXPECT_EQ(Click("ConDisconButton"), QStringList());
    EXPECT_FALSE(Form().IsConnected());
  }
  // Checked once after the loop: the log covers Enter and the button click for all three texts.
  EXPECT_TRUE(Device().Requests().empty());
}

// The box has no length limit: a stray character far behind an address is
// kept, so the text is not trimmed to a valid address.
TEST_F(TDeviceAddressBoxTest, KeepsALongPastedTextWhole) {
  const QString pasted =
      QStringLiteral("192.168.1.2") + QString(40000, QLatin1Char(' ')) + QStringLiteral("x");
  TypeAddress(pasted);
  EXPECT_EQ(Edit("IPAddressEdit").text(), pasted);
  EXPECT_EQ(EditColor(Edit("IPAddressEdit")), kInvalidColor);
  EXPECT_FALSE(Button("ConDisconButton").isEnabled());
}

}  // namespace
}  // namespace kvl::test
