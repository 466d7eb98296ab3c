#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "SettingsPage.h"
#include "support/FakeDevice.h"
#include "ui/MainUnit.h"

namespace kvl::test {

inline const QColor kValidColor(204, 255, 204);
inline const QColor kInvalidColor(255, 204, 204);
// The background of an edit box that nobody coloured.
QColor DefaultEditColor();
QColor EditColor(const QWidget& edit);

// The controls inside each settings panel, group boxes included, as the form
// description lists them.
const std::vector<const char*>& OkPanelControls();
const std::vector<const char*>& CkPanelControls();

// The form body of a raw HTTP request, and the request with its body cut off.
std::string RequestBody(const std::string& raw);
std::string RequestHead(const std::string& raw);
// The body split at "&", one "name=value" pair per entry.
std::vector<std::string> FormPairs(const std::string& body);

// A freshly created, shown configurator window, and a fake device on port
// 65480 of the test's own loopback address.
class TWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  TMainForm& Form() { return *FForm; }
  static std::unique_ptr<TMainForm> NewForm();
  // A new window in place of the current one, as at start-up, shown and active.
  void ReopenWindow();

  template <class T>
  T& Get(const char* name) const {
    T* control = FForm->findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr) {
      throw std::runtime_error(std::string("no control ") + name);
    }
    return *control;
  }
  QLineEdit& Edit(const char* name) const { return Get<QLineEdit>(name); }
  QPushButton& Button(const char* name) const { return Get<QPushButton>(name); }
  QComboBox& Combo(const char* name) const { return Get<QComboBox>(name); }
  QLabel& Label(const char* name) const { return Get<QLabel>(name); }
  QGroupBox& Group(const char* name) const { return Get<QGroupBox>(name); }
  QSpinBox& Volume() const { return Get<QSpinBox>("VolumeEdit"); }

  // Starts the fake device; every test uses an address of its own.
  TFakeDevice& StartDevice(const std::string& address);
  TFakeDevice& Device() { return *FDevice; }
  void StopDevice() { FDevice.reset(); }
  // Scripts the two pages of one connect.
  void ScriptRead(const TSettingsPage& page, TKvlType kind);
  void ScriptPostReply(int status = 200);
  // Requests that the fake device received with this method ("GET", "POST").
  std::vector<std::string> Requests(const std::string& method) const;

  // Types the text into the device address box as a user would.
  void TypeAddress(const QString& text);
  // Clicks a button with the mouse, answering the boxes it opens.
  QStringList Click(const char* button);
  // Types the device's address, scripts the read and clicks the connect button.
  QStringList Connect(const TSettingsPage& page, TKvlType kind);
  // Runs Ctrl+Shift+T and returns the texts shown; `whileShown` as for
  // CollectModalBoxes.
  QStringList ShowDump(const std::function<void(const QString&)>& whileShown = {});
  // Picks a combo box item as a user would.
  void Pick(const char* combo, int index);
  // Replaces the text of an edit box as a user would: select all, then type.
  void Retype(const char* edit, const QString& text);

  std::string DeviceValue(const std::string& name) const;

 private:
  std::unique_ptr<TMainForm> FForm;
  std::unique_ptr<TFakeDevice> FDevice;
};

}  // namespace kvl::test
