#pragma once

#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "fleet/ScanTable.h"
#include "site/SiteCheck.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace kvl {

class TFleetTableModel;
class TStreamMapView;

// The scan rows of the fleet table: the units found and those refusing the
// password, as a scan file holds them.
std::vector<TScanRow> ScanRowsOfTable(const TFleetTableModel& model);

// The site under the fleet table: the "Проверка" tab lists the problems of
// the table's units (recomputed shortly after the table changes), the "Карта"
// tab shows the stream map, and "Отчёт…" writes the handover report.
class TSitePanel : public QWidget {
  Q_OBJECT

 public:
  explicit TSitePanel(TFleetTableModel& model, QWidget* parent = nullptr);

  // Checks the table now instead of after the pause.
  void Recheck();
  const TSiteCheck& Check() const { return FCheck; }
  QTreeWidget* Problems() const { return FProblems; }
  TStreamMapView* Map() const { return FMap; }
  QTabWidget* Tabs() const { return FTabs; }
  // Shows the map tab, drawing the map first when the table changed.
  void ShowMap();
  // Writes the report as PDF and as HTML beside it (the same name with
  // ".html"). Returns why it failed, "" when written.
  QString WriteReport(const QString& pdfPath);

 signals:
  // The user picked units: a problem's (double click) or one on the map.
  void UnitsChosen(const std::vector<std::string>& devices);

 private:
  void TableChanged();
  void DrawMap();
  void ReportClick();
  void ProblemActivated(QTreeWidgetItem* item);

  TFleetTableModel& FModel;
  TSiteCheck FCheck;
  bool FMapStale = true;
  QTimer* FRecheckTimer = nullptr;
  QTabWidget* FTabs = nullptr;
  QTreeWidget* FProblems = nullptr;
  QLabel* FSummary = nullptr;
  TStreamMapView* FMap = nullptr;
  QPushButton* FReportButton = nullptr;
};

}  // namespace kvl
