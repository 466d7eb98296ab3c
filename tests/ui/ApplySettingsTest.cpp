// Apply as the device sees it on the wire, its failures, and Reset.

#include <QTest>

#include "TestPassword.h"
#include "WindowFixture.h"

namespace kvl::test {
namespace {

// Drives the settings window against a scripted device and checks the exact request Apply sends,
// the message and state after a post that fails, and what Reset puts back. A test starts the
// device at its own loopback address, connects with a prepared page and a device kind, edits
// controls and then applies. ApplyAccepted runs one accepted Apply and returns its body, and
// Posted picks a single value out of it. An Apply that reaches the device ends the connection, so
// each further one needs a new Connect first. kPw is the password as it stands in a body, already
// encoded, and is joined to the expected text unchanged.
const std::string kPw = kTestPasswordEncoded;

class TApplySettingsTest : public TWindowTest {
 protected:
  // Clicks Apply against a device that accepts the post; returns the one body
  // posted. The window ends disconnected, silently, keeping what it read.
  std::string ApplyAccepted() {
    // The reply is queued before the click, because the state is checked as soon as Click returns.
    ScriptPostReply();
    // The device keeps the requests of earlier Applies in the same test, so the new post is found
    // by the growth of the list, not by its length.
    const std::size_t postsBefore = Requests("POST").size();
    const int readLines = Form().DeviceParams().Count();
    EXPECT_EQ(Click("ApplyButton"), QStringList());
    EXPECT_FALSE(Form().IsConnected());
    EXPECT_EQ(Label("ConnectionPanel").text(), QStringLiteral(" Отключено"));
    // Apply must leave the list of parameters read at its old length; only the connection ends.
    EXPECT_EQ(Form().DeviceParams().Count(), readLines);
    const std::vector<std::string> posts = Requests("POST");
    // A fatal ASSERT cannot be used in a function that returns a value, so the failure is added by
    // hand. The early return also keeps back() from being called on an empty list.
    if (posts.size() != postsBefore + 1) {
      ADD_FAILURE() << "expected one POST, got " << posts.size() - postsBefore;
      return {};
    }
    return RequestBody(posts.back());
  }

