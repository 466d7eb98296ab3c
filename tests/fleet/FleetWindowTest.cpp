// The fleet window offscreen against a simulated fleet and a scripted unit:
// search, change several units with verification, open one unit.

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "QtPrinting.h"
#include "fleet/FleetPlan.h"
#include "fleet/FleetReader.h"
#include "fleet/FleetSortFilter.h"
#include "fleet/FleetWindow.h"
#include "fleet/ScanTable.h"
#include "fleet/Targets.h"
#include "support/FakeDevice.h"
#include "ui/MainUnit.h"
#include "ui/SettingsPage.h"
#include "ui/SimulatorProcess.h"
#include "ui/TestPassword.h"

namespace kvl::test {
namespace {

// Six units 127.0.70.1 .. .6, every third a CK; each test has its own fleet,
// since CTest runs them side by side.
const char* const kFleetTarget = "127.0.70.0/29";
const char* const kOpenFleetTarget = "127.0.72.0/29";
const char* const kSaveFleetTarget = "127.0.74.0/29";
const char* const kPlanFleetTarget = "127.0.73.0/29";
const char* const kScriptedUnit = "127.0.71.9";
const char* const kSilentAddress = "127.0.71.20";
const std::vector<std::string> kFleetOk = {"127.0.70.1", "127.0.70.2", "127.0.70.4", "127.0.70.5"};

TScriptedReply Page(const TSettingsPage& page) {
  return TScriptedReply::Send(HttpReply(200, page.Html()));
}

TScriptedReply Status() {
  return TScriptedReply::Send(HttpReply(200, StatusPage(kvlOK)));
}

// A unit's record as read now, straight from the unit.
TSettingsRecord ReadRecord(const std::string& address) {
  const TFleetRead read = ReadFleetUnit(address, kTestPassword, {});
  TSettingsRecord record;
  std::string error;
  EXPECT_EQ(read.status, TFleetReadStatus::Found) << address << ": " << read.reason;
  EXPECT_TRUE(RecordFromDeviceParams(read.params, record, error)) << error;
  return record;
}

class TFleetWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FWindow = std::make_unique<TFleetWindow>();
    FWindow->show();
  }

  void StartFleet(const char* target) {
    FSim = std::make_unique<TSimulatorProcess>(std::vector<std::string>{
        "--fleet", target, "--ck-every", "3", "--password", kTestPassword});
    ASSERT_TRUE(FSim->Ready()) << FSim->Output();
  }

  void TearDown() override {
    FWindow.reset();
    FSim.reset();
  }

  void Search(const QString& targets) {
    FWindow->SetTargets(targets);
    FWindow->StartSearch();
    ASSERT_TRUE(FWindow->Busy());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  }

  QStringList Column(int column) const {
    QStringList cells;
    const TFleetSortFilter& view = FWindow->View();
    for (int row = 0; row < view.rowCount(); ++row)
      cells << view.index(row, column).data().toString();
    return cells;
  }

  QModelIndex ViewIndex(const std::string& device) const {
    const int row = FWindow->Model().RowOf(device);
    return FWindow->View().mapFromSource(FWindow->Model().index(row, 0));
  }

  QString State(const std::string& device) const {
    return ViewIndex(device).siblingAtColumn(TFleetTableModel::StateColumn()).data().toString();
  }

  QString Tip(const std::string& device) const {
    return ViewIndex(device).data(Qt::ToolTipRole).toString();
  }

  void Select(const std::vector<std::string>& devices) {
    QItemSelectionModel* selection = FWindow->Table()->selectionModel();
    selection->clearSelection();
    for (const std::string& device : devices) {
      selection->select(ViewIndex(device), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }

  void SaveScreenshot(const QString& name, QWidget& widget) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(KVL_SCREENSHOT_DIR)));
    const QString path = QDir(QStringLiteral(KVL_SCREENSHOT_DIR)).filePath(name);
    QApplication::processEvents();
    ASSERT_TRUE(widget.grab().save(path, "PNG")) << path.toStdString();
    EXPECT_FALSE(QImage(path).isNull());
  }

  std::unique_ptr<TSimulatorProcess> FSim;
  std::unique_ptr<TFleetWindow> FWindow;
};

