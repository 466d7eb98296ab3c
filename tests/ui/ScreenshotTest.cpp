// Pictures of the window in its main states, for people to look at.

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QTest>

#include "SimulatorProcess.h"
#include "TestPassword.h"
#include "WindowFixture.h"

namespace kvl::test {
namespace {

// Each picture starts from the fresh window that the base fixture opens. The two connected states
// need a real simulator process, which the fixture owns so that it outlives the test body and ends
// in TearDown.
class TScreenshotTest : public TWindowTest {
 protected:
  // Renders the window into KVL_SCREENSHOT_DIR/<name> and checks what was written.
  void SaveScreenshot(const QString& name) {
    // mkpath also succeeds when the directory already exists, so later tests of the same run pass
    // here too.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(KVL_SCREENSHOT_DIR)));
    const QString path = QDir(QStringLiteral(KVL_SCREENSHOT_DIR)).filePath(name);
    // An old picture goes first, so the file read back below can only come from this run.
    QFile::remove(path);
    // Pending layout and paint events are handled before the grab, so the picture shows the
    // settled state.
    QApplication::processEvents();
    ASSERT_TRUE(Form().grab().save(path, "PNG")) << path.toStdString();
    const QImage written(path);
    ASSERT_FALSE(written.isNull()) << path.toStdString();
    // The size is in image pixels, so it holds at a display scale of 1; a scale of 2 would give
    // 776 by 736.
    EXPECT_EQ(written.size(), QSize(388, 368));
    // Not a blank canvas: the window's controls and texts give many colours.
    const QImage pixels = written.convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < pixels.height(); ++y) {
      for (int x = 0; x < pixels.width(); ++x) {
        colours.insert(pixels.pixel(x, y));
      }
    }
    EXPECT_GT(colours.size(), 8);
  }

  // The address passed to the simulator is also the one typed into the window, so the two cannot
  // differ.
  void ConnectToSimulator(const std::string& kind, const std::string& address) {
    FSim = std::make_unique<TSimulatorProcess>(std::vector<std::string>{
        "--kind", kind, "--address", address, "--port", "65480", "--password", kTestPassword});
    ASSERT_TRUE(FSim->Ready()) << FSim->Output();
    TypeAddress(QString::fromStdString(address));
    ASSERT_EQ(Click("ConDisconButton"), QStringList());
    ASSERT_TRUE(Form().IsConnected());
  }

  // The window goes before the simulator, so a connected window never outlives its device. In
  // JustStarted no simulator was made and the reset does nothing.
  void TearDown() override {
    TWindowTest::TearDown();
    FSim.reset();
  }

 private:
  std::unique_ptr<TSimulatorProcess> FSim;
};

TEST_F(TScreenshotTest, JustStarted) {
  SaveScreenshot("01-started.png");
}

TEST_F(TScreenshotTest, ConnectedToAnOkDevice) {
  ConnectToSimulator("ok", "127.0.6.150");
  SaveScreenshot("02-connected-ok.png");
}

TEST_F(TScreenshotTest, ConnectedToACkDevice) {
  ConnectToSimulator("ck", "127.0.6.151");
  SaveScreenshot("03-connected-ck.png");
}

}  // namespace
}  // namespace kvl::test
