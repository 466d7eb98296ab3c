#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ChangeDialog.h"
#include "FleetTableModel.h"
#include "FleetWorker.h"
#include "PasswordDialog.h"
#include "apply/ApplyVerify.h"
#include "fleet/FleetEngine.h"
#include "fleet/FleetPlan.h"
#include "journal/ChangeJournal.h"
#include "settings/SettingsRecord.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QTableView;

namespace kvl {

class TFleetSortFilter;
class TSitePanel;

// The fleet window: finds the units of a network, shows them in one table,
// changes several at once, saves the table and applies plans. Searches and
// applies run in a TFleetWorker; their results arrive as units answer, and
// the window's own thread does no network I/O.
class TFleetWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TFleetWindow(QWidget* parent = nullptr);
  ~TFleetWindow() override;

  void SetTargets(const QString& text);
  QString Targets() const;
  // The folder the file dialogs open in; each one chosen becomes it.
  void SetLastFolder(const QString& folder) { FLastFolder = folder; }
  QString LastFolder() const { return FLastFolder; }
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
  // The same with fields of each unit's own (a renumbering).
  void ApplyUnitChanges(const std::vector<kvl::TUnitFields>& changes);
  // Writes the table in the form of the scan: JSON for a name ending in
  // ".json", else CSV. Returns why it failed, "" when written.
  QString SaveTable(const QString& path);
  // The journal of changes that applies and plans record their posts in, as
  // kvlctl's do: KVL_JOURNAL, else the default under XDG_STATE_HOME, unless
  // set here; none when nothing. One that cannot be opened posts nothing.
  void SetJournalPath(std::optional<std::string> path);
  // Reads the plan file and shows its preview; applies it, as ApplyPlanRows
  // does, when it is accepted and the preview is confirmed.
  void OpenPlan(const QString& path);
  // Applies an accepted plan with verification, as ApplyChanges does.
  void ApplyPlanRows(const kvl::TFleetPlan& plan);
  // "Журнал изменений…": the journal's changes; undoes, as UndoChanges
  // does, those the dialog is accepted with.
  void OpenJournal();
  // Puts back the record before each change, as kvlctl undo does, in the
  // worker (TFleetWorker::Undo); each unit's row, at its address after the
  // change, shows its verified state. Needs a journal.
  void UndoChanges(const std::vector<kvl::TJournalEntry>& entries);
  // How the window asks for a password for `units` units: once for units
  // that refused theirs, typed twice for a new one; nothing when cancelled.
  // A TPasswordDialog unless set.
  using TPasswordPrompt =
      std::function<std::optional<std::string>(TPasswordDialog::TQuestion question, int units)>;
  void SetPasswordPrompt(TPasswordPrompt prompt) { FPasswordPrompt = std::move(prompt); }
  // "Ввести пароль…": asks for the password of the selected rows that
  // refused theirs, then TryPassword.
  void EnterPasswordSelected();
  // Reads the units that refused their password with this one, in the
  // worker. A unit that accepts it gets it in the password file, first for
  // its address, and its row shows the unit read; the others stay "неверный
  // пароль" and say so in their tooltip. A password that the file cannot
  // keep, or a password file that is refused, sends nothing.
  void TryPassword(const std::vector<std::string>& devices, const std::string& password);
  // "Сменить пароль…": asks for a new password twice, then ChangePassword
  // for the selected units that answered.
  void ChangePasswordSelected();
  // Changes the units' password as kvlctl password does (the new entry in
  // the password file first, the post, the read back, then the old entry
  // removed), journaled; each row ends "пароль изменён", "не проверено" or
  // "ошибка" with the reason in its tooltip.
  void ChangePassword(const std::vector<std::string>& devices, const std::string& newPassword);
  // Starts the configurator for the unit of the row as a process of its own,
  // so that its connect, however long, leaves this window answering. The
  // row is read again when this window is active again, as the unit may
  // have been changed there.
  void OpenUnit(const QModelIndex& index);
  // Reads the selected rows again, in their places.
  void RefreshSelected();
  // "Показано N, выбрано M".
  QString CountsText() const;

  TFleetTableModel& Model() { return FModel; }
  TFleetSortFilter& View() { return *FProxy; }
  QTableView* Table() const { return FTable; }
  TSitePanel* Site() const { return FSitePanel; }
  QString ProgressText() const;
  QString SummaryText() const;

 signals:
  // The configurator started for the unit, as process `pid`.
  void UnitOpened(const QString& address, qint64 pid);
  // A search or an apply ended.
  void WorkFinished();

 private:
  void changeEvent(QEvent* event) override;
  void ReadAgain(const std::vector<std::string>& devices);
  void ShowTableMenu(const QPoint& point);
  void UpdateCounts();
  // The units' passwords for a run, or none after telling the user why.
  std::optional<kvl::TDevicePasswords> TakePasswords();
  void SetBusy(bool busy);
  void SearchProgress(const kvl::TFleetProgress& progress);
  void WorkEnded(bool cancelled);
  void SearchFinished(bool cancelled);
  void UnitWriting(const std::string& device);
  void UnitApplied(const TUnitApplied& applied);
  void ApplyFinished();
  void ClearApplyStates();
  // Rows still queued or writing when a run ended were never reached.
  void EndUnreached();
  // Where a run with a typed password keeps it, after checking the password
  // and the password file; nothing after saying why not.
  std::optional<std::string> PasswordFileFor(const std::string& password,
                                             std::optional<kvl::TDevicePasswords>& passwords);
  void PasswordTried(const TPasswordTried& tried);
  void TryPasswordFinished();
  void PasswordChangeFinished();
  std::optional<std::string> AskPassword(TPasswordDialog::TQuestion question, int units);
  void SaveClick();
  void PlanClick();

  TFleetTableModel FModel;
  TFleetSortFilter* FProxy = nullptr;
  TFleetWorker* FWorker = nullptr;
  // What the running work is, for its end.
  enum class TRun { Search, Apply, TryPassword, ChangePassword } FRun = TRun::Search;
  TPasswordPrompt FPasswordPrompt;
  // The ends of the units of a TryPassword run.
  struct TTriedCounts {
    std::size_t stored = 0;
    std::size_t notStored = 0;
    std::size_t refused = 0;
    std::size_t notRead = 0;
  } FTried;
  // Units of the search that refused the password.
  std::size_t FPasswordRefused = 0;
  QLineEdit* FAddressEdit = nullptr;
  QPushButton* FFindButton = nullptr;
  QPushButton* FStopButton = nullptr;
  QProgressBar* FProgressBar = nullptr;
  QLabel* FProgressLabel = nullptr;
  QLineEdit* FFilterEdit = nullptr;
  QCheckBox* FShowUnanswered = nullptr;
  QComboBox* FKindFilter = nullptr;
  QLabel* FCountsLabel = nullptr;
  QPushButton* FRefreshButton = nullptr;
  QString FLastFolder;
  // Units opened in a configurator since this window was last active.
  std::vector<std::string> FOpened;
  QTableView* FTable = nullptr;
  QPushButton* FChangeButton = nullptr;
  QPushButton* FSaveButton = nullptr;
  QPushButton* FPlanButton = nullptr;
  QPushButton* FJournalButton = nullptr;
  QPushButton* FEnterPasswordButton = nullptr;
  QPushButton* FChangePasswordButton = nullptr;
  QLabel* FSummary = nullptr;
  TSitePanel* FSitePanel = nullptr;
};

}  // namespace kvl
