// The fleet window's site check, map and report over a table filled in place:
// the problems of the table, recomputed as it changes; a double click on a
// problem and a click on the map select rows; the report as PDF and HTML.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "fleet/FleetSortFilter.h"
#include "fleet/FleetWindow.h"
#include "fleet/SitePanel.h"
#include "fleet/StreamMapView.h"
#include "site/SiteCheck.h"
#include "site/StreamMap.h"
#include "ui/TestPassword.h"

namespace kvl::test {
namespace {

// A unit of 127.14.5.0/24 found at its static address, with the fields given.
TFleetRow Unit(int n, const std::string& kind,
               const std::vector<std::pair<std::string, std::string>>& fields) {
  TFleetRow row;
  row.device = "127.14.5." + std::to_string(n);
  row.status = TFleetReadStatus::Found;
  row.record.Set("kind", kind);
  if (kind == "ok") row.record.Set("network", "static");
  row.record.Set("ip", row.device);
  row.record.Set("mask", "255.255.255.0");
  for (const auto& [name, value] : fields) row.record.Set(name, value);
  return row;
}

// Fourteen units as a technician might find them: three working groups, a
// group nobody sends to, a request to an OK unit, a duplicate address, a
// DHCP unit, one refusing the password and one that did not answer.
std::vector<TFleetRow> SiteRows() {
  std::vector<TFleetRow> rows;
  for (int n = 1; n <= 12; ++n) {
    const std::string group = "239.1.0." + std::to_string((n - 1) / 4 + 1);
    if (n % 4 == 0) {
      rows.push_back(
          Unit(n, "ck", {{"connection", "multicast+request"}, {"stream_address", group}}));
    } else {
      rows.push_back(Unit(n, "ok", {{"stream_type", "multicast"}, {"stream_address", group}}));
    }
  }
  rows[0].record.Set("stream_address", "239.9.9.9");
  rows[1].record.Set("stream_type", "request");
  rows[1].record.Set("stream_address", "127.14.5.3");
  rows[5].record.Set("ip", "127.14.5.5");
  rows[10].record.Set("network", "dhcp");
  rows[10].record.Set("ip", "");
  TFleetRow refusing;
  refusing.device = "127.14.5.13";
  refusing.status = TFleetReadStatus::AuthError;
  refusing.reason = "Ошибка авторизации";
  rows.push_back(refusing);
  TFleetRow silent;
  silent.device = "127.14.5.14";
  silent.status = TFleetReadStatus::NoAnswer;
  rows.push_back(silent);
  return rows;
}

class TSitePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FWindow = std::make_unique<TFleetWindow>();
    FWindow->resize(1200, 900);
    FWindow->show();
    FWindow->Model().AddRows(SiteRows());
    FWindow->Site()->Recheck();
  }

  QStringList ProblemColumn(int column) const {
    QStringList cells;
    QTreeWidget* list = FWindow->Site()->Problems();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      cells << list->topLevelItem(i)->text(column);
    return cells;
  }

  void SaveScreenshot(const QString& name, QWidget& widget) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(KVL_SCREENSHOT_DIR)));
    const QString path = QDir(QStringLiteral(KVL_SCREENSHOT_DIR)).filePath(name);
    QApplication::processEvents();
    ASSERT_TRUE(widget.grab().save(path, "PNG")) << path.toStdString();
  }

  std::unique_ptr<TFleetWindow> FWindow;
};

TEST_F(TSitePanelTest, ListsTheProblemsAndADoubleClickSelectsTheirUnits) {
  EXPECT_EQ(ProblemColumn(2),
            QStringList({"127.14.5.1", "127.14.5.2, 127.14.5.3", "127.14.5.5, 127.14.5.6",
                         "127.14.5.6", "127.14.5.11", "127.14.5.13"}));
  EXPECT_EQ(ProblemColumn(0), QStringList({"ошибка", "ошибка", "ошибка", "предупреждение",
                                           "предупреждение", "предупреждение"}));
  EXPECT_EQ(ProblemColumn(1)[0],
            QStringLiteral("ни один ЦК не передаёт в группу 239.9.9.9, которую ждут эти ОК"));
  SaveScreenshot(QStringLiteral("site-check-panel.png"), *FWindow);

  QTreeWidget* list = FWindow->Site()->Problems();
  const QRect second = list->visualItemRect(list->topLevelItem(1));
  // A double click is a click, then the second press that Qt reports as one.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(FWindow->SelectedDevices(), std::vector<std::string>({"127.14.5.2", "127.14.5.3"}));

  // The table changes: the check follows shortly, without being asked.
  const int row = FWindow->Model().RowOf("127.14.5.1");
  TSettingsRecord fixed = FWindow->Model().Row(row).record;
  fixed.Set("stream_address", "239.1.0.1");
  FWindow->Model().SetRecord(row, fixed);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ProblemColumn(2).size() == 5; }, 5'000));
  EXPECT_EQ(ProblemColumn(2)[0], "127.14.5.2, 127.14.5.3");
  FWindow->Model().Clear();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ProblemColumn(2).isEmpty(); }, 5'000));
}

