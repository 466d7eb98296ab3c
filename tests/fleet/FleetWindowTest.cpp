// The fleet window offscreen against a simulated fleet and a scripted unit:
// search, change several units with verification, open a unit in a
// configurator of its own.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QtPrinting.h"
#include "address/Targets.h"
#include "apply/ApplyVerify.h"
#include "exchange/HttpExchange.h"
#include "fleet/ChangeDialog.h"
#include "fleet/CsvTable.h"
#include "fleet/FleetPlan.h"
#include "fleet/FleetReader.h"
#include "fleet/FleetSortFilter.h"
#include "fleet/FleetWindow.h"
#include "fleet/JournalDialog.h"
#include "fleet/PlanPreviewDialog.h"
#include "fleet/ScanTable.h"
#include "journal/ChangeJournal.h"
#include "support/ChildProcess.h"
#include "support/FakeDevice.h"
#include "support/JournalEntries.h"
#include "support/SilentPort.h"
#include "ui/ModalBoxes.h"
#include "ui/SettingsPage.h"
#include "ui/SimulatorProcess.h"
#include "ui/TestPassword.h"

namespace kvl::test {
namespace {

// Six units 127.0.70.1 .. .6, every third a CK; each test has its own fleet,
// since CTest runs them side by side.
const char* const kFleetTarget = "127.0.70.0/29";
const char* const kSaveFleetTarget = "127.0.74.0/29";
const char* const kPlanFleetTarget = "127.0.73.0/29";
const char* const kScriptedUnit = "127.0.71.9";
const char* const kSilentAddress = "127.0.71.20";
// The fleet's units without the CK ones: with every third unit a CK, .3 and .6 are left out. Only
// these four are expected to end verified after a volume change.
const std::vector<std::string> kFleetOk = {"127.0.70.1", "127.0.70.2", "127.0.70.4", "127.0.70.5"};

// One read of a unit takes two replies, this page and then Status(), so the scripts below push
// them in pairs. Replies are used up in the order they were pushed, one per request, which is what
// lets a test tell from the number of requests how far a read or an apply has got.
TScriptedReply Page(const TSettingsPage& page) {
  return TScriptedReply::Send(HttpReply(200, page.Html()));
}

// The second half of every scripted read. A script that pushed Page() without it would leave the
// read incomplete.
TScriptedReply Status() {
  return TScriptedReply::Send(HttpReply(200, StatusPage(kvlOK)));
}

// A unit's record as read now, straight from the unit.
TSettingsRecord ReadRecord(const std::string& address) {
  // Goes past the window on purpose: comparing the table with this value shows whether the unit
  // itself holds what the table claims. The checks are EXPECT and not ASSERT because ASSERT needs
  // a function returning void; after a failed read the record goes back as it is, and the caller's
  // comparison follows.
  const TFleetRead read = ReadFleetUnit(address, {kTestPassword}, {});
  TSettingsRecord record;
  std::string error;
  EXPECT_EQ(read.status, TFleetReadStatus::Found) << address << ": " << read.reason;
  EXPECT_TRUE(RecordFromDeviceParams(read.params, record, error)) << error;
  return record;
}

// The texts a modal dialog shows in its title, labels and buttons, read while
// `action` has it open; the dialog is then cancelled.
QStringList ModalDialogTexts(const std::function<void()>& action) {
  // A modal dialog keeps `action` from returning, so nothing after the call could read it. The
  // timer is therefore started first and fires inside the dialog's own event loop. If `action`
  // opens no dialog, the list comes back empty, and a caller must check its size or the loop over
  // its texts would pass without looking at anything.
  QStringList texts;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&texts, &poll] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // Ticks that come before the dialog is up find no modal widget and leave the timer running for
    // another try 10 ms later.
    if (!dialog) return;
    poll.stop();
    texts << dialog->windowTitle();
    // Hidden labels and empty ones are left out, so the list holds what a user could read at that
    // moment.
    for (const QLabel* label : dialog->findChildren<QLabel*>())
      if (label->isVisible() && !label->text().isEmpty()) texts << label->text();
    for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
      if (button->isVisible() && !button->text().isEmpty()) texts << button->text();
    // Ends the dialog's event loop, which lets action() return to the function below.
    dialog->reject();
  });
  poll.start();
  action();
  return texts;
}

// Each test gets a new window and, where it asks for one, a simulator of its own. The helpers read
// the table through the window's sorted and filtered view, as a user sees it. Those that use
// ASSERT only leave the helper itself when they fail, so callers wrap them in
// ASSERT_NO_FATAL_FAILURE to stop the test too.
class TFleetWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FWindow = std::make_unique<TFleetWindow>();
    FWindow->show();
  }

  // Not part of SetUp because targets differ from test to test and several tests need only a
  // TFakeDevice. The option "--ck-every 3" makes the third and the sixth unit a CK, which the
  // expected kinds and counts depend on.
  void StartFleet(const char* target) {
    FSim = std::make_unique<TSimulatorProcess>(std::vector<std::string>{
        "--fleet", target, "--ck-every", "3", "--password", kTestPassword});
    ASSERT_TRUE(FSim->Ready()) << FSim->Output();
  }

  // The window goes before the simulator, so it never outlives the units it may be talking to.
  void TearDown() override {
    FWindow.reset();
    FSim.reset();
  }

  // Runs a search to its end. The search goes on in the background and needs the event loop, which
  // qWaitFor keeps turning.
  void Search(const QString& targets) {
    FWindow->SetTargets(targets);
    FWindow->StartSearch();
    // Without this check a search that was refused at once would pass the wait below immediately,
    // and the test would go on with an empty table.
    ASSERT_TRUE(FWindow->Busy());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  }

  // Rows come from the view, so a row the filter hides is missing here, and the order is the
  // displayed one. Tests that need hidden rows as well go to Model().Rows() instead.
  QStringList Column(int column) const {
    QStringList cells;
    const TFleetSortFilter& view = FWindow->View();
    for (int row = 0; row < view.rowCount(); ++row)
      cells << view.index(row, column).data().toString();
    return cells;
  }

  // Row numbers of the model and of the view differ once the view sorts or filters, so the index
  // has to be mapped. A row the filter hides maps to an invalid index, whose data is empty:
  // State() and Tip() then return an empty string, not an error.
  QModelIndex ViewIndex(const std::string& device) const {
    const int row = FWindow->Model().RowOf(device);
    return FWindow->View().mapFromSource(FWindow->Model().index(row, 0));
  }

  QString State(const std::string& device) const {
    return ViewIndex(device).siblingAtColumn(TFleetTableModel::StateColumn()).data().toString();
  }

  // Asks the row's first column for its tooltip; the tests use it for the reason behind the state.
  QString Tip(const std::string& device) const {
    return ViewIndex(device).data(Qt::ToolTipRole).toString();
  }

  // Replaces the selection with exactly these devices. The Rows flag extends each index to its
  // whole row, and Select without a clearing flag adds to the rows already chosen in this loop.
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
    // Lets pending layout and paint events run first, so that the picture shows the widget's
    // current state. When called from within a dialog handler this also lets due timers fire,
    // which is why WithChangeDialog stops its timer beforehand.
    QApplication::processEvents();
    ASSERT_TRUE(widget.grab().save(path, "PNG")) << path.toStdString();
    // Loading the file again shows that it holds a decodable image, which a successful save()
    // alone would not.
    EXPECT_FALSE(QImage(path).isNull());
  }

  // Declared before the window, so that default destruction, which runs in reverse order, would
  // also remove the window first, as TearDown does.
  std::unique_ptr<TSimulatorProcess> FSim;
  std::unique_ptr<TFleetWindow> FWindow;
};