TEST_F(TFleetWindowTest, SearchChangeAndVerifyWithOneUnitInMismatch) {
  ASSERT_NO_FATAL_FAILURE(StartFleet(kFleetTarget));
  TFakeDevice scripted(kScriptedUnit, 65480);
  const TSettingsPage page = TSettingsPage::Ok();
  // The search's read; then an apply whose read-back shows the old volume.
  scripted.Push({Page(page), Status(), Page(page), Status(), TScriptedReply::Send(HttpReply(200)),
                 Page(page), Status()});

  ASSERT_NO_FATAL_FAILURE(
      Search(QStringLiteral("%1, %2 %3").arg(kFleetTarget, kScriptedUnit, kSilentAddress)));
  EXPECT_EQ(FWindow->ProgressText(), "Проверено 8 из 8, найдено 7");
  EXPECT_EQ(Column(TFleetTableModel::ColAddress),
            QStringList({"127.0.70.1", "127.0.70.2", "127.0.70.3", "127.0.70.4", "127.0.70.5",
                         "127.0.70.6", "127.0.71.9"}));
  EXPECT_EQ(Column(TFleetTableModel::ColumnOf(kFieldKind)),
            QStringList({"ОК", "ОК", "ЦК", "ОК", "ОК", "ЦК", "ОК"}));
  SaveScreenshot("fleet-01-search.png", *FWindow);

  // The silent address only on request, with its reason.
  FWindow->findChild<QCheckBox*>("ShowUnansweredCheck")->setChecked(true);
  EXPECT_EQ(Column(TFleetTableModel::ColAddress).size(), 8);
  EXPECT_TRUE(State(kSilentAddress).startsWith("нет ответа: "))
      << State(kSilentAddress).toStdString();
  FWindow->findChild<QCheckBox*>("ShowUnansweredCheck")->setChecked(false);

  // Two simulated units: every field checked ends verified on the unit.
  Select({"127.0.70.2", "127.0.70.4"});
  EXPECT_EQ(FWindow->SelectedDevices(), std::vector<std::string>({"127.0.70.2", "127.0.70.4"}));
  FWindow->ApplyChanges(FWindow->SelectedDevices(),
                        {{"volume", "40"}, {"stream_address", "239.1.1.5"}});
  EXPECT_EQ(State("127.0.70.2"), "в очереди");
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  for (const std::string device : {"127.0.70.2", "127.0.70.4"}) {
    SCOPED_TRACE(device);
    EXPECT_EQ(State(device), "проверено") << Tip(device).toStdString();
    EXPECT_EQ(ViewIndex(device)
                  .siblingAtColumn(TFleetTableModel::ColumnOf(kFieldVolume))
                  .data()
                  .toString(),
              "40");
    const TSettingsRecord record = ReadRecord(device);
    EXPECT_EQ(record.Value("volume"), "40");
    EXPECT_EQ(record.Value("stream_address"), "239.1.1.5");
  }
  EXPECT_EQ(ReadRecord("127.0.70.1").Value("volume"), ReadRecord("127.0.70.5").Value("volume"));
  EXPECT_EQ(FWindow->SummaryText(), "Запись окончена. проверено: 2");

  // A CK among the chosen units is refused before anything is sent; the
  // scripted unit takes the post but keeps its volume.
  std::vector<std::string> chosen = kFleetOk;
  chosen.push_back("127.0.70.3");
  chosen.push_back(kScriptedUnit);
  FWindow->ApplyChanges(chosen, {{"volume", "55"}});
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  for (const std::string& device : kFleetOk) EXPECT_EQ(State(device), "проверено") << device;
  EXPECT_EQ(State("127.0.70.3"), "ошибка");
  EXPECT_EQ(Tip("127.0.70.3"), "у блока ЦК нет поля Громкость: ничего не отправлено");
  EXPECT_EQ(State(kScriptedUnit), "расхождение");
  EXPECT_TRUE(Tip(kScriptedUnit).contains("Громкость: записано «55», у блока «75»"))
      << Tip(kScriptedUnit).toStdString();
  EXPECT_EQ(scripted.Requests().size(), 7u);
  EXPECT_EQ(FWindow->SummaryText(), "Запись окончена. проверено: 4, расхождение: 1, ошибка: 1");
  FWindow->Table()->clearSelection();
  SaveScreenshot("fleet-03-mismatch.png", *FWindow);
}

