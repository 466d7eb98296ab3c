#pragma once

#include <QString>
#include <QWidget>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FleetTableModel.h"
#include "FleetWorker.h"
#include "fleet/FleetEngine.h"
#include "fleet/FleetPlan.h"
#include "settings/ApplyVerify.h"
#include "settings/SettingsRecord.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;

namespace kvl {

class TFleetSortFilter;
class TSitePanel;
class TMainForm;

// The fleet window: finds the units of a network, shows them in one table,
// changes several at once, saves the table and applies plans. Searches and
// applies run on a worker thread; their results arrive as units answer.
class TFleetWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TFleetWindow(QWidget* parent = nullptr);
  ~TFleetWindow() override;

  void SetTargets(const QString& text);
  // "Найти": reads every address of the "Адреса:" field.
  void StartSearch();
  // "Остановить".
  void StopWork();
  // A search or an apply is running.
  bool Busy() const;

  // The addresses of the selected rows, in the table's order.
  std::vector<std::string> SelectedDevices() const;
  // Selects the rows of the units (shown ones only) and scrolls to the first.
  void SelectDevices(const std::vector<std::string>& devices);
  // "Изменить выбранные…": the dialog, then ApplyChanges with what it gives.
  void ChangeSelected();
  // Writes the fields to the units, with verification. A unit whose kind
  // lacks a field is refused before anything is sent.
  void ApplyChanges(const std::vector<std::string>& devices,
                    const std::vector<kvl::TSettingsField>& given);
  // Writes the table in the form of the scan: JSON for a name ending in
  // ".json", else CSV. Returns why it failed, "" when written.
  QString SaveTable(const QString& path);
  // Applies an accepted plan with verification, as ApplyChanges does.
  void ApplyPlanRows(const kvl::TFleetPlan& plan);
  // Opens the configurator window for the unit of the row, connected.
  void OpenUnit(const QModelIndex& index);

  TFleetTableModel& Model() { return FModel; }
  TFleetSortFilter& View() { return *FProxy; }
  QTableView* Table() const { return FTable; }
  TSitePanel* Site() const { return FSitePanel; }
  QString ProgressText() const;
  QString SummaryText() const;

 signals:
  // The configurator window opened for a unit.
  void UnitOpened(TMainForm* form);
  // A search or an apply ended.
  void WorkFinished();

 private:
  // The password for a run, or none after telling the user why.
  bool TakePassword(std::string& password);
  void SetBusy(bool busy);
  // Moves what the search found so far into the table.
  void TakeSearchResults();
  void SearchProgress(std::size_t done, std::size_t total, std::size_t found);
  void SearchFinished(bool cancelled);
  void UnitWriting(const std::string& device);
  void UnitApplied(const std::string& device, TUnitApplyState state, const QString& note,
                   const std::optional<kvl::TSettingsRecord>& settings);
  void ApplyFinished();
  kvl::TFleetHooks<kvl::TApplyResult> ApplyHooks();
  void ClearApplyStates();
  void SaveClick();
  void PlanClick();

  TFleetTableModel FModel;
  TFleetSortFilter* FProxy = nullptr;
  TFleetWorker FWorker;
  // What the search found since the table last took it: a queued call per
  // unit would starve the window's other events, so the table takes the
  // rows in batches on a timer.
  std::mutex FFoundMutex;
  std::vector<TFleetRow> FFoundRows;
  kvl::TFleetProgress FFoundProgress;
  QTimer* FTakeTimer = nullptr;
  QLineEdit* FAddressEdit = nullptr;
  QPushButton* FFindButton = nullptr;
  QPushButton* FStopButton = nullptr;
  QProgressBar* FProgressBar = nullptr;
  QLabel* FProgressLabel = nullptr;
  QLineEdit* FFilterEdit = nullptr;
  QCheckBox* FShowUnanswered = nullptr;
  QTableView* FTable = nullptr;
  QPushButton* FChangeButton = nullptr;
  QPushButton* FSaveButton = nullptr;
  QPushButton* FPlanButton = nullptr;
  QLabel* FSummary = nullptr;
  TSitePanel* FSitePanel = nullptr;
};

}  // namespace kvl
