// A password setting that cannot be used: told at start-up, reading still
// works, Apply is refused until the setting is fixed.

#include <unistd.h>
#include <QByteArray>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "ModalBoxes.h"
#include "TestPassword.h"
#include "WindowFixture.h"

namespace kvl::test {
namespace {

namespace fs = std::filesystem;

std::string BasicAuthorization(const char* password) {
  return "Authorization: Basic " + QByteArray(":").append(password).toBase64().toStdString() +
         "\r\n";
}

// Turns the password setting unusable (a directory where the configuration
// file belongs) and back; restores the environment at the end.
class TPasswordSettingTest : public TWindowTest {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) FOldConfigHome = old;
    FDir = fs::temp_directory_path() / ("kvl-ui-password-" + std::to_string(::getpid()));
    fs::create_directories(FDir / "kvl-configurator" / "kvl-configurator.ini");
    TWindowTest::SetUp();
  }
  void TearDown() override {
    TWindowTest::TearDown();
    FixSetting();
    if (FOldConfigHome) {
      setenv("XDG_CONFIG_HOME", FOldConfigHome->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    fs::remove_all(FDir);
  }
  void BreakSetting() {
    unsetenv("KVL_DEVICE_PASSWORD");
    setenv("XDG_CONFIG_HOME", FDir.c_str(), 1);
  }
  void FixSetting() { setenv("KVL_DEVICE_PASSWORD", kTestPassword, 1); }
  std::string ConfigPath() const {
    return (FDir / "kvl-configurator" / "kvl-configurator.ini").string();
  }

 private:
  fs::path FDir;
  std::optional<std::string> FOldConfigHome;
};

TEST_F(TPasswordSettingTest, StartUpShowsTheReason) {
  BreakSetting();
  std::unique_ptr<TMainForm> window;
  const QStringList boxes = CollectModalBoxes([&] {
    window = std::make_unique<TMainForm>();
    window->show();
    QTest::qWait(100);
  });
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].contains(QString::fromStdString(ConfigPath()))) << boxes[0].toStdString();
  EXPECT_TRUE(boxes[0].contains(QStringLiteral("это каталог"))) << boxes[0].toStdString();
  EXPECT_FALSE(window->IsConnected());

  FixSetting();
  const QStringList none = CollectModalBoxes([&] {
    TMainForm fixed;
    fixed.show();
    QTest::qWait(100);
  });
  EXPECT_EQ(none, QStringList());
}

TEST_F(TPasswordSettingTest, ReadsButRefusesApplyUntilFixed) {
  StartDevice("127.0.11.1");
  BreakSetting();
  // Reading writes nothing to the unit: the factory password may try it.
  ASSERT_EQ(Connect(TSettingsPage::Ok(), kvlOK), QStringList());
  ASSERT_TRUE(Form().IsConnected());
  for (const std::string& get : Requests("GET")) {
    EXPECT_NE(get.find(BasicAuthorization(kDefaultDevicePassword)), std::string::npos) << get;
  }

  Retype("NewIPAddressEdit", "192.168.1.77");
  ScriptPostReply();
  const QStringList refused = Click("ApplyButton");
  ASSERT_EQ(refused.size(), 1);
  EXPECT_TRUE(refused[0].contains(QString::fromStdString(ConfigPath())));
  EXPECT_TRUE(Requests("POST").empty());
  EXPECT_TRUE(Form().IsConnected()) << "the user's changes stay for a later Apply";
  EXPECT_EQ(Edit("NewIPAddressEdit").text(), QStringLiteral("192.168.1.77"));
  EXPECT_EQ(Form().ApplyParams().Count(), 0);

  FixSetting();
  EXPECT_EQ(Click("ApplyButton"), QStringList());
  const std::vector<std::string> posts = Requests("POST");
  ASSERT_EQ(posts.size(), 1u);
  // The unit accepted the factory password at the connect: Apply authorises
  // with it and writes it back, so that the unit keeps its own password.
  EXPECT_NE(posts[0].find(BasicAuthorization(kDefaultDevicePassword)), std::string::npos);
  EXPECT_NE(posts[0].find("&P1=MEB%5F7413"), std::string::npos) << posts[0];
  EXPECT_NE(posts[0].find("&B3=77&"), std::string::npos);
  EXPECT_FALSE(Form().IsConnected());
}

}  // namespace
}  // namespace kvl::test