// Follows one window through a search and two applies. The scripted unit is in the table from the
// start but takes part only in the second apply, so its seven replies split into two for the
// search and five for that apply: two for the read, one for the post, two for the read-back.
TEST_F(TFleetWindowTest, SearchChangeAndVerifyWithOneUnitInMismatch) {
  ASSERT_NO_FATAL_FAILURE(StartFleet(kFleetTarget));
  TFakeDevice scripted(kScriptedUnit, 65480);
  // The same page, with volume 75, is served before and after the post. That turns the write of 55
  // into a mismatch, since the read-back still finds 75.
  const TSettingsPage page = TSettingsPage::Ok();
  // The search's read; then an apply whose read-back shows the old volume.
  scripted.Push({Page(page), Status(), Page(page), Status(), TScriptedReply::Send(HttpReply(200)),
                 Page(page), Status()});

  ASSERT_NO_FATAL_FAILURE(
      Search(QStringLiteral("%1, %2 %3").arg(kFleetTarget, kScriptedUnit, kSilentAddress)));
  // Eight addresses: six simulated, one scripted, one silent. The silent one counts as checked but
  // not as found, hence 7.
  EXPECT_EQ(FWindow->ProgressText(), "Проверено 8 из 8, найдено 7");
  EXPECT_EQ(Column(TFleetTableModel::ColAddress),
            QStringList({"127.0.70.1", "127.0.70.2", "127.0.70.3", "127.0.70.4", "127.0.70.5",
                         "127.0.70.6", "127.0.71.9"}));
  EXPECT_EQ(Column(TFleetTableModel::ColumnOf(kFieldKind)),
            QStringList({"ОК", "ОК", "ЦК", "ОК", "ОК", "ЦК", "ОК"}));
  SaveScreenshot("fleet-01-search.png", *FWindow);

  // The silent address only on request, its reason in the tooltip.
  FWindow->findChild<QCheckBox*>("ShowUnansweredCheck")->setChecked(true);
  // Seven rows become eight as soon as the filter lets the unanswered row through; the row was in
  // the model already, so no new search is needed.
  EXPECT_EQ(Column(TFleetTableModel::ColAddress).size(), 8);
  EXPECT_EQ(State(kSilentAddress), "нет ответа");
  EXPECT_TRUE(Tip(kSilentAddress).startsWith("Нет ответа")) << Tip(kSilentAddress).toStdString();
  FWindow->findChild<QCheckBox*>("ShowUnansweredCheck")->setChecked(false);

  // Two simulated units: every field checked ends verified on the unit.
  Select({"127.0.70.2", "127.0.70.4"});
  EXPECT_EQ(FWindow->SelectedDevices(), std::vector<std::string>({"127.0.70.2", "127.0.70.4"}));
  FWindow->ApplyChanges(FWindow->SelectedDevices(),
                        {{"volume", "40"}, {"stream_address", "239.1.1.5"}});
  // Read before the event loop has turned again, so the rows still show that they wait for their
  // turn. A wait placed before this line would let the state move on.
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
    // The table has been checked above; this read asks the unit itself, so a window that only
    // displayed the wanted value would fail here.
    const TSettingsRecord record = ReadRecord(device);
    EXPECT_EQ(record.Value("volume"), "40");
    EXPECT_EQ(record.Value("stream_address"), "239.1.1.5");
  }
  // Neither of these two was selected. Comparing them with each other needs no knowledge of the
  // simulator's default volume and catches a write that reached one of them.
  EXPECT_EQ(ReadRecord("127.0.70.1").Value("volume"), ReadRecord("127.0.70.5").Value("volume"));
  EXPECT_EQ(FWindow->SummaryText(), "Запись окончена. проверено: 2");

  // A CK among the chosen units is refused before anything is sent; the
  // scripted unit takes the post but keeps its volume.
  std::vector<std::string> chosen = kFleetOk;
  // Six units are chosen in all: four that can take the volume, a CK without that field, and the
  // scripted one. The summary below must account for each: 4 verified, 1 mismatch, 1 skipped.
  chosen.push_back("127.0.70.3");
  chosen.push_back(kScriptedUnit);
  FWindow->ApplyChanges(chosen, {{"volume", "55"}});
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  for (const std::string& device : kFleetOk) EXPECT_EQ(State(device), "проверено") << device;
  // Left out on purpose, not a failure.
  EXPECT_EQ(State("127.0.70.3"), "пропущено");
  EXPECT_EQ(Tip("127.0.70.3"), "у блока ЦК нет поля Громкость: ничего не отправлено");
  EXPECT_EQ(State(kScriptedUnit), "расхождение");
  EXPECT_TRUE(Tip(kScriptedUnit).contains("Громкость: записано «55», у блока «75»"))
      << Tip(kScriptedUnit).toStdString();
  // Two requests for the search and five for the apply. An eighth would mean that the post was
  // repeated or that the first apply, meant for other units, touched this one.
  EXPECT_EQ(scripted.Requests().size(), 7u);
  EXPECT_EQ(FWindow->SummaryText(), "Запись окончена. проверено: 4, расхождение: 1, пропущено: 1");
  FWindow->Table()->clearSelection();
  SaveScreenshot("fleet-03-mismatch.png", *FWindow);
}

