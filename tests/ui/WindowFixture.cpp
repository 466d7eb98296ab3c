/*
 * Gives the window tests a main window, a scripted device and the actions of a user on them. SetUp
 * opens the window; a test then calls StartDevice before Connect, ScriptRead or ScriptPostReply,
 * which use the device without a check. Connect queues the replies, types the address and clicks,
 * and Click returns the texts of the modal boxes that came up meanwhile. What the device received
 * can be taken apart afterwards with Requests and the free functions for head, body and form
 * pairs.
 */
#include "WindowFixture.h"

#include <QApplication>
#include <QPalette>
#include <QTest>

#include "ModalBoxes.h"

namespace kvl::test {

// A disabled widget's palette answers for its Disabled group; the colours are set
// for every group, so the Active one stands for all.
QColor DefaultEditColor() {
  return QPalette().color(QPalette::Active, QPalette::Base);
}

QColor EditColor(const QWidget& edit) {
  return edit.palette().color(QPalette::Active, QPalette::Base);
}

const std::vector<const char*>& OkPanelControls() {
  static const std::vector<const char*> names = {
      "VolumeLabel",       "StreamAddressLabel", "SonicIPCheckBox",      "StreamIPAddrEdit",
      "VolumeEdit",        "VolumeOverEdit",     "IpAddressDhcpRadio",   "IpAddressGBox",
      "NewIPAddressLabel", "NewMaskLabel",       "NewGWLabel",           "NewIPAddressEdit",
      "NewMaskEdit",       "NewGWEdit",          "IpAddressStaticRadio", "StreamTypeLabel",
      "StreamTypeEdit",    "StreamParamsLabel"};
  return names;
}

const std::vector<const char*>& CkPanelControls() {
  static const std::vector<const char*> names = {
      "StreamTypeCKLabel",     "StreamIPAddrCKEdit",   "IpAddressCKGBox",
      "NewIPAddressLabel1",    "NewMaskLabel1",        "NewGWLabel1",
      "NewIPAddressCKEdit",    "NewMaskCKEdit",        "NewGWCKEdit",
      "StreamSettingsCKLabel", "StreamConnTypeCKEdit", "StreamAddressCKLabel",
      "StreamBitrateCKLabel",  "StreamBitrateCKEdit"};
  return names;
}

// The body starts after the first blank line, four characters further on. Without a blank line it
// is empty and RequestHead returns the whole text, so head plus body always equals the request.
std::string RequestBody(const std::string& raw) {
  const auto end = raw.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : raw.substr(end + 4);
}

std::string RequestHead(const std::string& raw) {
  const auto end = raw.find("\r\n\r\n");
  return end == std::string::npos ? raw : raw.substr(0, end + 4);
}

// Keeps empty pieces: "a=1&b=2&" gives "a=1", "b=2" and "". An empty body gives no pairs at all.
// The pairs are not decoded.
std::vector<std::string> FormPairs(const std::string& body) {
  std::vector<std::string> pairs;
  std::size_t start = 0;
  while (start <= body.size() && !body.empty()) {
    const auto amp = body.find('&', start);
    pairs.push_back(body.substr(start, amp == std::string::npos ? std::string::npos : amp - start));
    if (amp == std::string::npos) {
      break;
    }
    start = amp + 1;
  }
  return pairs;
}

// No networks and no ports: no new ip is out of reach and none is probed, so
// the tests that move a unit send nothing beyond their loopback device.
std::unique_ptr<TMainForm> TWindowTest::NewForm() {
  auto form = std::make_unique<TMainForm>();
  form->SetAddressGuards({});
  return form;
}

void TWindowTest::SetUp() {
  FForm = NewForm();
  FForm->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
}

// The old window is destroyed before the new one is made, so the two never exist together. The
// device and its recorded requests stay. It throws because a fatal gtest check would only leave
// this function.
void TWindowTest::ReopenWindow() {
  FForm.reset();
  FForm = NewForm();
  FForm->show();
  FForm->activateWindow();
  if (!QTest::qWaitForWindowActive(FForm.get())) {
    throw std::runtime_error("the new window did not become active");
  }
}

// The window goes first, so the device is still there while it is being destroyed.
void TWindowTest::TearDown() {
  FForm.reset();
  FDevice.reset();
}

// A second call replaces the device, and with it the earlier recorded requests; the reference
// returned before is then no longer valid.
TFakeDevice& TWindowTest::StartDevice(const std::string& address) {
  FDevice = std::make_unique<TFakeDevice>(address, 65480);
  return *FDevice;
}

// The order counts: the settings page answers the first request of a read and the status page the
// second.
void TWindowTest::ScriptRead(const TSettingsPage& page, TKvlType kind) {
  FDevice->Push({TScriptedReply::Send(HttpReply(200, page.Html())),
                 TScriptedReply::Send(HttpReply(200, StatusPage(kind)))});
}

void TWindowTest::ScriptPostReply(int status) {
  FDevice->Push(TScriptedReply::Send(HttpReply(status, "<html>Saved</html>")));
}

std::vector<std::string> TWindowTest::Requests(const std::string& method) const {
  std::vector<std::string> found;
  if (FDevice == nullptr) {
    return found;
  }
  for (const TRecordedRequest& request : FDevice->Requests()) {
    // The added space makes the whole method match, so a longer word that begins with the same
    // letters is not taken.
    if (request.raw.rfind(method + " ", 0) == 0) {
      found.push_back(request.raw);
    }
  }
  return found;
}

void TWindowTest::TypeAddress(const QString& text) {
  Retype("IPAddressEdit", text);
}

QStringList TWindowTest::Click(const char* button) {
  QPushButton& target = Button(button);
  return CollectModalBoxes([&] { QTest::mouseClick(&target, Qt::LeftButton); });
}

QStringList TWindowTest::Connect(const TSettingsPage& page, TKvlType kind) {
  TypeAddress(QString::fromStdString(FDevice->Address()));
  // The replies must be queued before the click, which is what starts the read.
  ScriptRead(page, kind);
  return Click("ConDisconButton");
}

QStringList TWindowTest::ShowDump(const std::function<void(const QString&)>& whileShown) {
  // The keys of a shortcut take effect only in an active window, so the dump waits for activation
  // before sending Ctrl+Shift+T.
  FForm->activateWindow();
  if (!QTest::qWaitForWindowActive(FForm.get())) {
    throw std::runtime_error("the window did not become active");
  }
  return CollectModalBoxes(
      [&] { QTest::keyClick(FForm.get(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier); },
      whileShown);
}

void TWindowTest::Pick(const char* combo, int index) {
  QComboBox& box = Combo(combo);
  box.setCurrentIndex(index);
  // Qt emits activated only when a user chooses an entry, not for setCurrentIndex, so the signal
  // is sent by hand.
  emit box.activated(index);
}

// Throws on a disabled box, so a test cannot enter what a user could not. insert replaces the
// selection, and an empty text therefore clears the box.
void TWindowTest::Retype(const char* edit, const QString& text) {
  QLineEdit& box = Edit(edit);
  if (!box.isEnabled()) {
    throw std::runtime_error(std::string("a user cannot type into the disabled ") + edit);
  }
  box.selectAll();
  box.insert(text);
}

// Reads the value the window has stored, which can differ from both the controls and the page
// served, as when S800 is filled from S700.
std::string TWindowTest::DeviceValue(const std::string& name) const {
  return FForm->DeviceParams().GetValue(name);
}

}  // namespace kvl::test