  // The value posted under `name`, or "(none)" when the body has no such pair.
  static std::string Posted(const std::string& body, const std::string& name) {
    // Matching the name together with "=" at position 0 keeps B0 from matching N8B0=255. The first
    // match wins. A pair with an empty value, such as S900=, gives "", which stays distinct from
    // "(none)".
    for (const std::string& pair : FormPairs(body)) {
      if (pair.rfind(name + "=", 0) == 0) {
        return pair.substr(name.size() + 1);
      }
    }
    return "(none)";
  }
};

TEST_F(TApplySettingsTest, PostsTheOkSettingsWithAStaticAddress) {
  StartDevice("127.0.6.100");
  ASSERT_EQ(Connect(TSettingsPage::Ok(), kvlOK), QStringList());
  // The click clears a box that the page had set: without it this page posts B277b7=1, as the
  // malformed address test shows.
  Get<QCheckBox>("SonicIPCheckBox").click();
  Retype("NewIPAddressEdit", "010.001.002.003");
  // An empty gateway is no error; it is posted as four zeros in B4 to B7.
  Retype("NewGWEdit", "");
  const std::string body = ApplyAccepted();
  // The body is compared whole, so the order of the pairs and the escaping count too: ":" becomes
  // %3A and "/" becomes %2F. The password goes out twice, as a and as P1.
  EXPECT_EQ(body, "L=uiradvanced.html&a=" + kPw +
                      "&B277b7=0&B0=10&B1=1&B2=2&B3=3&N8B0=255&N8B1=255&N8B2=255&N8B3=0"
                      "&B4=0&B5=0&B6=0&B7=0&B244=75&S700=rtp%3A%2F%2F0.0.0.0%3A5555"
                      "&S800=rtp%3A%2F%2F239.1.2.3%3A4444&S900=&W283=65480&P1=" +
                      kPw);
  // ApplyParams keeps one line for each pair posted: L, a and B277b7, twelve address bytes, then
  // B244, S700, S800, S900, W283 and P1 make 21.
  EXPECT_EQ(Form().ApplyParams().Count(), 21);

  const std::string head = RequestHead(Requests("POST").front());
  // Basic authorization with an empty user name: the encoded text is ":" followed by the plain
  // password, not the encoded form used in the body.
  const std::string auth = QByteArray(":").append(kTestPassword).toBase64().toStdString();
  // Comparing the whole head also pins the order of the header lines and rules out extra ones.
  // Content-Length is the size of the body after escaping.
  EXPECT_EQ(head, "POST /setup.cgi HTTP/1.1\r\nHost: 127.0.6.100:65480\r\nAuthorization: Basic " +
                      auth +
                      "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                      "Content-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n");
}

TEST_F(TApplySettingsTest, PostsZerosForAnAutomaticAddress) {
  StartDevice("127.0.6.101");
  ASSERT_EQ(Connect(TSettingsPage::Ok()
                        .Set("B277b7", "0")
                        .SetDotted("B0", "0.0.0.0")
                        .Set("S800", "brtp://192.168.1.20:4444")
                        .Set("B244", "abc"),
                    kvlOK),
            QStringList());
  ASSERT_FALSE(Form().IsIpAddressStatic());
  Retype("StreamIPAddrEdit", "");
  const std::string body = ApplyAccepted();
  // With automatic addressing the mask and gateway go out as zeros along with the address. The
  // volume "abc" is passed on as read, though it is no number.
  EXPECT_EQ(body, "L=uiradvanced.html&a=" + kPw +
                      "&B277b7=0&B0=0&B1=0&B2=0&B3=0&N8B0=0&N8B1=0&N8B2=0&N8B3=0"
                      "&B4=0&B5=0&B6=0&B7=0&B244=abc&S700=rtp%3A%2F%2F0.0.0.0%3A5555"
                      "&S800=brtp%3A%2F%2F%3A4444&S900=&W283=65480&P1=" +
                      kPw);
}

TEST_F(TApplySettingsTest, PostsTheStreamAddressByStreamType) {
  StartDevice("127.0.6.102");
  struct TCase {
    int index;
    QString address;
    std::string s800;
  };
  const std::vector<TCase> cases = {
      {0, "239.5.5.5", "rtp%3A%2F%2F0.0.0.0%3A4444"},
      {1, "239.5.5.5", "rtp%3A%2F%2F239.5.5.5%3A4444"},
      {2, "192.168.7.7", "brtp%3A%2F%2F192.168.7.7%3A4444"},
      {1, " 1.2.3.4 ", "rtp%3A%2F%2F%201.2.3.4%20%3A4444"},
  };
  for (const TCase& entry : cases) {
    SCOPED_TRACE(entry.index);
    // Connecting again in each pass is needed because the Apply of the pass before disconnected
    // the window. It also brings back the same multicast address as the starting point.
    ASSERT_EQ(Connect(TSettingsPage::Ok().Set("S800", "rtp://239.1.2.3:4444"), kvlOK),
              QStringList());
    // The address is typed before the type is picked, since the address box is disabled while type
    // 0 is shown.
    Retype("StreamIPAddrEdit", entry.address);
    Pick("StreamTypeEdit", entry.index);
    EXPECT_EQ(Posted(ApplyAccepted(), "S800"), entry.s800);
  }
}

TEST_F(TApplySettingsTest, LeavesOutTheStreamAddressWithoutAStreamType) {
  StartDevice("127.0.6.103");
  ASSERT_EQ(Connect(TSettingsPage::Ok().Set("S800", "http://192.168.1.20:80"), kvlOK),
            QStringList());
  // A scheme other than rtp or brtp selects no entry, and index -1 is the condition under test.
  ASSERT_EQ(Combo("StreamTypeEdit").currentIndex(), -1);
  const std::string body = ApplyAccepted();
  // The pair is left out altogether, not sent empty, so the body has 20 pairs where the usual OK
  // body has 21.
  EXPECT_EQ(Posted(body, "S800"), "(none)");
  EXPECT_EQ(FormPairs(body).size(), 20u);
  EXPECT_EQ(Form().ApplyParams().Count(), 20);
}

TEST_F(TApplySettingsTest, PostsTheCkSettings) {
  StartDevice("127.0.6.104");
  // The spoken address is always off for a CK unit, whatever the box shows.
  const TSettingsPage page = TSettingsPage::Ck().Set("B277b7", "0").Set("B505", "24");
  ASSERT_EQ(Connect(page, kvlCK), QStringList());
  // The page says B277b7=0, yet the box is checked and 1 is posted.
  ASSERT_TRUE(Get<QCheckBox>("SonicIPCheckBox").isChecked());
  const std::string passwords = "&S122=" + kPw + "&S130=" + kPw + "&S138=" + kPw + "&S146=" + kPw;
  // As read, the stream connection type posts B528=3 with an empty S1042 and port 0 in W513. A CK
  // body has no a or P1; the password goes out under four S names instead.
  EXPECT_EQ(ApplyAccepted(),
            "L=uiradvanced.html&B277b7=1&B0=192&B1=168&B2=1&B3=50&N8B0=255&N8B1=255&N8B2=0"
            "&N8B3=0&B4=192&B5=168&B6=1&B7=1&B527=7&S944=0.0.0.0&W511=4444&B528=3&S1042="
            "&W513=0&B486=1&B504=2&B505=24&W283=65480" +
                passwords);
  EXPECT_EQ(Form().ApplyParams().Count(), 28);

  ASSERT_EQ(Connect(page, kvlCK), QStringList());
  // With the type read from the page the address box is disabled, hence the type is picked before
  // the address is typed.
  Pick("StreamConnTypeCKEdit", 2);
  Retype("StreamIPAddrCKEdit", "239.0.0.5");
  Pick("StreamBitrateCKEdit", 6);
  // Emptied address and gateway boxes post zeros here too, while the untouched mask keeps
  // 255.255.0.0.
  Retype("NewIPAddressCKEdit", "");
  Retype("NewGWCKEdit", "");
  EXPECT_EQ(ApplyAccepted(),
            "L=uiradvanced.html&B277b7=1&B0=0&B1=0&B2=0&B3=0&N8B0=255&N8B1=255&N8B2=0"
            "&N8B3=0&B4=0&B5=0&B6=0&B7=0&B527=7&S944=0.0.0.0&W511=4444&B528=6"
            "&S1042=239.0.0.5&W513=4444&B486=1&B504=2&B505=40&W283=65480" +
                passwords);

  // Index 1 posts the same B528=6 and port 4444 as index 2 did above; only the address typed
  // differs.
  ASSERT_EQ(Connect(page, kvlCK), QStringList());
  Pick("StreamConnTypeCKEdit", 1);
  Retype("StreamIPAddrCKEdit", "10.0.0.7");
  const std::string body = ApplyAccepted();
  EXPECT_EQ(Posted(body, "B528"), "6");
  EXPECT_EQ(Posted(body, "S1042"), "10.0.0.7");
  EXPECT_EQ(Posted(body, "W513"), "4444");
}

TEST_F(TApplySettingsTest, PostsOnlyTheNetworkForADeviceOfUnknownKind) {
  StartDevice("127.0.6.105");
  ASSERT_EQ(Connect(TSettingsPage::Ok().Set("B277b7", "0"), kvlUnknown), QStringList());
  Retype("NewIPAddressEdit", "10.1.1.1");
  Retype("NewMaskCKEdit", "255.0.0.0");
  EXPECT_EQ(ApplyAccepted(),
            "L=uiradvanced.html&B277b7=1&B0=192&B1=168&B2=1&B3=10&N8B0=255&N8B1=0&N8B2=0"
            "&N8B3=0&B4=192&B5=168&B6=1&B7=1&W283=65480");
  // Fourteen pairs up to the gateway plus W283 make 15: no volume, stream or password is sent when
  // the kind is unknown.
  EXPECT_EQ(Form().ApplyParams().Count(), 15);
}

TEST_F(TApplySettingsTest, MalformedStaticAddressStopsApplyBeforeSending) {
  StartDevice("127.0.6.106");
  ASSERT_EQ(Connect(TSettingsPage::Ok(), kvlOK), QStringList());
  Retype("NewIPAddressEdit", "192.168.1.300");
  // This reply is not used up by the refused Apply. It stays queued and answers the second click
  // below, which is why no other reply is scripted there.
  ScriptPostReply();
  EXPECT_EQ(Click("ApplyButton"),
            QStringList{QStringLiteral("SplitBytes: Неправильный IP-адрес!")});
  EXPECT_TRUE(Requests("POST").empty());
  EXPECT_TRUE(Form().IsConnected());
  EXPECT_EQ(Label("ConnectionPanel").text(), QStringLiteral(" Подключено"));
  EXPECT_TRUE(Button("ApplyButton").isEnabled());
  // The list is filled as Apply goes, so it stops at L, a and B277b7, the three lines added before
  // the address was split.
  ASSERT_EQ(Form().ApplyParams().Count(), 3);
  EXPECT_EQ(Form().ApplyParams().LineAt(2), "B277b7=1");

  // Mended, the same Apply goes through.
  Retype("NewIPAddressEdit", "192.168.1.30");
  EXPECT_EQ(Click("ApplyButton"), QStringList());
  // One post in total, so the refused attempt sent nothing even late.
  ASSERT_EQ(Requests("POST").size(), 1u);
  EXPECT_FALSE(Form().IsConnected());
}

TEST_F(TApplySettingsTest, MalformedCkAddressStopsApplyBeforeSending) {
  StartDevice("127.0.6.107");
  ASSERT_EQ(Connect(TSettingsPage::Ck(), kvlCK), QStringList());
  // A leading space is enough to make a gateway malformed, unlike the stream address of an OK
  // device, which is sent with its spaces.
  Retype("NewGWCKEdit", " 192.168.1.1");
  EXPECT_EQ(Click("ApplyButton"),
            QStringList{QStringLiteral("SplitBytes: Неправильный IP-адрес!")});
  EXPECT_TRUE(Requests("POST").empty());
  EXPECT_TRUE(Form().IsConnected());
  // L, B277b7 and the address and mask lines were added before the gateway failed.
  EXPECT_EQ(Form().ApplyParams().Count(), 10);
}

TEST_F(TApplySettingsTest, FailedPostIsReportedAndDisconnects) {
  StartDevice("127.0.6.108");
  // A reply whose head arrives but whose chunked body is broken.
  const auto broken = [](int status) {
    return TScriptedReply::Send("HTTP/1.1 " + std::to_string(status) +
                                " X\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nnot a chunk");
  };
  struct TCase {
    const char* what;
    std::vector<TScriptedReply> replies;
    std::size_t posts;
    QStringList boxes;
  };
  // A 401 whose body cannot be read is posted a second time, hence two replies and two posts; a
  // 401 read whole is reported after one. Statuses 401 and 404 have messages of their own, while
  // 302, 400, 500 and a closed connection share the general one.
  const std::vector<TCase> cases = {
      {"401, body read fails twice",
       {broken(401), broken(401)},
       2,
       {QStringLiteral("Ошибка авторизации")}},
      {"404, body read fails", {broken(404)}, 1, {QStringLiteral("Неправильный запрос")}},
      {"closed without a word",
       {TScriptedReply::Close()},
       1,
       {QStringLiteral("Неизвестная ошибка")}},
      // A reply read whole is taken by its status: success only for 2xx.
      {"complete 200 reply", {TScriptedReply::Send(HttpReply(200, "saved"))}, 1, {}},
      {"complete 204 reply", {TScriptedReply::Send("HTTP/1.1 204 No Content\r\n\r\n")}, 1, {}},
      {"complete 401 reply",
       {TScriptedReply::Send(HttpReply(401, "Unauthorized"))},
       1,
       {QStringLiteral("Ошибка авторизации")}},
      {"complete 404 reply",
       {TScriptedReply::Send(HttpReply(404, "Not Found"))},
       1,
       {QStringLiteral("Неправильный запрос")}},
      {"complete 500 reply",
       {TScriptedReply::Send(HttpReply(500, "Oops"))},
       1,
       {QStringLiteral("Неизвестная ошибка")}},
      {"complete 302 reply",
       {TScriptedReply::Send("HTTP/1.1 302 Found\r\nLocation: /\r\nContent-Length: 0\r\n\r\n")},
       1,
       {QStringLiteral("Неизвестная ошибка")}},
      {"complete 400 reply",
       {TScriptedReply::Send(HttpReply(400, "Bad Request"))},
       1,
       {QStringLiteral("Неизвестная ошибка")}},
  };
  for (const TCase& entry : cases) {
    SCOPED_TRACE(entry.what);
    ASSERT_EQ(Connect(TSettingsPage::Ok(), kvlOK), QStringList());
    const std::size_t postsBefore = Requests("POST").size();
    // The replies are pushed only once connected, so that they meet the post and not the requests
    // Connect makes.
    Device().Push(entry.replies);
    EXPECT_EQ(Click("ApplyButton"), entry.boxes);
    EXPECT_EQ(Requests("POST").size() - postsBefore, entry.posts);
    // Success and failure end alike: disconnected, with all 56 lines read still in place.
    EXPECT_FALSE(Form().IsConnected());
    EXPECT_EQ(Form().DeviceParams().Count(), 56);
  }

  SCOPED_TRACE("nothing listens any more");
  ASSERT_EQ(Connect(TSettingsPage::Ok(), kvlOK), QStringList());
  // The device stops only after the connect, so it is the post that finds no listener. This has
  // its own message, unlike a connection accepted and then closed.
  StopDevice();
  EXPECT_EQ(Click("ApplyButton"), QStringList{QStringLiteral("Нет ответа от КВЛ IP")});
  EXPECT_FALSE(Form().IsConnected());
  EXPECT_EQ(Form().DeviceParams().Count(), 56);
  EXPECT_EQ(Button("ConDisconButton").text(), QStringLiteral("Подключиться"));
}

TEST_F(TApplySettingsTest, SendsTheVolumeTextAsShown) {
  StartDevice("127.0.6.109");
  // An empty text, a word and a number of four digits are texts a plain spin box would correct;
  // here each must survive and be posted unchanged.
  for (const std::string volume : {"", "abc", "1000"}) {
    SCOPED_TRACE("B244=" + volume);
    ASSERT_EQ(Connect(TSettingsPage::Ok().Set("B244", volume), kvlOK), QStringList());
    // Focus moving through the spin edit and Return must not replace the text read.
    QSpinBox& spin = Volume();
    Form().activateWindow();
    // Focus events reach a control only in the active window; without this wait the focus steps
    // below could pass without testing anything.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    spin.setFocus();
    QTest::keyClick(&spin, Qt::Key_Return);
    // Taking the focus away is the other moment, besides Return, when a spin box normally rewrites
    // its text.
    Button("ApplyButton").setFocus();
    EXPECT_EQ(spin.text(), QString::fromStdString(volume));
    EXPECT_EQ(Posted(ApplyAccepted(), "B244"), volume);
  }

  // A user edit replaces the text read; typing stops at three characters.
  ASSERT_EQ(Connect(TSettingsPage::Ok().Set("B244", "abc"), kvlOK), QStringList());
  QSpinBox& spin = Volume();
  spin.selectAll();
  // The first key replaces the selected "abc" and the fourth is dropped, so 0405 becomes 040. The
  // leading zero is kept and posted; it is not turned into 40.
  QTest::keyClicks(&spin, "0405");
  EXPECT_EQ(spin.text(), QStringLiteral("040"));
  EXPECT_EQ(Edit("VolumeOverEdit").text(), QStringLiteral("040"));
  EXPECT_EQ(Posted(ApplyAccepted(), "B244"), "040");
}

TEST_F(TApplySettingsTest, ResetShowsTheValuesReadWithoutTalkingToTheDevice) {
  StartDevice("127.0.6.110");
  const TSettingsPage page = TSettingsPage::Ok().Set("S800", "").Set("B244", "60");
  ASSERT_EQ(Connect(page, kvlOK), QStringList());
  // All requests are counted, not just posts, so that a fresh read of the page by Reset would show
  // up as well.
  const std::size_t requests = Device().Requests().size();

  Get<QCheckBox>("SonicIPCheckBox").click();
  Retype("NewIPAddressEdit", "10.0.0.1");
  Retype("NewMaskEdit", "255.0.0.0");
  Retype("NewGWEdit", "");
  // Clicked after the address boxes are filled, because automatic addressing disables their group.
  // Reset then has to enable the group again as well as restore the texts.
  Get<QRadioButton>("IpAddressDhcpRadio").click();
  Volume().selectAll();
  QTest::keyClicks(&Volume(), "5");
  Pick("StreamTypeEdit", 2);
  Retype("StreamIPAddrEdit", "192.168.9.9");
  // The CK boxes are changed too, although the device is an OK one: Reset must restore both
  // panels.
  Retype("NewIPAddressCKEdit", "1.1.1.1");
  Pick("StreamConnTypeCKEdit", 0);
  Pick("StreamBitrateCKEdit", 0);

  EXPECT_EQ(Click("ResetButton"), QStringList());
  EXPECT_EQ(Device().Requests().size(), requests);
  EXPECT_TRUE(Form().IsConnected());
  EXPECT_FALSE(Get<QCheckBox>("SonicIPCheckBox").isChecked());
  EXPECT_TRUE(Form().IsIpAddressStatic());
  EXPECT_TRUE(Group("IpAddressGBox").isEnabled());
  EXPECT_EQ(Edit("NewIPAddressEdit").text(), QStringLiteral("192.168.1.10"));
  EXPECT_EQ(Edit("NewMaskEdit").text(), QStringLiteral("255.255.255.0"));
  EXPECT_EQ(Edit("NewGWEdit").text(), QStringLiteral("192.168.1.1"));
  // Written while their group was still disabled: the boxes' own flags decide.
  for (const char* name : {"NewIPAddressEdit", "NewMaskEdit", "NewGWEdit"}) {
    EXPECT_EQ(EditColor(Edit(name)), kValidColor) << name;
  }
  EXPECT_EQ(Volume().text(), QStringLiteral("60"));
  EXPECT_EQ(Edit("VolumeOverEdit").text(), QStringLiteral("60"));
  // The stream address read empty was replaced by S700 at connect.
  EXPECT_EQ(Combo("StreamTypeEdit").currentIndex(), 0);
  EXPECT_EQ(Edit("StreamIPAddrEdit").text(), QStringLiteral("0.0.0.0"));
  EXPECT_FALSE(Edit("StreamIPAddrEdit").isEnabled());
  EXPECT_EQ(Edit("NewIPAddressCKEdit").text(), QStringLiteral("192.168.1.10"));
  EXPECT_EQ(Combo("StreamConnTypeCKEdit").currentIndex(), 2);
  EXPECT_EQ(Edit("StreamIPAddrCKEdit").text(), QStringLiteral("239.0.0.5"));
  EXPECT_EQ(Combo("StreamBitrateCKEdit").currentIndex(), 4);

  // What Reset showed is what Apply sends.
  const std::string body = ApplyAccepted();
  EXPECT_EQ(Posted(body, "B0"), "192");
  EXPECT_EQ(Posted(body, "B244"), "60");
  // Only the type and address shown come from S700. The port posted is 4444, although S700 itself
  // goes out with 5555.
  EXPECT_EQ(Posted(body, "S800"), "rtp%3A%2F%2F0.0.0.0%3A4444");
}

}  // namespace
}  // namespace kvl::test
