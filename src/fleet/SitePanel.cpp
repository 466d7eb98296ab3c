/*
 * Keeps a list of site problems and a stream map in step with the fleet table. Changes in the
 * model start a short timer, and its timeout runs Recheck(), which refills the problem list and
 * marks the map stale. The map is drawn only when its tab is in view, so a hidden map costs
 * nothing. Picking a problem or a unit on the map ends in the UnitsChosen signal. The report is
 * made from the table's rows at the time of writing, not from the stored check.
 */
#include "SitePanel.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "FleetTableModel.h"
#include "ReportWriter.h"
#include "StreamMapView.h"
#include "address/Targets.h"
#include "site/StreamMap.h"
#include "ui/QtText.h"

namespace kvl {

namespace {

// Searches add rows in batches: one check after the last batch of a burst.
constexpr int kRecheckPauseMs = 300;

}  // namespace

// Rows with other read statuses are left out, so an address that gave no unit does not count as
// one. The result is ordered by address whatever the order of the table is.
std::vector<TScanRow> ScanRowsOfTable(const TFleetTableModel& model) {
  std::vector<TScanRow> rows;
  for (const TFleetRow& row : model.Rows()) {
    if (row.status != TFleetReadStatus::Found && row.status != TFleetReadStatus::AuthError)
      continue;
    rows.push_back({row.device, FleetReadStatusName(row.status), row.reason, row.record});
  }
  // The sort is stable, so rows that compare equal keep their order from the table.
  std::stable_sort(rows.begin(), rows.end(), [](const TScanRow& a, const TScanRow& b) {
    return AddressLess(a.device, b.device);
  });
  return rows;
}

// The model is held by reference and has to outlive the panel's use of it. The connections are
// made after the widgets and the timer exist, and the closing Recheck() takes in rows that were in
// the model already.
TSitePanel::TSitePanel(TFleetTableModel& model, QWidget* parent) : QWidget(parent), FModel(model) {
  setObjectName(QStringLiteral("SitePanel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FTabs = new QTabWidget(this);

  auto* checkPage = new QWidget(FTabs);
  auto* checkLayout = new QVBoxLayout(checkPage);
  FProblems = new QTreeWidget(checkPage);
  FProblems->setObjectName(QStringLiteral("SiteProblems"));
  FProblems->setRootIsDecorated(false);
  FProblems->setColumnCount(3);
  FProblems->setHeaderLabels(
      {QStringLiteral("Важность"), QStringLiteral("Проблема"), QStringLiteral("Узлы")});
  // The problem text takes whatever width the two fixed columns leave.
  FProblems->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  FProblems->setColumnWidth(0, 130);
  FProblems->setColumnWidth(2, 260);
  FProblems->setSelectionMode(QAbstractItemView::SingleSelection);
  checkLayout->addWidget(FProblems, 1);
  auto* line = new QHBoxLayout;
  FSummary = new QLabel(checkPage);
  FSummary->setObjectName(QStringLiteral("SiteSummary"));
  FReportButton = new QPushButton(QStringLiteral("Отчёт…"), checkPage);
  FReportButton->setObjectName(QStringLiteral("ReportButton"));
  line->addWidget(FSummary, 1);
  line->addWidget(FReportButton);
  checkLayout->addLayout(line);
  FTabs->addTab(checkPage, QStringLiteral("Проверка"));

  FMap = new TStreamMapView(FTabs);
  FTabs->addTab(FMap, QStringLiteral("Карта"));
  layout->addWidget(FTabs);

  FRecheckTimer = new QTimer(this);
  // Single shot: one burst of changes leads to one check, and the timer then rests until the next
  // change.
  FRecheckTimer->setSingleShot(true);
  FRecheckTimer->setInterval(kRecheckPauseMs);
  connect(FRecheckTimer, &QTimer::timeout, this, &TSitePanel::Recheck);
  connect(&FModel, &QAbstractItemModel::rowsInserted, this, &TSitePanel::TableChanged);
  connect(&FModel, &QAbstractItemModel::rowsRemoved, this, &TSitePanel::TableChanged);
  connect(&FModel, &QAbstractItemModel::modelReset, this, &TSitePanel::TableChanged);
  connect(&FModel, &QAbstractItemModel::dataChanged, this, &TSitePanel::TableChanged);
  connect(FProblems, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { ProblemActivated(item); });
  // Activation also covers the keyboard, where a double click alone would not do.
  connect(FProblems, &QTreeWidget::itemActivated, this,
          [this](QTreeWidgetItem* item) { ProblemActivated(item); });
  connect(FMap, &TStreamMapView::UnitClicked, this,
          [this](const QString& device) { emit UnitsChosen({device.toStdString()}); });
  // Coming back to an unchanged map does not draw it again, so its picture stays as it was.
  connect(FTabs, &QTabWidget::currentChanged, this, [this](int index) {
    if (FTabs->widget(index) == FMap && FMapStale) DrawMap();
  });
  connect(FReportButton, &QPushButton::clicked, this, &TSitePanel::ReportClick);
  Recheck();
}

// Starting a running timer restarts its pause. Changes at 0, 200 and 400 ms therefore give a
// single check at about 700 ms.
void TSitePanel::TableChanged() {
  FRecheckTimer->start();
}

void TSitePanel::Recheck() {
  // Recheck() can also be called directly; stopping the timer drops a pending check that would
  // only repeat this one.
  FRecheckTimer->stop();
  const std::vector<TScanRow> rows = ScanRowsOfTable(FModel);
  FCheck = CheckSite(rows);
  FProblems->clear();
  // The lines are gathered first and added in one call, so the tree is updated once and not for
  // each problem.
  QList<QTreeWidgetItem*> items;
  for (const TSiteProblem& problem : FCheck.problems) {
    const bool error = problem.severity == TSiteSeverity::Error;
    QStringList units;
    for (const std::string& device : problem.units) units << FromStd(device);
    auto* item =
        new QTreeWidgetItem({error ? QStringLiteral("ошибка") : QStringLiteral("предупреждение"),
                             FromStd(problem.messageRu), units.join(QStringLiteral(", "))});
    item->setForeground(0, error ? QColor(198, 40, 40) : QColor(161, 92, 0));
    item->setToolTip(1, FromStd(problem.messageRu));
    // The addresses are kept as a list beside the joined text, and ProblemActivated() reads them
    // from here without having to split what is displayed.
    item->setData(0, Qt::UserRole, units);
    items << item;
  }
  FProblems->addTopLevelItems(items);
  FSummary->setText(QStringLiteral("Узлов: %1, ошибок: %2, предупреждений: %3")
                        .arg(FCheck.units)
                        .arg(FCheck.Count(TSiteSeverity::Error))
                        .arg(FCheck.Count(TSiteSeverity::Warning)));
  // A table with no units has nothing to report on.
  FReportButton->setEnabled(FCheck.units > 0);
  // The flag is set before the tab is looked at: a visible map is redrawn at once, a hidden one
  // when its tab is opened.
  FMapStale = true;
  if (FTabs->currentWidget() == FMap) DrawMap();
}

void TSitePanel::ShowMap() {
  FTabs->setCurrentWidget(FMap);
  // A real change of tab has drawn a stale map through currentChanged already and cleared the
  // flag. This covers the case where the map tab was current and no signal came.
  if (FMapStale) DrawMap();
}

// Takes the rows from the table as it is now and the check from the last Recheck().
void TSitePanel::DrawMap() {
  FMapStale = false;
  const TSite site = BuildSite(ScanRowsOfTable(FModel));
  const TMapRender map = RenderSiteMap(site, FCheck);
  std::vector<std::string> devices;
  for (const TSiteUnit& unit : site.units) devices.push_back(unit.device);
  // When rendering fails, an empty SVG is passed on purpose: the view then clears itself and does
  // not keep showing the earlier map.
  FMap->ShowMap(map.Ok() ? map.svg : std::string(), std::move(devices));
}

// Relies on Recheck() having stored the addresses under Qt::UserRole in column 0.
void TSitePanel::ProblemActivated(QTreeWidgetItem* item) {
  std::vector<std::string> devices;
  for (const QString& device : item->data(0, Qt::UserRole).toStringList()) {
    devices.push_back(device.toStdString());
  }
  emit UnitsChosen(devices);
}

// The HTML name replaces a ".pdf" ending in any letter case: "site.PDF" gives "site.html". A name
// without that ending just gets ".html" added, so "site" also gives "site.html".
QString TSitePanel::WriteReport(const QString& pdfPath) {
  const std::vector<TScanRow> rows = ScanRowsOfTable(FModel);
  QString htmlPath = pdfPath;
  if (htmlPath.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) htmlPath.chop(4);
  return WriteReports(rows, pdfPath, htmlPath + QStringLiteral(".html"));
}

void TSitePanel::ReportClick() {
  QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Отчёт об объекте"),
                                              QStringLiteral("отчёт.pdf"),
                                              QStringLiteral("PDF и HTML (*.pdf)"));
  // An empty path means that the user cancelled the file dialog.
  if (path.isEmpty()) return;
  // A name typed without the ending gets it here, before WriteReport() derives the HTML name from
  // it.
  if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) path += QStringLiteral(".pdf");
  if (const QString error = WriteReport(path); !error.isEmpty()) {
    QMessageBox::warning(this, QStringLiteral("Отчёт"),
                         QStringLiteral("Отчёт не записан: ") + error);
  }
}

}  // namespace kvl