// Ends the configurators a test opened, on every path out.
class TOpenedUnits {
 public:
  // The connected lambda holds this object's address, so copying is deleted below. Construct it
  // before the action that opens a unit; processes started earlier would be neither recorded nor
  // ended.
  explicit TOpenedUnits(TFleetWindow& window) {
    QObject::connect(&window, &TFleetWindow::UnitOpened,
                     [this](const QString& address, qint64 pid) {
                       FAddresses << address;
                       FPids.push_back(pid);
                     });
  }
  ~TOpenedUnits() {
    // The check matters because kill() treats 0 as the caller's whole process group and -1 as
    // every process it may signal. A start that reported no valid pid would otherwise take the
    // test run down.
    for (qint64 pid : FPids)
      if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
  TOpenedUnits(const TOpenedUnits&) = delete;
  TOpenedUnits& operator=(const TOpenedUnits&) = delete;

  const QStringList& Addresses() const { return FAddresses; }
  bool Running(std::size_t i) const {
    // Signal 0 delivers nothing and only asks whether the process exists. An index past the
    // recorded pids gives false, so a test that opened nothing fails here and does not read
    // outside the vector.
    return i < FPids.size() && FPids[i] > 0 && ::kill(static_cast<pid_t>(FPids[i]), 0) == 0;
  }

 private:
  QStringList FAddresses;
  std::vector<qint64> FPids;
};

// Opens one unit with the mouse and the other from the keyboard. Four requests on a fake device
// prove that the new process connected by itself: two belong to the window's search, and the other
// two can only come from the configurator.
TEST_F(TFleetWindowTest, DoubleClickAndEnterOpenTheUnitInAConfiguratorOfItsOwn) {
  // Each unit answers the search's read, then the opened configurator's.
  TFakeDevice ok("127.15.0.1", 65480);
  ok.Push({Page(TSettingsPage::Ok()), Status(), Page(TSettingsPage::Ok()), Status()});
  TFakeDevice ck("127.15.0.2", 65480);
  ck.Push({Page(TSettingsPage::Ck()), Status(), Page(TSettingsPage::Ck()), Status()});
  ASSERT_NO_FATAL_FAILURE(Search(QStringLiteral("127.15.0.1 127.15.0.2")));
  ASSERT_EQ(FWindow->Model().rowCount(), 2);
  TOpenedUnits opened(*FWindow);

  QTableView* table = FWindow->Table();
  // Positions of cells and mouse events are meaningful only once the window is on the screen, so
  // this wait comes before visualRect().
  ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow.get()));
  // The middle of the volume cell, not of the address cell: a double click anywhere in the row has
  // to open that row's unit.
  const QPoint point =
      table
          ->visualRect(
              ViewIndex("127.15.0.1").siblingAtColumn(TFleetTableModel::ColumnOf(kFieldVolume)))
          .center();
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, point);
  // The press before it gives the view the same sequence as a user's double click, a first click
  // and then the double one.
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, point);
  // No wait is needed here: the signal has been emitted by the time the mouse event returns. The
  // wait below is for the other process, which takes its own time.
  ASSERT_EQ(opened.Addresses(), QStringList({"127.15.0.1"}));
  // The configurator's own connect reaches the unit: it was started with its address.
  ASSERT_TRUE(QTest::qWaitFor([&ok] { return ok.Requests().size() >= 4; }, 30'000));
  EXPECT_TRUE(opened.Running(0));

  table->setFocus();
  // Return acts on the current index, so the row is made current first. The device is .2, which
  // tells this opening apart from the one by mouse.
  table->setCurrentIndex(ViewIndex("127.15.0.2"));
  QTest::keyClick(table, Qt::Key_Return);
  ASSERT_EQ(opened.Addresses(), QStringList({"127.15.0.1", "127.15.0.2"}));
  ASSERT_TRUE(QTest::qWaitFor([&ck] { return ck.Requests().size() >= 4; }, 30'000));
}

// Shows that opening a unit does not tie the window to the unit's answer. The third scripted reply
// never completes, so the configurator stays in its connect while the window's event loop is
// measured.
TEST_F(TFleetWindowTest, TheWindowAnswersWhileAnOpenedUnitIsStillConnecting) {
  TFakeDevice stalling("127.15.0.3", 65480);
  // The search's read is answered; the opened configurator's read stalls.
  stalling.Push({Page(TSettingsPage::Ok()), Status(), TScriptedReply::Stall()});
  ASSERT_NO_FATAL_FAILURE(Search(QStringLiteral("127.15.0.3")));
  TOpenedUnits opened(*FWindow);

  FWindow->Table()->setFocus();
  FWindow->Table()->setCurrentIndex(ViewIndex("127.15.0.3"));
  QTest::keyClick(FWindow->Table(), Qt::Key_Return);
  ASSERT_EQ(opened.Addresses(), QStringList({"127.15.0.3"}));
  // Two requests came from the search, so the third is the configurator's and is now held open.
  // Measuring earlier could miss the stall altogether.
  ASSERT_TRUE(QTest::qWaitFor([&stalling] { return stalling.Requests().size() == 3; }, 30'000));

  // The configurator waits for its unit (up to its stall time-out of 30 s);
  // meanwhile the fleet window's own timers keep firing. A window that waited
  // on the unit would hold a tick for the whole stall; 2 s leaves a loaded
  // machine under the thread sanitizer its own delays (105 ms seen).
  for (int tick = 0; tick < 5; ++tick) {
    SCOPED_TRACE(tick);
    QElapsedTimer elapsed;
    elapsed.start();
    bool fired = false;
    // A zero timer fires on the next turn of the event loop, so the time until it fires is the
    // time the loop was held up. The flag is a local captured by reference, which holds because
    // the wait below runs in the same scope.
    QTimer::singleShot(0, FWindow.get(), [&fired] { fired = true; });
    ASSERT_TRUE(QTest::qWaitFor([&fired] { return fired; }, 10'000));
    // The wait above allows 10 s and the limit here is 2 s, so a slow tick is reported with its
    // measured time rather than only as a wait that ran out.
    EXPECT_LT(elapsed.elapsed(), 2000);
  }
  EXPECT_TRUE(opened.Running(0));
}

// Reads the same fleet a second time through the functions of the scan and compares the written
// texts in full. The units must therefore not change between the search and that read.
TEST_F(TFleetWindowTest, SavesTheTableAsTheScanWritesIt) {
  ASSERT_NO_FATAL_FAILURE(StartFleet(kSaveFleetTarget));
  ASSERT_NO_FATAL_FAILURE(Search(QString::fromLatin1(kSaveFleetTarget)));
  const TTargetList targets = ExpandTargets({kSaveFleetTarget});
  const std::vector<TScanRow> scanned =
      ScanRows(ReadFleet(targets.addresses, TDevicePasswords(kTestPassword), {}), false);
  ASSERT_EQ(scanned.size(), 6u);

  const QTemporaryDir dir;
  for (const char* name : {"site.csv", "site.json"}) {
    SCOPED_TRACE(name);
    const QString path = dir.filePath(QString::fromLatin1(name));
    // SaveTable returns an empty string on success and otherwise the error text, which the last
    // check of this test relies on.
    ASSERT_EQ(FWindow->SaveTable(path), "");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string text = file.readAll().toStdString();
    EXPECT_EQ(text,
              QString(name).endsWith("json") ? WriteScanJson(scanned) : WriteScanCsv(scanned));
    // The files are meant to be handed around, so the password used for the reading must not
    // appear in them.
    EXPECT_EQ(text.find(kTestPassword), std::string::npos);
  }
  // The directory "missing" does not exist, and SaveTable is expected to report that rather than
  // create it.
  EXPECT_NE(FWindow->SaveTable(dir.filePath("missing/site.csv")), "");
}

// No search comes first: the table is empty when the plan is applied, so its rows, kinds and
// states all come from the apply itself.
TEST_F(TFleetWindowTest, AppliesAnAcceptedPlan) {
  ASSERT_NO_FATAL_FAILURE(StartFleet(kPlanFleetTarget));
  // 127.15.0.6 has no unit: its row shows the apply's failure, never a unit.
  const TFleetPlan plan = ParsePlan(
      "[{\"device\": \"127.0.73.1\", \"volume\": \"33\"},"
      " {\"device\": \"127.0.73.3\", \"bandwidth\": \"256\"},"
      " {\"device\": \"127.15.0.6\", \"volume\": \"20\"}]");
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
  EXPECT_EQ(State("127.15.0.6"), "ошибка");
  // The row exists to show the failure but does not count as a unit, and this is also why the
  // saved file below must leave it out.
  EXPECT_FALSE(FWindow->Model().Row(FWindow->Model().RowOf("127.15.0.6")).Found());
  const QTemporaryDir dir;
  ASSERT_EQ(FWindow->SaveTable(dir.filePath("plan.csv")), "");
  QFile saved(dir.filePath("plan.csv"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_FALSE(saved.readAll().contains("127.15.0.6"));
}

// Covers two rules for address moves. With separate changes only the offending unit is refused and
// the others go ahead; with a plan one bad row stops them all. In both cases the refusal has to
// come before the first post.
TEST_F(TFleetWindowTest, AddressGuardsRefuseMovesOntoAnsweringUnitsBeforeAnyPost) {
  ASSERT_NO_FATAL_FAILURE(StartFleet("127.17.0.0/29"));
  ASSERT_NO_FATAL_FAILURE(Search(QStringLiteral("127.17.0.1-6")));
  const std::string volumeOf1 = ReadRecord("127.17.0.1").Value("volume");
  // Row 1 of the plan further down wants volume 41. If the unit held 41 already, finding it
  // unchanged at the end would prove nothing.
  ASSERT_NE(volumeOf1, "41");

  // A change moving .1 onto .2, where a unit answers, is refused for .1
  // alone; .4 is written; .5 already holds its value and is not posted to.
  const std::string volumeOf5 = ReadRecord("127.17.0.5").Value("volume");
  // Unlike ApplyChanges, which gives one set of changes to all devices, this takes a set for each
  // device, so three different outcomes can arise in one run.
  FWindow->ApplyUnitChanges({{"127.17.0.1", {{"ip", "127.17.0.2"}}},
                             {"127.17.0.4", {{"volume", "41"}}},
                             {"127.17.0.5", {{"volume", volumeOf5}}}});
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  EXPECT_EQ(State("127.17.0.1"), "ошибка");
  EXPECT_EQ(Tip("127.17.0.1"),
            "отклонено, ничего не отправлено: IP-адрес 127.17.0.2 занят: там отвечает устройство");
  EXPECT_EQ(State("127.17.0.4"), "проверено") << Tip("127.17.0.4").toStdString();
  // Both sides of the refused move are read: .1 has kept its address and .2 still answers at its
  // own.
  EXPECT_EQ(ReadRecord("127.17.0.1").Value("ip"), "127.17.0.1");
  EXPECT_EQ(ReadRecord("127.17.0.2").Value("ip"), "127.17.0.2");
  EXPECT_EQ(State("127.17.0.5"), "без изменений") << Tip("127.17.0.5").toStdString();
  EXPECT_EQ(Tip("127.17.0.5"), "без изменений: блок уже хранит эти значения, ничего не отправлено");
  // One unit for each outcome. A unit that needed no write is counted apart from the verified one,
  // since nothing was sent to it.
  EXPECT_EQ(FWindow->SummaryText(), "Запись окончена. проверено: 1, без изменений: 1, ошибка: 1");

  // A plan with a move onto an answering unit (row 2) and onto another row's
  // device (row 3) is refused whole: row 1 is not written either.
  const TFleetPlan plan = ParsePlan(
      "[{\"device\": \"127.17.0.1\", \"volume\": \"41\"},"
      " {\"device\": \"127.17.0.2\", \"ip\": \"127.17.0.5\"},"
      " {\"device\": \"127.17.0.4\", \"ip\": \"127.17.0.1\"}]");
  ASSERT_TRUE(plan.Ok());
  FWindow->ApplyPlanRows(plan);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  // Row 1 is sound in itself and is refused only because of rows 2 and 3, so its text names those.
  // Row 3 wants an address where a unit also answers, yet its text names row 1, which tells the
  // user that the conflict lies within the plan.
  const std::pair<std::string, QString> rows[] = {
      {"127.17.0.1", "отклонено, ничего не отправлено: план отклонён целиком из-за строк 2, 3"},
      {"127.17.0.2",
       "отклонено, ничего не отправлено: IP-адрес 127.17.0.5 занят: там отвечает устройство"},
      {"127.17.0.4", "отклонено, ничего не отправлено: IP-адрес 127.17.0.1 - адрес блока строки 1"},
  };
  for (const auto& [device, tip] : rows) {
    SCOPED_TRACE(device);
    EXPECT_EQ(State(device), "ошибка");
    EXPECT_EQ(Tip(device), tip);
    // No unit may have moved, so each must still answer at the address it is listed under and
    // report that address as its own.
    EXPECT_EQ(ReadRecord(device).Value("ip"), device);
  }
  EXPECT_EQ(ReadRecord("127.17.0.1").Value("volume"), volumeOf1);
  EXPECT_EQ(FWindow->SummaryText(), "Запись окончена. ошибка: 3");
}

// Checks the two sides of journaling: each written unit leaves one entry, and units of one run
// share a batch; with a journal that cannot be opened nothing may be sent at all.
TEST_F(TFleetWindowTest, ChangesAndPlansAreJournaledAndNothingIsPostedWithoutAJournal) {
  const QTemporaryDir dir;
  const std::string path = dir.filePath("journal.sqlite3").toStdString();
  FWindow->SetJournalPath(path);
  ASSERT_NO_FATAL_FAILURE(StartFleet("127.17.0.8/29"));
  ASSERT_NO_FATAL_FAILURE(Search(QStringLiteral("127.17.0.9-10")));

  FWindow->ApplyChanges({"127.17.0.9", "127.17.0.10"}, {{"volume", "42"}});
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  const TFleetPlan plan = ParsePlan("[{\"device\": \"127.17.0.9\", \"volume\": \"43\"}]");
  ASSERT_TRUE(plan.Ok());
  FWindow->ApplyPlanRows(plan);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  EXPECT_EQ(State("127.17.0.9"), "проверено") << Tip("127.17.0.9").toStdString();

  const std::vector<TJournalEntry> entries = JournalEntries(path);
  // Two entries from the change of two units and one from the plan with a single row: 2 + 1 = 3.
  ASSERT_EQ(entries.size(), 3u);
  // Newest first: the plan's row, then the change of two units, one batch.
  EXPECT_EQ(entries[0].device, "127.17.0.9");
  EXPECT_EQ(entries[0].wanted->Value("volume"), "43");
  EXPECT_NE(entries[0].batch, entries[1].batch);
  EXPECT_EQ(entries[1].batch, entries[2].batch);
  EXPECT_FALSE(entries[1].batch.empty());
  for (const TJournalEntry& entry : entries) {
    SCOPED_TRACE(entry.id);
    EXPECT_EQ(entry.program, "kvl-fleet");
    EXPECT_EQ(entry.status, "verified") << entry.reason;
    // An entry lists the fields that changed and not the whole record, so a change of the volume
    // alone gives a single item.
    ASSERT_EQ(entry.changes.size(), 1u);
    EXPECT_EQ(entry.changes[0].field, "volume");
  }

  // A file that is no journal: neither a change nor a plan posts anything,
  // and the file stays as it was.
  const QString broken = dir.filePath("broken.sqlite3");
  {
    // The inner scope closes the file, so its text is on disk before the path is given to the
    // window.
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a journal\n");
  }
  FWindow->SetJournalPath(broken.toStdString());
  // Both ways of writing are tried, because each has to stop at the journal by itself. Value 44
  // differs from the 43 left by the plan, so a post that slipped through would show in the read.
  const std::function<void()> runs[] = {
      [this] {
        FWindow->ApplyChanges({"127.17.0.9"}, {{"volume", "44"}});
      },
      [this] {
        FWindow->ApplyPlanRows(ParsePlan("[{\"device\": \"127.17.0.9\", \"volume\": \"44\"}]"));
      }};
  for (const std::function<void()>& run : runs) {
    run();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
    EXPECT_EQ(State("127.17.0.9"), "ошибка");
    EXPECT_TRUE(Tip("127.17.0.9").startsWith("ничего не отправлено: журнал изменений недоступен: "))
        << Tip("127.17.0.9").toStdString();
    EXPECT_EQ(ReadRecord("127.17.0.9").Value("volume"), "43");
  }
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Opening a path as a database could overwrite or extend it; the contents must be byte for byte
  // what was written above.
  EXPECT_EQ(file.readAll(), "not a journal\n");
}

// A unit that refuses the password has answered. Its row is therefore visible without the
// "ShowUnansweredCheck" box, and the progress text counts it apart from the found one.
TEST_F(TFleetWindowTest, UnitsThatRefuseThePasswordAreShownAndCounted) {
  TFakeDevice refusing("127.15.0.7", 65480);
  refusing.Push({TScriptedReply::Send(HttpReply(401)), TScriptedReply::Send(HttpReply(401))});
  TFakeDevice answering("127.15.0.8", 65480);
  answering.Push({Page(TSettingsPage::Ok()), Status()});
  ASSERT_NO_FATAL_FAILURE(Search(QStringLiteral("127.15.0.7-8")));
  EXPECT_EQ(Column(TFleetTableModel::ColAddress), QStringList({"127.15.0.7", "127.15.0.8"}));
  EXPECT_TRUE(State("127.15.0.7").startsWith("неверный пароль"))
      << State("127.15.0.7").toStdString();
  EXPECT_EQ(FWindow->ProgressText(), "Проверено 2 из 2, найдено 1, пароль не принят: 1");
}

TEST_F(TFleetWindowTest, SearchGivesTheRowsOfKvlctlScanAllAmongSilentAndRefusedAddresses) {
  // Started directly because the fixture's StartFleet has no way to pass a port. The units, the
  // silent sockets and the scripted devices of this file use the same one, so a single search
  // reaches them all.
  FSim = std::make_unique<TSimulatorProcess>(
      std::vector<std::string>{"--fleet", "127.12.3.1-3", "--port", "65480", "--ck-every", "3",
                               "--password", kTestPassword});
  ASSERT_TRUE(FSim->Ready()) << FSim->Output();
  // These two addresses have a socket that stays silent, while nothing listens on .20 and .21. The
  // two situations differ on the network, but both must end as "no-answer".
  const TSilentPort silent1("127.12.3.10", 65480);
  const TSilentPort silent2("127.12.3.11", 65480);
  ASSERT_TRUE(silent1.Ok() && silent2.Ok());
  const std::vector<std::string> targets = {"127.12.3.1-3", "127.12.3.10-11", "127.12.3.20-21"};

  Search(QStringLiteral("127.12.3.1-3 127.12.3.10-11 127.12.3.20-21"));
  std::map<std::string, std::pair<std::string, std::string>> windowRows;
  // Taken from the model and not from the view, since the view hides unanswered rows. Keying by
  // address removes the order from the comparison: the window and the command may list their rows
  // differently.
  for (const TFleetRow& row : FWindow->Model().Rows())
    windowRows[row.device] = {FleetReadStatusName(row.status), row.reason};

  std::vector<std::string> args = {"scan", "--all", "--csv"};
  args.insert(args.end(), targets.begin(), targets.end());
  // The password goes through the environment and not through the arguments.
  const TProcessResult scan =
      RunProcess(ProgramPath("kvlctl"), args, {{"KVL_DEVICE_PASSWORD", kTestPassword}},
                 std::chrono::seconds(60));
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  const TCsvTable table = ReadCsv(scan.out);
  ASSERT_TRUE(table.Ok()) << table.error;
  std::map<std::string, std::pair<std::string, std::string>> scanRows;
  // Row 0 holds the column titles. The first three columns are the address, the status and the
  // reason, matching the pair stored for the window's rows.
  for (std::size_t i = 1; i < table.rows.size(); ++i)
    scanRows[table.rows[i][0]] = {table.rows[i][1], table.rows[i][2]};

  // Three units, two silent addresses and two with no listener. The size is checked on its own so
  // that two equally incomplete maps cannot pass as equal.
  EXPECT_EQ(windowRows.size(), 7u);
  EXPECT_EQ(windowRows, scanRows);
  EXPECT_EQ(windowRows["127.12.3.1"].first, "found");
  EXPECT_EQ(windowRows["127.12.3.10"].first, "no-answer");
  EXPECT_EQ(windowRows["127.12.3.20"].first, "no-answer");
  EXPECT_EQ(FWindow->ProgressText(), "Проверено 7 из 7, найдено 3");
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
  // Stop is meant to interrupt a read under way, so the test waits until the second unit has
  // received a request. Otherwise Stop might only remove a read that had not begun.
  ASSERT_TRUE(QTest::qWaitFor([&stalling] { return !stalling.Requests().empty(); }, 10'000));
  ASSERT_TRUE(FWindow->Busy());

  auto* stop = FWindow->findChild<QPushButton*>("StopButton");
  ASSERT_TRUE(stop->isEnabled());
  QTest::mouseClick(stop, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 10'000));
  EXPECT_EQ(FWindow->SummaryText(), "Поиск остановлен.");
  EXPECT_EQ(Column(TFleetTableModel::ColAddress), QStringList({"127.0.76.1"}));
  // The read Stop cut short checked nothing: it is neither counted nor a row.
  EXPECT_EQ(FWindow->ProgressText(), "Проверено 1 из 2, найдено 1");
  FWindow->findChild<QCheckBox*>("ShowUnansweredCheck")->setChecked(true);
  // Even with unanswered rows shown, the second address is absent: an interrupted read must not be
  // presented as a unit that does not answer.
  EXPECT_EQ(Column(TFleetTableModel::ColAddress), QStringList({"127.0.76.1"}));
  // The buttons swap with the state of the window: Stop can be used only while something runs, and
  // Find is available again afterwards.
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
  // Page and status went to the search, so the third request belongs to the apply's first read,
  // which now hangs. No post can have been sent at this point.
  ASSERT_TRUE(QTest::qWaitFor([&unit] { return unit.Requests().size() == 3; }, 10'000));
  QTest::mouseClick(FWindow->findChild<QPushButton*>("StopButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 10'000));
  EXPECT_EQ(State("127.0.76.3"), "ошибка");
  EXPECT_EQ(Tip("127.0.76.3"), "остановлено: ничего не отправлено");
  EXPECT_EQ(FWindow->SummaryText(), "Запись окончена. ошибка: 1");
  // rfind with start 0 can match only at the very beginning, so npos means that the request does
  // not start with POST. Requests are checked one by one, including those of the search.
  for (const TRecordedRequest& request : unit.Requests())
    EXPECT_EQ(request.raw.rfind("POST", 0), std::string::npos) << request.raw;
}

TEST_F(TFleetWindowTest, FileDialogsSpeakRussian) {
  TFakeDevice unit("127.15.0.4", 65480);
  unit.Push({Page(TSettingsPage::Ok()), Status()});
  ASSERT_NO_FATAL_FAILURE(Search(QStringLiteral("127.15.0.4")));
  // Any Latin letter counts as untranslated text. The check works because the Russian texts use
  // none, so an English word or abbreviation added to these dialogs would fail here.
  const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
  for (const char* button : {"SaveButton", "PlanButton"}) {
    SCOPED_TRACE(button);
    const QStringList texts = ModalDialogTexts([this, button] {
      QTest::mouseClick(FWindow->findChild<QPushButton*>(button), Qt::LeftButton);
    });
    // Guards against passing on an empty list, which is what ModalDialogTexts returns when the
    // button opened no dialog.
    ASSERT_GE(texts.size(), 4) << texts.join(" | ").toStdString();
    for (const QString& text : texts) EXPECT_FALSE(text.contains(latin)) << text.toStdString();
  }
}

// Runs `action` and hands the change dialog it opens to `drive`, which must
// close it.
void WithChangeDialog(const std::function<void()>& action,
                      const std::function<void(TChangeDialog&)>& drive) {
  // Works like ModalDialogTexts but leaves the closing to `drive`. The dialog's event loop holds
  // up `action`, so a `drive` that neither accepts nor rejects it would keep the test from going
  // on.
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&poll, &drive] {
    auto* dialog = qobject_cast<TChangeDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    // Must come before drive(): handlers such as the screenshot process events, and a further tick
    // would then find the same dialog and call `drive` again from within itself.
    poll.stop();
    drive(*dialog);
  });
  poll.start();
  action();
}

TEST_F(TFleetWindowTest, RenumberingSeveralUnitsGivesConsecutiveAddresses) {
  ASSERT_NO_FATAL_FAILURE(StartFleet("127.15.1.1-8"));
  ASSERT_NO_FATAL_FAILURE(Search(QStringLiteral("127.15.1.1-8")));
  ASSERT_EQ(FWindow->Model().rowCount(), 8);
  FWindow->Table()->selectAll();

  // Onto addresses the table's units hold, or past the network: refused.
  struct TRefused {
    const char* first;
    const char* problem;
  };
  const TRefused refused[] = {
      {"127.15.1.5", "IP-адрес: адрес 127.15.1.5 уже занят блоком 127.15.1.5"},
      {"127.255.255.250", "адрес 127.255.255.255 уже за её пределами"}};
  for (const TRefused& c : refused) {
    SCOPED_TRACE(c.first);
    WithChangeDialog([this] { FWindow->ChangeSelected(); },
                     [&c](TChangeDialog& dialog) {
                       // The field is ticked before its value is typed, as only ticked fields
                       // belong to the change. The typed address is the first of the series, and
                       // the dialog works out the rest.
                       dialog.FieldCheck("ip")->setChecked(true);
                       qobject_cast<QLineEdit*>(dialog.FieldEditor("ip"))->setText(c.first);
                       EXPECT_FALSE(dialog.ApplyButton()->isEnabled());
                       EXPECT_TRUE(dialog.ProblemText().contains(QString::fromUtf8(c.problem)))
                           << dialog.ProblemText().toStdString();
                       dialog.reject();
                     });
  }
  // Both dialogs were cancelled, so no apply may have been started.
  ASSERT_FALSE(FWindow->Busy());

  QStringList expected;
  for (int i = 1; i <= 8; ++i) expected << QStringLiteral("127.15.2.%1").arg(i);
  WithChangeDialog([this] { FWindow->ChangeSelected(); },
                   [this, &expected](TChangeDialog& dialog) {
                     dialog.FieldCheck("ip")->setChecked(true);
                     qobject_cast<QLineEdit*>(dialog.FieldEditor("ip"))->setText("127.15.2.1");
                     QStringList lines;
                     // The preview has to pair the units in order of address, .1 with .1 up to .8
                     // with .8, and must show this before anything is applied.
                     for (int i = 1; i <= 8; ++i)
                       lines << QStringLiteral("127.15.1.%1 → 127.15.2.%1").arg(i);
                     EXPECT_EQ(dialog.UnitLines(), lines);
                     SaveScreenshot("fleet-04-renumbering.png", dialog);
                     QTest::mouseClick(dialog.ApplyButton(), Qt::LeftButton);
                   });
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 120'000));
  // The rows are the units at their new addresses, each verified there.
  EXPECT_EQ(Column(TFleetTableModel::ColAddress), expected);
  EXPECT_EQ(Column(TFleetTableModel::ColumnOf(kFieldIp)), expected);
  for (const QString& address : expected) {
    SCOPED_TRACE(address.toStdString());
    EXPECT_EQ(State(address.toStdString()), "проверено")
        << Tip(address.toStdString()).toStdString();
    // Reading at the new address proves that a unit answers there, and its own ip value proves
    // that it is the renumbered one.
    EXPECT_EQ(ReadRecord(address.toStdString()).Value("ip"), address.toStdString());
  }
  EXPECT_EQ(FWindow->SummaryText(), "Запись окончена. проверено: 8");
}

// A Qt table by default uses Tab to move from cell to cell, which would trap keyboard users in it.
// Here Tab has to pass the focus on to the button that changes units.
TEST_F(TFleetWindowTest, TabLeavesTheTable) {
  TFakeDevice unit("127.15.0.9", 65480);
  unit.Push({Page(TSettingsPage::Ok()), Status()});
  ASSERT_NO_FATAL_FAILURE(Search(QStringLiteral("127.15.0.9")));
  // Keyboard focus exists only in an active window, so hasFocus() below would fail without this
  // wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
  FWindow->Table()->setFocus();
  FWindow->Table()->setCurrentIndex(ViewIndex("127.15.0.9"));
  ASSERT_TRUE(FWindow->Table()->hasFocus());
  QTest::keyClick(FWindow->Table(), Qt::Key_Tab);
  EXPECT_FALSE(FWindow->Table()->hasFocus());
  // A disabled button cannot take the focus, so this also shows that the button is enabled while
  // the table has a current row.
  EXPECT_EQ(QApplication::focusWidget(), FWindow->findChild<QPushButton*>("ChangeButton"));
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
  // Two requests for the search, two for the apply's read, one for the post, and the sixth is the
  // read-back now being held. At this moment the unit has accepted the values but nobody has
  // confirmed them.
  ASSERT_TRUE(QTest::qWaitFor([&unit] { return unit.Requests().size() == 6; }, 10'000));
  QTest::mouseClick(FWindow->findChild<QPushButton*>("StopButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 10'000));
  // Different from the stop before the post, which ends as an error with nothing sent. Here the
  // values were written, so the state must not suggest that the unit is as it was.
  EXPECT_EQ(State("127.11.0.1"), "не проверено");
  EXPECT_EQ(Tip("127.11.0.1"), "остановлено: записано, не проверено");
  EXPECT_EQ(FWindow->SummaryText(), "Запись окончена. не проверено: 1");
}

// Six units on 127.0.77.1 .. .6, .3 and .6 CK: the kind filter and the
// counts follow the view; a unit changed elsewhere shows its new value when
// its row alone is read again, and the other rows stay as they were.
TEST_F(TFleetWindowTest, KindFilterCountsAndReadingSelectedRowsAgain) {
  StartFleet("127.0.77.0/29");
  Search("127.0.77.0/29");
  // The label is looked up at each call, so the text is always the current one.
  const auto counts = [this] {
    return FWindow->findChild<QLabel*>("CountsLabel")->text().toStdString();
  };
  EXPECT_EQ(counts(), "Показано 6, выбрано 0");
  auto* kind = FWindow->findChild<QComboBox*>("KindFilter");
  // Going by the rows it leaves, entry 2 shows the CK units, entry 1 the other four, and entry 0
  // all six.
  kind->setCurrentIndex(2);
  EXPECT_EQ(Column(TFleetTableModel::ColAddress), QStringList({"127.0.77.3", "127.0.77.6"}));
  EXPECT_EQ(counts(), "Показано 2, выбрано 0");
  kind->setCurrentIndex(1);
  EXPECT_EQ(Column(TFleetTableModel::ColAddress).size(), 4);
  kind->setCurrentIndex(0);
  EXPECT_EQ(Column(TFleetTableModel::ColAddress).size(), 6);

  TApplyOptions options;
  options.passwords = TDevicePasswords(kTestPassword);
  // Written straight to the unit, past the window, so the table has no way of knowing about it.
  ASSERT_EQ(ApplyDeviceSettings("127.0.77.2", {{"volume", "33"}}, options).Status(),
            TApplyStatus::Verified);
  const auto volume = [this](const std::string& device) {
    return ViewIndex(device)
        .siblingAtColumn(TFleetTableModel::ColumnOf(kFieldVolume))
        .data()
        .toString();
  };
  // Still the value from the search: the table does not follow the units by itself, and this is
  // what the button below has to put right.
  EXPECT_EQ(volume("127.0.77.2"), "75");
  Select({"127.0.77.2"});
  EXPECT_EQ(counts(), "Показано 6, выбрано 1");
  auto* refresh = FWindow->findChild<QPushButton*>("RefreshButton");
  ASSERT_TRUE(refresh->isEnabled());
  refresh->click();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  EXPECT_EQ(volume("127.0.77.2"), "33");
  EXPECT_EQ(volume("127.0.77.1"), "75");
  EXPECT_EQ(FWindow->Model().rowCount(), 6);
  // Counts only the row read again, not the six in the table.
  EXPECT_EQ(FWindow->ProgressText(), "Проверено 1 из 1, найдено 1");
}

// Splits at line feeds and keeps empty lines, but returns a line only if a feed ends it: "a\nb\n"
// gives two lines, while "a\nb" gives just "a". An entry written without its final feed would
// therefore be missing from the result.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       start = end + 1, end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The password file the window reads and rewrites for one test: a file of
// mode 600 named by KVL_PASSWORD_FILE until the test ends.
class TPasswordFileOfTest {
 public:
  explicit TPasswordFileOfTest(const std::string& text, unsigned mode = 0600) {
    FPath = FDir.filePath("passwords").toStdString();
    // The stream is a temporary, so it is closed and flushed at the end of this statement. The
    // mode is set afterwards because that of a new file depends on the umask.
    std::ofstream(FPath) << text;
    ::chmod(FPath.c_str(), mode);
    // The fixture has already built its window by now, so these tests depend on the variable being
    // looked up when passwords are needed and not when the window is created.
    setenv("KVL_PASSWORD_FILE", FPath.c_str(), 1);
  }
  ~TPasswordFileOfTest() { unsetenv("KVL_PASSWORD_FILE"); }
  TPasswordFileOfTest(const TPasswordFileOfTest&) = delete;
  TPasswordFileOfTest& operator=(const TPasswordFileOfTest&) = delete;

  const std::string& Path() const { return FPath; }
  // Reads the file anew at each call, so a test sees what the window has written since.
  std::string Text() const {
    std::ifstream in(FPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  unsigned Mode() const {
    struct stat info {};
    // Masks off the file type bits: a regular file with st_mode 0100600 gives 0600. If stat()
    // fails the result is 0, which can never equal the mode a test expects.
    return ::stat(FPath.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
  }

 private:
  QTemporaryDir FDir;
  std::string FPath;
};

// Texts no label, tooltip, journal or file but the password file may show.
constexpr const char* kTypedPassword = "Typed-pw-9137";
constexpr const char* kNewFleetPassword = "New-fleet-pw-5521";

// The simulator and the window have separate password files. Units .1 and .2 take the password
// that will be typed, .3 takes another, and .4 takes the common test password. The window's file
// gives a wrong entry for .1 to .3, so these three are refused at first and only two can be put
// right.
TEST_F(TFleetWindowTest, EnteringAPasswordKeepsItForTheUnitsThatAcceptIt) {
  const QTemporaryDir dir;
  const QString simFile = dir.filePath("sim-passwords");
  {
    std::ofstream(simFile.toStdString())
        << "127.28.0.1-2 " << kTypedPassword << "\n127.28.0.3 another-one\n";
    ::chmod(simFile.toLocal8Bit().constData(), 0600);
  }
  FSim = std::make_unique<TSimulatorProcess>(
      std::vector<std::string>{"--fleet", "127.28.0.1-4", "--password", kTestPassword,
                               "--password-file", simFile.toStdString()});
  ASSERT_TRUE(FSim->Ready()) << FSim->Output();
  const TPasswordFileOfTest file("# site\n127.28.0.1-3 wrong\n");
  ASSERT_NO_FATAL_FAILURE(Search(QStringLiteral("127.28.0.1-4")));
  for (const std::string device : {"127.28.0.1", "127.28.0.2", "127.28.0.3"})
    EXPECT_EQ(State(device), "неверный пароль") << device;

  auto* enter = FWindow->findChild<QPushButton*>("EnterPasswordButton");
  auto* change = FWindow->findChild<QPushButton*>("ChangePasswordButton");
  // Only rows that refused their password take one typed for them.
  Select({"127.28.0.4"});
  // Unit .4 was found, so there is no refused password to replace, yet its working password can
  // still be changed.
  EXPECT_FALSE(enter->isEnabled());
  EXPECT_TRUE(change->isEnabled());
  FWindow->Table()->selectAll();
  ASSERT_TRUE(enter->isEnabled());

  std::vector<std::pair<TPasswordDialog::TQuestion, int>> asked;
  // Stands in for the dialog, so no modal box opens. It records each question with its number of
  // units and answers with the same password.
  FWindow->SetPasswordPrompt([&asked](TPasswordDialog::TQuestion question, int units) {
    asked.emplace_back(question, units);
    return std::optional<std::string>(kTypedPassword);
  });
  QTest::mouseClick(enter, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, TPasswordDialog::TQuestion::Current);
  // All four rows are selected, but the question is for three: .4 had accepted its password and is
  // left out.
  EXPECT_EQ(asked[0].second, 3);

  for (const std::string device : {"127.28.0.1", "127.28.0.2"}) {
    SCOPED_TRACE(device);
    EXPECT_TRUE(FWindow->Model().Row(FWindow->Model().RowOf(device)).Found());
    EXPECT_EQ(State(device), "найден");
    EXPECT_EQ(Tip(device), "введённый пароль принят и сохранён в файле паролей");
  }
  EXPECT_EQ(State("127.28.0.3"), "неверный пароль");
  EXPECT_EQ(Tip("127.28.0.3"), "введённый пароль тоже не принят");
  EXPECT_EQ(FWindow->SummaryText(), "Проверка пароля окончена. принят и сохранён: 2, не принят: 1");
  // Units end in any order; each new entry comes before the range.
  const std::vector<std::string> stored = Lines(file.Text());
  // The comment, the two new entries and the old range. Unit .3 refused the typed password as
  // well, so no entry may appear for it.
  ASSERT_EQ(stored.size(), 4u) << file.Text();
  EXPECT_EQ(stored[0], "# site");
  EXPECT_EQ(std::set<std::string>(stored.begin() + 1, stored.begin() + 3),
            std::set<std::string>({"127.28.0.1 " + std::string(kTypedPassword),
                                   "127.28.0.2 " + std::string(kTypedPassword)}));
  EXPECT_EQ(stored[3], "127.28.0.1-3 wrong");
  // Rewriting the file must not widen its permissions, since it now holds working passwords.
  EXPECT_EQ(file.Mode(), 0600u);

  QStringList shown = {FWindow->SummaryText(), FWindow->ProgressText()};
  // Collects each cell and tooltip of each row, including rows whose password was refused, since
  // an error text is a likely place for a typed value to turn up.
  for (const TFleetRow& row : FWindow->Model().Rows()) {
    for (int column = 0; column < TFleetTableModel::ColumnTotal(); ++column)
      shown << ViewIndex(row.device).siblingAtColumn(column).data().toString();
    shown << Tip(row.device);
  }
  for (const QString& text : shown)
    EXPECT_FALSE(text.contains(kTypedPassword)) << text.toStdString();
  EXPECT_FALSE(QString::fromStdString(FSim->Output()).contains(kTypedPassword));

  // A new search reads them with the file alone.
  ASSERT_NO_FATAL_FAILURE(Search(QStringLiteral("127.28.0.1-2")));
  EXPECT_EQ(FWindow->ProgressText(), "Проверено 2 из 2, найдено 2");
}

TEST_F(TFleetWindowTest, AnUnusablePasswordOrPasswordFileSendsNothing) {
  TFakeDevice unit("127.28.0.9", 65480);
  unit.Push({TScriptedReply::Send(HttpReply(401)), TScriptedReply::Send(HttpReply(401))});
  const TPasswordFileOfTest file("127.28.0.8 other\n");
  ASSERT_NO_FATAL_FAILURE(Search(QStringLiteral("127.28.0.9")));
  ASSERT_EQ(State("127.28.0.9"), "неверный пароль");
  // Remembered so that the end of the test can show that neither attempt sent a single request
  // more.
  const std::size_t requests = unit.Requests().size();

  // Rejected by its form alone, before the password file is opened, which is why the window is not
  // busy directly after the call.
  FWindow->TryPassword({"127.28.0.9"}, " starts with a blank");
  EXPECT_FALSE(FWindow->Busy());
  EXPECT_EQ(FWindow->SummaryText(),
            "Пароль не подходит: пароль начинается с пробела. Ничего не отправлено.");

  ::chmod(file.Path().c_str(), 0644);
  // With mode 0644 others could read the file, so the window must refuse to use it. The password
  // would have nowhere to be kept, and therefore it is not even tried on the unit. The box names
  // the file so that the user can correct it.
  const QStringList boxes =
      CollectModalBoxes([this] { FWindow->TryPassword({"127.28.0.9"}, kTypedPassword); });
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].contains(QString::fromStdString(file.Path()))) << boxes[0].toStdString();
  EXPECT_FALSE(boxes[0].contains(kTypedPassword));
  EXPECT_FALSE(FWindow->Busy());
  EXPECT_EQ(file.Text(), "127.28.0.8 other\n");
  EXPECT_EQ(unit.Requests().size(), requests);
  EXPECT_EQ(State("127.28.0.9"), "неверный пароль");
}

// Three simulated units accept a new password, each starting from a different one, and a scripted
// fourth fails at the post. This covers both outcomes in one batch, together with what ends up in
// the password file and in the journal.
TEST_F(TFleetWindowTest, ChangingThePasswordOfSelectedUnitsIsVerifiedAndJournaled) {
  const QTemporaryDir dir;
  const QString simFile = dir.filePath("sim-passwords");
  const std::string own = "127.31.1.1 own-1\n127.31.1.2 own-2\n127.31.1.3 own-3\n";
  {
    std::ofstream(simFile.toStdString()) << own;
    ::chmod(simFile.toLocal8Bit().constData(), 0600);
  }
  FSim = std::make_unique<TSimulatorProcess>(
      std::vector<std::string>{"--fleet", "127.31.1.1-3", "--password", kTestPassword,
                               "--password-file", simFile.toStdString()});
  ASSERT_TRUE(FSim->Ready()) << FSim->Output();
  // Answers the reads but refuses the post.
  TFakeDevice refusing("127.31.1.9", 65480);
  // Two replies for the search, two for the read before the change, then an error for the post
  // itself.
  refusing.Push({Page(TSettingsPage::Ok()), Status(), Page(TSettingsPage::Ok()), Status(),
                 TScriptedReply::Send(HttpReply(500))});
  const TPasswordFileOfTest file(own);
  const std::string journal = dir.filePath("journal.sqlite3").toStdString();
  FWindow->SetJournalPath(journal);
  ASSERT_NO_FATAL_FAILURE(Search(QStringLiteral("127.31.1.1-3 127.31.1.9")));
  ASSERT_EQ(FWindow->ProgressText(), "Проверено 4 из 4, найдено 4");

  FWindow->Table()->selectAll();
  std::vector<TPasswordDialog::TQuestion> asked;
  FWindow->SetPasswordPrompt([&asked](TPasswordDialog::TQuestion question, int) {
    asked.push_back(question);
    return std::optional<std::string>(kNewFleetPassword);
  });
  QTest::mouseClick(FWindow->findChild<QPushButton*>("ChangePasswordButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  // The question is asked once for the whole selection and not once for each of the four units.
  EXPECT_EQ(asked, std::vector<TPasswordDialog::TQuestion>({TPasswordDialog::TQuestion::New}));

  for (const std::string device : {"127.31.1.1", "127.31.1.2", "127.31.1.3"}) {
    SCOPED_TRACE(device);
    EXPECT_EQ(State(device), "пароль изменён") << Tip(device).toStdString();
    // The read offers only the new password, so success means that the unit has really taken it
    // over.
    EXPECT_EQ(ReadFleetUnit(device, {kNewFleetPassword}, {}).status, TFleetReadStatus::Found);
  }
  EXPECT_EQ(State("127.31.1.9"), "ошибка");
  EXPECT_TRUE(Tip("127.31.1.9").endsWith("; обе записи остаются в файле паролей"))
      << Tip("127.31.1.9").toStdString();
  EXPECT_EQ(FWindow->SummaryText(), "Смена пароля окончена. пароль изменён: 3, ошибка: 1");
  // Units finish in any order, so the lines are sorted before comparing. The old entries of the
  // three changed units are gone. Unit .9 had none of its own, and its new entry stays although
  // the post failed.
  std::vector<std::string> lines = Lines(file.Text());
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, std::vector<std::string>({"127.31.1.1 " + std::string(kNewFleetPassword),
                                             "127.31.1.2 " + std::string(kNewFleetPassword),
                                             "127.31.1.3 " + std::string(kNewFleetPassword),
                                             "127.31.1.9 " + std::string(kNewFleetPassword)}));

  const std::vector<TJournalEntry> entries = JournalEntries(journal);
  ASSERT_EQ(entries.size(), 4u);
  for (const TJournalEntry& entry : entries) {
    SCOPED_TRACE(entry.device);
    EXPECT_EQ(entry.program, "kvl-fleet");
    EXPECT_EQ(entry.batch, entries[0].batch);
    // The journal records a fixed mark in place of the old and new values, so a password change is
    // traceable without the password being stored.
    EXPECT_EQ(entry.changes, std::vector<TFieldChange>({PasswordChangeMark()}));
    EXPECT_EQ(entry.status, entry.device == "127.31.1.9" ? "failed" : "verified");
  }
  std::string bytes;
  // SQLite in write-ahead mode keeps recent commits in the "-wal" file until they are moved over,
  // so searching the database alone could miss them. If that file does not exist, it simply adds
  // no bytes.
  for (const std::string& path : {journal, journal + "-wal"}) {
    std::ifstream in(path, std::ios::binary);
    bytes += std::string(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(bytes.find(kNewFleetPassword), std::string::npos);
  for (const TFleetRow& row : FWindow->Model().Rows())
    EXPECT_FALSE(Tip(row.device).contains(kNewFleetPassword));
  EXPECT_FALSE(FWindow->SummaryText().contains(kNewFleetPassword));
}

TEST_F(TFleetWindowTest, InvalidTargetsAreRefusedBeforeAnySearch) {
  // Starts the search by hand, because the fixture's Search() requires the window to become busy,
  // and this range must be refused at once.
  FWindow->SetTargets(QStringLiteral("127.0.70.9-127.0.70.1"));
  FWindow->StartSearch();
  EXPECT_FALSE(FWindow->Busy());
  EXPECT_EQ(FWindow->SummaryText().toStdString(),
            "127.0.70.9-127.0.70.1: конец диапазона стоит раньше начала");
  EXPECT_EQ(FWindow->Model().rowCount(), 0);
}

// The problems column of the preview that `action` opens, row by row, and
// whether it could be applied; the preview is then cancelled.
struct TPreviewSeen {
  QStringList problems;
  QStringList changes;  // what each row will change
  // Starts as true so that a preview that never opened cannot pass for a refused one: a test
  // expecting false then fails, and one expecting true fails on its empty list of changes.
  bool canApply = true;
};

// The same polling as in ModalDialogTexts, but it waits for the preview itself, so another modal
// window would not be taken for it. Everything is copied out before reject(), since the rows
// belong to the dialog.
TPreviewSeen PreviewOf(const std::function<void()>& action) {
  TPreviewSeen seen;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&seen, &poll] {
    auto* preview = qobject_cast<TPlanPreviewDialog*>(QApplication::activeModalWidget());
    if (!preview) return;
    poll.stop();
    const QTableWidget* rows = preview->Rows();
    for (int row = 0; row < rows->rowCount(); ++row) {
      // The problems stand in the last column, reached through the column count, while the changes
      // are taken from column 3. Moving columns in the preview has to be matched here.
      seen.problems << rows->item(row, rows->columnCount() - 1)->text();
      seen.changes << rows->item(row, 3)->text();
    }
    seen.canApply = preview->ApplyButton()->isEnabled();
    preview->reject();
  });
  poll.start();
  action();
  return seen;
}

TEST_F(TFleetWindowTest, ThePlanPreviewShowsWhatEachRowChangesFromTheUnitsRead) {
  ASSERT_NO_FATAL_FAILURE(StartFleet("127.29.0.16/29"));
  // Only one of the two units in the plan is searched, so the preview knows the current volume of
  // .17 and nothing about .18.
  ASSERT_NO_FATAL_FAILURE(Search(QStringLiteral("127.29.0.17")));
  const std::string volume = ReadRecord("127.29.0.17").Value("volume");
  // A unit that held 40 already would have no change to show in the first row.
  ASSERT_NE(volume, "40");
  const QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("site.csv"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("device,volume\n127.29.0.17,40\n127.29.0.18,40\n");
  // Flushes the text to disk; the window opens the same path by itself a moment later.
  file.close();
  // .18 was never read: what it would change is not known.
  const TPreviewSeen seen = PreviewOf([&] { FWindow->OpenPlan(path); });
  EXPECT_TRUE(seen.canApply);
  EXPECT_EQ(seen.changes, QStringList({QString::fromStdString("volume: " + volume + " -> 40"),
                                       "не прочитан, изменения неизвестны"}));
  // The preview was cancelled although it could have been applied, so the unit must hold its old
  // volume.
  EXPECT_EQ(ReadRecord("127.29.0.17").Value("volume"), volume);
}

TEST_F(TFleetWindowTest, ARefusedPlanShowsItsProblemsInRussian) {
  const QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("site.csv"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "device,volume,ip\n"
      "127.20.0.1,abc,\n"
      "127.20.0.2,40,127.20.0.9\n"
      "127.20.0.3,41,127.20.0.9\n");
  file.close();
  struct TCase {
    QString path;
    QStringList problems;
  };
  const TCase cases[] = {
      {path,
       {QStringLiteral("volume: ожидается целое число от 0 до 100, а не \"abc\""),
        QStringLiteral("без ошибок"),
        QStringLiteral("ip 127.20.0.9 задан дважды (впервые в строке 3)")}},
      {dir.filePath(QStringLiteral("missing.csv")),
       {QStringLiteral("файла плана \"%1\" нет").arg(dir.filePath(QStringLiteral("missing.csv")))}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const TPreviewSeen seen = PreviewOf([this, &c] { FWindow->OpenPlan(c.path); });
    EXPECT_EQ(seen.problems, c.problems);
    // One faulty row is enough: the second row of the file is without errors, and still the plan
    // as a whole cannot be applied.
    EXPECT_FALSE(seen.canApply);
  }
  EXPECT_FALSE(FWindow->Busy());
}

// A change that a rule refuses before anything is sent says why in Russian.
TEST_F(TFleetWindowTest, AChangeARuleRefusesSaysWhyInRussian) {
  TFakeDevice unit("127.20.0.4", 65480);
  // Two complete reads, one for the search and one for the apply, which checks the rule against
  // the values the unit holds now. No reply is scripted for a post, since none may come.
  unit.Push({Page(TSettingsPage::Ok()), Status(), Page(TSettingsPage::Ok()), Status()});
  ASSERT_NO_FATAL_FAILURE(Search(QStringLiteral("127.20.0.4")));

  // The unit's gateway 192.168.1.1 stays outside the network of its new ip.
  FWindow->ApplyChanges({"127.20.0.4"}, {{"ip", "10.0.0.5"}});
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 10'000));
  EXPECT_EQ(State("127.20.0.4"), "ошибка");
  EXPECT_EQ(Tip("127.20.0.4"),
            "отклонено, ничего не отправлено: gateway: шлюз блока \"192.168.1.1\" вне сети ip "
            "\"10.0.0.5\" с mask \"255.255.255.0\"; задайте шлюз в этой сети или gateway= без "
            "шлюза");
  for (const TRecordedRequest& request : unit.Requests())
    EXPECT_EQ(request.raw.rfind("POST", 0), std::string::npos) << request.raw;
}

// Takes one batch of two changes through its whole life: applied by a plan, listed, filtered,
// undone, and then refused when undone again. One of the two changes moves a unit from .2 to .40,
// so its undo has to start at one address and finish at another.
TEST_F(TFleetWindowTest, TheJournalDialogListsChangesAndUndoesABatchVerified) {
  const QTemporaryDir dir;
  const std::string path = dir.filePath("journal.sqlite3").toStdString();
  FWindow->SetJournalPath(path);
  ASSERT_NO_FATAL_FAILURE(StartFleet("127.29.0.0/29"));
  ASSERT_NO_FATAL_FAILURE(Search(QStringLiteral("127.29.0.1-2")));
  const TSettingsRecord first1 = ReadRecord("127.29.0.1");
  const TSettingsRecord first2 = ReadRecord("127.29.0.2");
  // The expected values are compared later with what the undo brings back, so the plan must really
  // alter both units.
  ASSERT_NE(first1.Value("volume"), "33");
  ASSERT_NE(first2.Value("volume"), "34");

  // A plan that renumbers .2 to .12: one batch of two changes.
  const TFleetPlan plan = ParsePlan(
      "[{\"device\": \"127.29.0.1\", \"volume\": \"33\"},"
      " {\"device\": \"127.29.0.2\", \"volume\": \"34\", \"ip\": \"127.29.0.40\"}]");
  ASSERT_TRUE(plan.Ok());
  FWindow->ApplyPlanRows(plan);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  ASSERT_EQ(State("127.29.0.40"), "проверено") << Tip("127.29.0.40").toStdString();

  // The dialog lists them newest first, with their batch, and the filter
  // chooses the batch to undo whole.
  TJournalDialog dialog(path);
  // The dialog is never shown or run. Its table and buttons are driven directly, and its outcome
  // is read from result() and Chosen().
  QTableWidget* rows = dialog.Rows();
  ASSERT_EQ(rows->rowCount(), 2);
  const QStringList headers = {"№",    "Время",     "Программа", "Пакет",
                               "Блок", "Состояние", "Изменения"};
  for (int column = 0; column < headers.size(); ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(rows->horizontalHeaderItem(column)->text(), headers[column]);
  }
  EXPECT_GT(rows->item(0, 0)->text().toInt(), rows->item(1, 0)->text().toInt());
  const QString batch = rows->item(0, 3)->text();
  EXPECT_FALSE(batch.isEmpty());
  // The two units of a batch can be journaled in either order, so the renumbered one is located by
  // its address.
  const int renumbered = rows->item(0, 4)->text().contains("127.29.0.40") ? 0 : 1;
  EXPECT_EQ(rows->item(renumbered, 4)->text(), "127.29.0.2 -> 127.29.0.40");
  EXPECT_TRUE(rows->item(renumbered, 6)->text().contains("ip: 127.29.0.2 -> 127.29.0.40"))
      << rows->item(renumbered, 6)->text().toStdString();
  EXPECT_EQ(rows->item(renumbered, 5)->text(), "verified");
  // Nothing is selected and no batch is chosen yet, and each button needs its own of the two.
  EXPECT_FALSE(dialog.UndoButton()->isEnabled());
  EXPECT_FALSE(dialog.UndoBatchButton()->isEnabled());
  {
    // "Отменить" takes the selected changes only.
    TJournalDialog selected(path);
    selected.Rows()->selectRow(1);
    ASSERT_TRUE(selected.UndoButton()->isEnabled());
    selected.UndoButton()->click();
    EXPECT_EQ(selected.result(), QDialog::Accepted);
    ASSERT_EQ(selected.Chosen().size(), 1u);
    EXPECT_EQ(selected.Chosen()[0].id, rows->item(1, 0)->text().toLongLong());
  }
  dialog.BatchFilter()->setCurrentText(batch);
  // For a list that cannot be edited, setCurrentText() changes nothing when no item matches. This
  // check makes sure that the batch was really in the filter.
  ASSERT_EQ(dialog.BatchFilter()->currentText(), batch);
  EXPECT_EQ(rows->rowCount(), 2);
  ASSERT_TRUE(dialog.UndoBatchButton()->isEnabled());
  dialog.UndoBatchButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // No row was selected: the batch button takes the whole filtered batch.
  ASSERT_EQ(dialog.Chosen().size(), 2u);

  FWindow->UndoChanges(dialog.Chosen());
  ASSERT_TRUE(FWindow->Busy());
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  // Both units hold their first values again, verified, .2 at its address.
  EXPECT_EQ(State("127.29.0.1"), "проверено") << Tip("127.29.0.1").toStdString();
  EXPECT_EQ(State("127.29.0.2"), "проверено") << Tip("127.29.0.2").toStdString();
  EXPECT_EQ(ReadRecord("127.29.0.1").Value("volume"), first1.Value("volume"));
  EXPECT_EQ(ReadRecord("127.29.0.2").Value("volume"), first2.Value("volume"));
  EXPECT_EQ(ReadRecord("127.29.0.2").Value("ip"), "127.29.0.2");

  // The undo is journaled as one batch of undoes of those two changes.
  const std::vector<TJournalEntry> entries = JournalEntries(path);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].batch, entries[1].batch);
  EXPECT_NE(entries[0].batch, entries[2].batch);
  // A set, because the two undoes may be journaled in either order. Each one names the id of the
  // change it reverses, and together they must cover both entries of the plan.
  std::set<std::int64_t> undone;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].program, "kvl-fleet");
    EXPECT_EQ(entries[i].status, "verified") << entries[i].reason;
    undone.insert(entries[i].undoes);
  }
  EXPECT_EQ(undone, (std::set<std::int64_t>{entries[2].id, entries[3].id}));
  // The filter shows one batch of the two.
  TJournalDialog after(path);
  EXPECT_EQ(after.Rows()->rowCount(), 4);
  after.BatchFilter()->setCurrentText(batch);
  ASSERT_EQ(after.Rows()->rowCount(), 2);
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(after.Rows()->item(row, 3)->text(), batch);
  }

  // Undone already: refused, nothing posted.
  FWindow->UndoChanges({entries[2]});
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  // The entry may be that of either unit of the plan, so the row's address is derived from the
  // entry and not written out.
  const std::string unit = AddressAfter(entries[2]);
  EXPECT_EQ(State(unit), "ошибка");
  EXPECT_TRUE(Tip(unit).startsWith("отклонено, ничего не отправлено: ")) << Tip(unit).toStdString();
  EXPECT_TRUE(Tip(unit).contains("уже отменено")) << Tip(unit).toStdString();
  // A refused undo leaves no entry of its own: two changes and two undoes, as before.
  EXPECT_EQ(JournalEntries(path).size(), 4u);
}

TEST_F(TFleetWindowTest, AnUndoIsRefusedWholeWhileALaterChangeOfTheUnitStands) {
  const QTemporaryDir dir;
  const std::string path = dir.filePath("journal.sqlite3").toStdString();
  FWindow->SetJournalPath(path);
  ASSERT_NO_FATAL_FAILURE(StartFleet("127.29.0.8/29"));
  ASSERT_NO_FATAL_FAILURE(Search(QStringLiteral("127.29.0.9-10")));
  // Two changes of the same unit, so the first is buried under the second. This is the situation
  // in which undoing the first alone would throw away the later value.
  for (const char* volume : {"35", "36"}) {
    FWindow->ApplyChanges({"127.29.0.9"}, {{"volume", volume}});
    ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  }
  FWindow->ApplyChanges({"127.29.0.10"}, {{"volume", "37"}});
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  const std::vector<TJournalEntry> entries = JournalEntries(path);
  ASSERT_EQ(entries.size(), 3u);
  // Newest first: .10's change, .9's second and its first. Undoing .9's
  // first with .10's: the first is refused, so .10 is not undone either.
  FWindow->UndoChanges({entries[2], entries[0]});
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  EXPECT_EQ(State("127.29.0.9"), "ошибка");
  EXPECT_TRUE(Tip("127.29.0.9").contains("затронуло блок 127.29.0.9: сначала отмените его"))
      << Tip("127.29.0.9").toStdString();
  EXPECT_EQ(State("127.29.0.10"), "ошибка");
  // The tooltip of .10 has to name the id of the change that blocked the run, as its own change
  // could have been undone.
  EXPECT_TRUE(Tip("127.29.0.10").contains(QString::number(entries[2].id)))
      << Tip("127.29.0.10").toStdString();
  EXPECT_EQ(ReadRecord("127.29.0.9").Value("volume"), "36");
  EXPECT_EQ(ReadRecord("127.29.0.10").Value("volume"), "37");
  EXPECT_EQ(JournalEntries(path).size(), 3u);

  // Once .9's later change is undone, the same two are.
  FWindow->UndoChanges({entries[1]});
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  EXPECT_EQ(State("127.29.0.9"), "проверено") << Tip("127.29.0.9").toStdString();
  FWindow->UndoChanges({entries[2], entries[0]});
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  EXPECT_EQ(State("127.29.0.9"), "проверено") << Tip("127.29.0.9").toStdString();
  EXPECT_EQ(State("127.29.0.10"), "проверено") << Tip("127.29.0.10").toStdString();
  // After the second change is undone, .9 holds 35, which is what its first change had left. Only
  // then can that one be reversed, giving the volume from before either of them.
  EXPECT_EQ(ReadRecord("127.29.0.9").Value("volume"), entries[2].before->Value("volume"));
  EXPECT_EQ(ReadRecord("127.29.0.10").Value("volume"), entries[0].before->Value("volume"));

  // A change the journal does not hold (the list is older than the file) is
  // refused, whatever the list said of it.
  TJournalEntry unknown = entries[0];
  // Every other field stays that of a real entry, so the refusal can rest on the id alone.
  unknown.id = 999;
  FWindow->UndoChanges({unknown});
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  EXPECT_EQ(State("127.29.0.10"), "ошибка");
  EXPECT_TRUE(Tip("127.29.0.10").contains("в журнале нет изменения 999"))
      << Tip("127.29.0.10").toStdString();
  EXPECT_EQ(ReadRecord("127.29.0.10").Value("volume"), entries[0].before->Value("volume"));
}

// A change made outside the journal leaves no later entry to point to. The undo can notice it only
// by comparing the unit's present values with those recorded after the change.
TEST_F(TFleetWindowTest, AnUndoIsRefusedWhileTheUnitHoldsOtherValuesThanItsChangeLeft) {
  const QTemporaryDir dir;
  const std::string path = dir.filePath("journal.sqlite3").toStdString();
  FWindow->SetJournalPath(path);
  ASSERT_NO_FATAL_FAILURE(StartFleet("127.29.2.0/29"));
  ASSERT_NO_FATAL_FAILURE(Search(QStringLiteral("127.29.2.1")));
  FWindow->ApplyChanges({"127.29.2.1"}, {{"volume", "35"}});
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  // Changed again without the journal.
  FWindow->SetJournalPath(std::nullopt);
  // With no journal path set the change goes through unrecorded, unlike with a journal that cannot
  // be opened, where nothing is sent.
  FWindow->ApplyChanges({"127.29.2.1"}, {{"volume", "36"}});
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  FWindow->SetJournalPath(path);
  const std::vector<TJournalEntry> entries = JournalEntries(path);
  ASSERT_EQ(entries.size(), 1u);

  FWindow->UndoChanges(entries);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !FWindow->Busy(); }, 60'000));
  EXPECT_EQ(State("127.29.2.1"), "ошибка");
  // The text gives both values, 36 now and 35 after the journaled change, so the user can see what
  // an undo would have overwritten.
  EXPECT_EQ(Tip("127.29.2.1").toStdString(),
            "отклонено, ничего не отправлено: изменение " + std::to_string(entries[0].id) +
                ": блок 127.29.2.1 изменён после него помимо журнала: сейчас Громкость «36», "
                "после изменения Громкость «35»");
  EXPECT_EQ(ReadRecord("127.29.2.1").Value("volume"), "36");
  EXPECT_EQ(JournalEntries(path).size(), 1u);
}

TEST_F(TFleetWindowTest, TheJournalButtonOpensTheJournalDialog) {
  const QTemporaryDir dir;
  // The file does not exist, and the dialog has to open all the same, as an empty journal.
  FWindow->SetJournalPath(dir.filePath("none.sqlite3").toStdString());
  const QStringList texts = ModalDialogTexts([this] { FWindow->OpenJournal(); });
  EXPECT_TRUE(texts.contains("Журнал изменений")) << texts.join("|").toStdString();
  EXPECT_TRUE(texts.contains("Отменить")) << texts.join("|").toStdString();
  EXPECT_TRUE(texts.contains("Отменить пакет")) << texts.join("|").toStdString();
  // Reading a journal that is not there does not make one.
  EXPECT_FALSE(QFile::exists(dir.filePath("none.sqlite3")));
}

}  // namespace
}  // namespace kvl::test