TEST_F(TFleetWindowTest, DoubleClickAndEnterOpenTheUnitConnected) {
  ASSERT_NO_FATAL_FAILURE(StartFleet(kOpenFleetTarget));
  ASSERT_NO_FATAL_FAILURE(Search(QString::fromLatin1(kOpenFleetTarget)));
  EXPECT_EQ(FWindow->Model().rowCount(), 6);
  std::vector<TMainForm*> opened;
  QObject::connect(FWindow.get(), &TFleetWindow::UnitOpened,
                   [&opened](TMainForm* form) { opened.push_back(form); });

  QTableView* table = FWindow->Table();
  const QModelIndex ok =
      ViewIndex("127.0.72.2").siblingAtColumn(TFleetTableModel::ColumnOf(kFieldVolume));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow.get()));
  const QPoint point = table->visualRect(ok).center();
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, point);
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, point);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0]->IsConnected());
  EXPECT_EQ(opened[0]->KvlType(), kvlOK);
  TSettingsRecord shown;
  std::string error;
  ASSERT_TRUE(RecordFromDeviceParams(opened[0]->DeviceParams(), shown, error)) << error;
  EXPECT_EQ(shown, ReadRecord("127.0.72.2"));
  // The form shows the unit's values, the volume of its row among them.
  auto* volume = opened[0]->findChild<QAbstractSpinBox*>("VolumeEdit");
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->text(), ok.data().toString());

  table->setFocus();
  table->setCurrentIndex(ViewIndex("127.0.72.6"));
  QTest::keyClick(table, Qt::Key_Return);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_TRUE(opened[1]->IsConnected());
  EXPECT_EQ(opened[1]->KvlType(), kvlCK);
  for (TMainForm* form : opened) form->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(TFleetWindowTest, SavesTheTableAsTheScanWritesIt) {
  ASSERT_NO_FATAL_FAILURE(StartFleet(kSaveFleetTarget));
  ASSERT_NO_FATAL_FAILURE(Search(QString::fromLatin1(kSaveFleetTarget)));
  const TTargetList targets = ExpandTargets({kSaveFleetTarget});
  const std::vector<TScanRow> scanned =
      ScanRows(ReadFleet(targets.addresses, kTestPassword, {}), false);
  ASSERT_EQ(scanned.size(), 6u);

  const QTemporaryDir dir;
  for (const char* name : {"site.csv", "site.json"}) {
    SCOPED_TRACE(name);
    const QString path = dir.filePath(QString::fromLatin1(name));
    ASSERT_EQ(FWindow->SaveTable(path), "");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string text = file.readAll().toStdString();
    EXPECT_EQ(text,
              QString(name).endsWith("json") ? WriteScanJson(scanned) : WriteScanCsv(scanned));
    EXPECT_EQ(text.find(kTestPassword), std::string::npos);
  }
  EXPECT_NE(FWindow->SaveTable(dir.filePath("missing/site.csv")), "");
}

TEST_F(TFleetWindowTest, AppliesAnAcceptedPlan) {
  ASSERT_NO_FATAL_FAILURE(StartFleet(kPlanFleetTarget));
  const TFleetPlan plan = ParsePlan(
      "[{\"device\": \"127.0.73.1\", \"volume\": \"33\"},"
      " {\"device\": \"127.0.73.3\", \"bandwidth\": \"256\"}]");
  ASSERT_TRUE(plan.Ok());
  FWindow->ApplyPlanRows(plan);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  EXPECT_EQ(State("127.0.73.1"), "проверено") << Tip("127.0.73.1").toStdString();
  EXPECT_EQ(State("127.0.73.3"), "проверено") << Tip("127.0.73.3").toStdString();
  EXPECT_EQ(ReadRecord("127.0.73.1").Value("volume"), "33");
  EXPECT_EQ(ReadRecord("127.0.73.3").Value("bandwidth"), "256");
  // The rows show the units as read back.
  EXPECT_EQ(ViewIndex("127.0.73.3")
                .siblingAtColumn(TFleetTableModel::ColumnOf(kFieldKind))
                .data()
                .toString(),
            "ЦК");
}