TEST_F(TSitePanelTest, TheMapZoomsAndAClickOnAUnitSelectsItsRow) {
  TSitePanel& site = *FWindow->Site();
  site.ShowMap();
  TStreamMapView& map = *site.Map();
  ASSERT_FALSE(map.UnitRect("127.14.5.8").isEmpty());
  ASSERT_TRUE(map.CenterOnUnit("127.14.5.8"));
  QApplication::processEvents();
  SaveScreenshot(QStringLiteral("site-map-window.png"), *FWindow);

  const double zoom = map.Zoom();
  map.ZoomBy(1.2);
  EXPECT_DOUBLE_EQ(map.Zoom(), zoom * 1.2);
  ASSERT_TRUE(map.CenterOnUnit("127.14.5.7"));
  const QPoint at = map.mapFromScene(map.UnitRect("127.14.5.7").center());
  EXPECT_EQ(map.UnitAt(at), "127.14.5.7");
  QTest::mouseClick(map.viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(FWindow->SelectedDevices(), std::vector<std::string>({"127.14.5.7"}));
  EXPECT_EQ(map.UnitAt(QPoint(-50, -50)), "");
}

// The map of a site larger than a part: the view shows the parts one below
// the other and finds every unit on them.
TEST(StreamMapViewTest, AMapInPartsShowsAndFindsEveryUnit) {
  std::vector<TScanRow> rows;
  std::vector<std::string> devices;
  for (int n = 1; n <= 24; ++n) {
    TFleetRow unit = Unit(n, n % 4 == 0 ? "ck" : "ok", {});
    const std::string group = "239.1.0." + std::to_string((n - 1) / 4 + 1);
    unit.record.Set("stream_address", group);
    unit.record.Set(n % 4 == 0 ? "connection" : "stream_type",
                    n % 4 == 0 ? "multicast+request" : "multicast");
    rows.push_back({unit.device, "found", "", unit.record});
    devices.push_back(unit.device);
  }
  const TSite site = BuildSite(rows);
  TMapOptions options;
  options.partUnits = 8;
  std::size_t parts = 0;
  options.onPart = [&parts](std::size_t, std::size_t total) { parts = total; };
  const TMapRender map = RenderSiteMap(site, CheckSite(site), options);
  ASSERT_TRUE(map.Ok()) << map.error;
  ASSERT_EQ(parts, 3u);

  TStreamMapView view;
  view.resize(800, 600);
  ASSERT_TRUE(view.ShowMap(map.svg, devices));
  for (const std::string& device : devices) {
    SCOPED_TRACE(device);
    const QRectF rect = view.UnitRect(device);
    ASSERT_FALSE(rect.isEmpty());
    EXPECT_EQ(view.UnitAt(view.mapFromScene(rect.center())), device);
  }
  EXPECT_GT(view.UnitRect(devices.back()).top(), view.UnitRect(devices.front()).bottom());
}

TEST_F(TSitePanelTest, TheReportIsWrittenAsPdfAndHtmlWithEveryUnitAndNoPassword) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString pdf = dir.filePath(QStringLiteral("отчёт.pdf"));
  ASSERT_EQ(FWindow->Site()->WriteReport(pdf), QString());
  QFile html(dir.filePath(QStringLiteral("отчёт.html")));
  ASSERT_TRUE(html.open(QIODevice::ReadOnly));
  const QString page = QString::fromUtf8(html.readAll());

  QProcess pdftotext;
  pdftotext.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  ASSERT_TRUE(pdftotext.waitForFinished(60'000));
  ASSERT_EQ(pdftotext.exitCode(), 0) << pdftotext.readAllStandardError().toStdString();
  const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
  for (int n = 1; n <= 13; ++n) {
    const QString address = QStringLiteral("127.14.5.%1").arg(n);
    EXPECT_TRUE(text.contains(address)) << address.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("<td>") + address + QStringLiteral("</td>")))
        << address.toStdString();
  }
  EXPECT_FALSE(text.contains(QStringLiteral("127.14.5.14"))) << "no unit answered there";
  EXPECT_TRUE(text.contains(QStringLiteral("Проблемы")));
  EXPECT_FALSE(text.contains(QString::fromUtf8(kTestPassword)));
  EXPECT_FALSE(page.contains(QString::fromUtf8(kTestPassword)));

  // The first page as a picture, beside the other screenshots; this test may
  // run before any other made their folder.
  ASSERT_TRUE(QDir().mkpath(QStringLiteral(KVL_SCREENSHOT_DIR)));
  QProcess pdftoppm;
  pdftoppm.start(
      QStringLiteral("pdftoppm"),
      {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-f"),
       QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), pdf,
       QDir(QStringLiteral(KVL_SCREENSHOT_DIR)).filePath(QStringLiteral("site-report-pdf"))});
  ASSERT_TRUE(pdftoppm.waitForFinished(60'000));
  EXPECT_EQ(pdftoppm.exitCode(), 0);
}

}  // namespace
}  // namespace kvl::test