TEST_F(TFleetWindowTest, StopEndsASearchKeepingWhatWasFound) {
  TFakeDevice answering("127.0.76.1", 65480);
  answering.Push({Page(TSettingsPage::Ok()), Status()});
  // Holds the read open far beyond the wait below: only Stop can end it.
  TFakeDevice stalling("127.0.76.2", 65480);
  stalling.Push(TScriptedReply::Stall());

  FWindow->SetTargets(QStringLiteral("127.0.76.1 127.0.76.2"));
  FWindow->StartSearch();
  ASSERT_TRUE(QTest::qWaitFor([this] { return FWindow->Model().rowCount() == 1; }, 10'000));
  ASSERT_TRUE(QTest::qWaitFor([&stalling] { return !stalling.Requests().empty(); }, 10'000));
  ASSERT_TRUE(FWindow->Busy());

  auto* stop = FWindow->findChild<QPushButton*>("StopButton");
  ASSERT_TRUE(stop->isEnabled());
  QTest::mouseClick(stop, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 10'000));
  EXPECT_EQ(FWindow->SummaryText(), "Поиск остановлен.");
  EXPECT_EQ(Column(TFleetTableModel::ColAddress), QStringList({"127.0.76.1"}));
  EXPECT_FALSE(stop->isEnabled());
  EXPECT_TRUE(FWindow->findChild<QPushButton*>("FindButton")->isEnabled());
}

TEST_F(TFleetWindowTest, StopEndsAnApplyBeforeAnythingIsPosted) {
  TFakeDevice unit("127.0.76.3", 65480);
  // The search's read, then an apply whose read stalls until Stop.
  unit.Push({Page(TSettingsPage::Ok()), Status(), TScriptedReply::Stall()});
  ASSERT_NO_FATAL_FAILURE(Search(QStringLiteral("127.0.76.3")));
  ASSERT_EQ(FWindow->Model().rowCount(), 1);

  FWindow->ApplyChanges({"127.0.76.3"}, {{"volume", "40"}});
  ASSERT_TRUE(QTest::qWaitFor([&unit] { return unit.Requests().size() == 3; }, 10'000));
  QTest::mouseClick(FWindow->findChild<QPushButton*>("StopButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 10'000));
  EXPECT_EQ(State("127.0.76.3"), "ошибка");
  EXPECT_EQ(Tip("127.0.76.3"), "остановлено: ничего не отправлено");
  EXPECT_EQ(FWindow->SummaryText(), "Запись окончена. ошибка: 1");
  for (const TRecordedRequest& request : unit.Requests())
    EXPECT_EQ(request.raw.rfind("POST", 0), std::string::npos) << request.raw;
}

// Stop while waiting for a unit to answer after the post: the tooltip says so
// in Russian, with no English reason left over.
TEST_F(TFleetWindowTest, StopWhileVerifyingSaysSoInRussian) {
  TFakeDevice unit("127.11.0.1", 65480);
  // The search's read, the apply's read, the post, then a read back that
  // stalls until Stop.
  unit.Push({Page(TSettingsPage::Ok()), Status(), Page(TSettingsPage::Ok()), Status(),
             TScriptedReply::Send(HttpReply(200)), TScriptedReply::Stall()});
  ASSERT_NO_FATAL_FAILURE(Search(QStringLiteral("127.11.0.1")));

  FWindow->ApplyChanges({"127.11.0.1"}, {{"volume", "40"}});
  ASSERT_TRUE(QTest::qWaitFor([&unit] { return unit.Requests().size() == 6; }, 10'000));
  QTest::mouseClick(FWindow->findChild<QPushButton*>("StopButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 10'000));
  EXPECT_EQ(State("127.11.0.1"), "не проверено");
  EXPECT_EQ(Tip("127.11.0.1"), "остановлено: записано, не проверено");
  EXPECT_EQ(FWindow->SummaryText(), "Запись окончена. не проверено: 1");
}

TEST_F(TFleetWindowTest, InvalidTargetsAreRefusedBeforeAnySearch) {
  FWindow->SetTargets(QStringLiteral("127.0.70.9-127.0.70.1"));
  FWindow->StartSearch();
  EXPECT_FALSE(FWindow->Busy());
  EXPECT_TRUE(FWindow->SummaryText().contains("127.0.70.9-127.0.70.1"))
      << FWindow->SummaryText().toStdString();
  EXPECT_EQ(FWindow->Model().rowCount(), 0);
}

}  // namespace
}  // namespace kvl::test
