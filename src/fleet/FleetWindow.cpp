#include "FleetWindow.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "ChangeDialog.h"
#include "FleetSortFilter.h"
#include "PlanPreviewDialog.h"
#include "exchange/DevicePassword.h"
#include "fleet/FleetEngine.h"
#include "fleet/FleetReader.h"
#include "fleet/ScanTable.h"
#include "fleet/Targets.h"
#include "settings/ApplyVerify.h"
#include "ui/EditColors.h"
#include "ui/MainUnit.h"
#include "ui/MessageBox.h"

namespace kvl {

namespace {

QString FromStd(const std::string& text) {
  return QString::fromStdString(text);
}

// The row of a finished read, as the scan makes it.
TFleetRow RowOfRead(const std::string& device, const kvl::TFleetRead& read) {
  kvl::TScanRow scan = kvl::ScanRowFromRead(device, read);
  TFleetRow row;
  row.device = std::move(scan.device);
  row.status = scan.status == kvl::FleetReadStatusName(read.status) ? read.status
                                                                    : kvl::TFleetReadStatus::Error;
  row.reason = std::move(scan.reason);
  row.record = std::move(scan.record);
  return row;
}

kvl::TScanRow ScanRowOf(const TFleetRow& row) {
  return {row.device, kvl::FleetReadStatusName(row.status), row.reason, row.record};
}

TUnitApplyState StateOf(const kvl::TApplyResult& result) {
  switch (result.Status()) {
    case kvl::TApplyStatus::Verified:
    // The unit already holds the values; the reason says it was not posted to.
    case kvl::TApplyStatus::Unchanged:
      return TUnitApplyState::Verified;
    case kvl::TApplyStatus::Unverified:
      return TUnitApplyState::Unverified;
    case kvl::TApplyStatus::Mismatch:
      return TUnitApplyState::Mismatch;
    case kvl::TApplyStatus::Failed:
    case kvl::TApplyStatus::Refused:
      break;
  }
  return TUnitApplyState::Error;
}

// The reason of the apply's end with each mismatching field on its own line.
QString NoteOf(const kvl::TApplyResult& result) {
  QString note = FromStd(result.reason);
  for (const kvl::TFieldMismatch& mismatch : result.mismatches) {
    note += QStringLiteral("\n%1: записано «%2», у блока «%3»")
                .arg(FromStd(mismatch.name), FromStd(mismatch.wanted), FromStd(mismatch.got));
  }
  return note;
}

void SetEditColor(QWidget* edit, const QColor* color) {
  QPalette palette;
  if (color) palette.setColor(QPalette::Base, *color);
  edit->setPalette(palette);
}

}  // namespace

TFleetWindow::TFleetWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Устройства КВЛ 500 IP"));
  FProxy = new TFleetSortFilter(this);
  FProxy->setSourceModel(&FModel);

  auto* layout = new QVBoxLayout(this);
  auto* searchLine = new QHBoxLayout;
  searchLine->addWidget(new QLabel(QStringLiteral("Адреса:"), this));
  FAddressEdit = new QLineEdit(this);
  FAddressEdit->setObjectName(QStringLiteral("AddressEdit"));
  FAddressEdit->setPlaceholderText(QStringLiteral("например 192.168.1.0/24, 10.0.0.5-10.0.0.40"));
  searchLine->addWidget(FAddressEdit, 1);
  FFindButton = new QPushButton(QStringLiteral("Найти"), this);
  FFindButton->setObjectName(QStringLiteral("FindButton"));
  FStopButton = new QPushButton(QStringLiteral("Остановить"), this);
  FStopButton->setObjectName(QStringLiteral("StopButton"));
  searchLine->addWidget(FFindButton);
  searchLine->addWidget(FStopButton);
  layout->addLayout(searchLine);

  auto* progressLine = new QHBoxLayout;
  FProgressBar = new QProgressBar(this);
  FProgressBar->setRange(0, 1);
  FProgressBar->setValue(0);
  FProgressLabel = new QLabel(this);
  FProgressLabel->setObjectName(QStringLiteral("ProgressLabel"));
  progressLine->addWidget(FProgressBar, 1);
  progressLine->addWidget(FProgressLabel, 1);
  layout->addLayout(progressLine);

  auto* filterLine = new QHBoxLayout;
  filterLine->addWidget(new QLabel(QStringLiteral("Фильтр:"), this));
  FFilterEdit = new QLineEdit(this);
  FFilterEdit->setObjectName(QStringLiteral("FilterEdit"));
  FFilterEdit->setClearButtonEnabled(true);
  filterLine->addWidget(FFilterEdit, 1);
  FShowUnanswered = new QCheckBox(QStringLiteral("Показывать не ответившие"), this);
  FShowUnanswered->setObjectName(QStringLiteral("ShowUnansweredCheck"));
  filterLine->addWidget(FShowUnanswered);
  layout->addLayout(filterLine);

  FTable = new QTableView(this);
  FTable->setObjectName(QStringLiteral("FleetTable"));
  FTable->setModel(FProxy);
  FTable->setSortingEnabled(true);
  FTable->sortByColumn(TFleetTableModel::ColAddress, Qt::AscendingOrder);
  FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  FTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTable->setAlternatingRowColors(true);
  FTable->verticalHeader()->setVisible(false);
  FTable->verticalHeader()->setDefaultSectionSize(FTable->fontMetrics().height() + 6);
  FTable->horizontalHeader()->setStretchLastSection(true);
  // Wide enough for the header and the longest value the column takes.
  const char* const widest[TFleetTableModel::ColumnCount] = {"255.255.255.255",
                                                             "ОК",
                                                             "статический",
                                                             "255.255.255.255",
                                                             "255.255.255.255",
                                                             "255.255.255.255",
                                                             "100",
                                                             "multicast+request",
                                                             "255.255.255.255",
                                                             "320",
                                                             "нет",
                                                             "расхождение"};
  const QFontMetrics metrics = FTable->fontMetrics();
  for (int column = 0; column < TFleetTableModel::ColumnCount; ++column) {
    const int header = metrics.horizontalAdvance(
        FModel.headerData(column, Qt::Horizontal).toString() + QStringLiteral("  ▲"));
    const int value = metrics.horizontalAdvance(QString::fromUtf8(widest[column]));
    FTable->setColumnWidth(column, std::max(header, value) + 12);
  }
  layout->addWidget(FTable, 1);

  auto* buttons = new QHBoxLayout;
  FChangeButton = new QPushButton(QStringLiteral("Изменить выбранные…"), this);
  FChangeButton->setObjectName(QStringLiteral("ChangeButton"));
  FSaveButton = new QPushButton(QStringLiteral("Сохранить…"), this);
  FSaveButton->setObjectName(QStringLiteral("SaveButton"));
  FPlanButton = new QPushButton(QStringLiteral("Применить план…"), this);
  FPlanButton->setObjectName(QStringLiteral("PlanButton"));
  buttons->addWidget(FChangeButton);
  buttons->addWidget(FSaveButton);
  buttons->addWidget(FPlanButton);
  buttons->addStretch(1);
  layout->addLayout(buttons);

  FSummary = new QLabel(this);
  FSummary->setObjectName(QStringLiteral("SummaryLabel"));
  FSummary->setWordWrap(true);
  layout->addWidget(FSummary);

  connect(FFindButton, &QPushButton::clicked, this, &TFleetWindow::StartSearch);
  connect(FAddressEdit, &QLineEdit::returnPressed, this, &TFleetWindow::StartSearch);
  connect(FAddressEdit, &QLineEdit::textEdited, this,
          [this] { SetEditColor(FAddressEdit, nullptr); });
  connect(FStopButton, &QPushButton::clicked, this, &TFleetWindow::StopWork);
  connect(FFilterEdit, &QLineEdit::textChanged, FProxy, &TFleetSortFilter::SetFilterText);
  connect(FShowUnanswered, &QCheckBox::toggled, FProxy, &TFleetSortFilter::SetShowUnanswered);
  connect(FTable, &QTableView::activated, this, &TFleetWindow::OpenUnit);
  connect(FChangeButton, &QPushButton::clicked, this, &TFleetWindow::ChangeSelected);
  connect(FSaveButton, &QPushButton::clicked, this, &TFleetWindow::SaveClick);
  connect(FPlanButton, &QPushButton::clicked, this, &TFleetWindow::PlanClick);
  connect(FTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { SetBusy(Busy()); });

  FTakeTimer = new QTimer(this);
  FTakeTimer->setInterval(40);
  connect(FTakeTimer, &QTimer::timeout, this, &TFleetWindow::TakeSearchResults);

  resize(1320, 520);
  SetBusy(false);
}

TFleetWindow::~TFleetWindow() {
  // The work writes to members declared after the worker: end it first.
  FWorker.Stop();
  FWorker.Finish();
}

void TFleetWindow::SetTargets(const QString& text) {
  FAddressEdit->setText(text);
}

bool TFleetWindow::Busy() const {
  return FWorker.Running();
}

void TFleetWindow::SetBusy(bool busy) {
  FFindButton->setEnabled(!busy);
  FStopButton->setEnabled(busy);
  FAddressEdit->setReadOnly(busy);
  const bool selected = FTable->selectionModel()->hasSelection();
  FChangeButton->setEnabled(!busy && selected);
  FSaveButton->setEnabled(!busy && FModel.rowCount() > 0);
  FPlanButton->setEnabled(!busy);
}

bool TFleetWindow::TakePassword(std::string& password) {
  const kvl::TPasswordSetting setting = kvl::ReadPasswordSetting();
  if (!setting.Usable()) {
    ShowMessageBox(this, FromStd(setting.error));
    return false;
  }
  password = setting.password;
  return true;
}

QString TFleetWindow::ProgressText() const {
  return FProgressLabel->text();
}

QString TFleetWindow::SummaryText() const {
  return FSummary->text();
}

void TFleetWindow::StartSearch() {
  if (Busy()) return;
  const kvl::TTargetList targets =
      kvl::ExpandTargets(kvl::SplitTargetText(FAddressEdit->text().toStdString()));
  if (!targets.Ok() || targets.addresses.empty()) {
    SetEditColor(FAddressEdit, &InvalidEditColor);
    FSummary->setText(targets.Ok() ? QStringLiteral("Введите адреса для поиска.")
                                   : FromStd(targets.message));
    return;
  }
  SetEditColor(FAddressEdit, &ValidEditColor);
  std::string password;
  if (!TakePassword(password)) return;

  FModel.Clear();
  FSummary->clear();
  {
    const std::lock_guard lock(FFoundMutex);
    FFoundRows.clear();
    FFoundProgress = {0, targets.addresses.size(), 0};
  }
  TakeSearchResults();
  FTakeTimer->start();
  FWorker.Start([this, addresses = targets.addresses, password](const std::atomic<bool>& cancel) {
    kvl::TFleetOptions options;
    options.cancel = &cancel;
    kvl::TFleetHooks<kvl::TFleetRead> hooks;
    hooks.onResult = [this](std::size_t, const kvl::TFleetEntry<kvl::TFleetRead>& entry) {
      TFleetRow row = RowOfRead(entry.address, *entry.result);
      const std::lock_guard lock(FFoundMutex);
      FFoundRows.push_back(std::move(row));
    };
    hooks.onProgress = [this](const kvl::TFleetProgress& progress) {
      const std::lock_guard lock(FFoundMutex);
      FFoundProgress = progress;
    };
    const kvl::TFleetOutcome<kvl::TFleetRead> outcome =
        kvl::ReadFleet(addresses, password, {}, options, hooks);
    QMetaObject::invokeMethod(
        this, [this, cancelled = outcome.cancelled] { SearchFinished(cancelled); },
        Qt::QueuedConnection);
  });
  SetBusy(true);
}

void TFleetWindow::StopWork() {
  FWorker.Stop();
}

void TFleetWindow::TakeSearchResults() {
  std::vector<TFleetRow> rows;
  kvl::TFleetProgress progress;
  {
    const std::lock_guard lock(FFoundMutex);
    rows.swap(FFoundRows);
    progress = FFoundProgress;
  }
  FModel.AddRows(std::move(rows));
  SearchProgress(progress.done, progress.total, progress.found);
}

void TFleetWindow::SearchProgress(std::size_t done, std::size_t total, std::size_t found) {
  FProgressBar->setRange(0, static_cast<int>(std::max<std::size_t>(total, 1)));
  FProgressBar->setValue(static_cast<int>(done));
  FProgressLabel->setText(
      QStringLiteral("Проверено %1 из %2, найдено %3").arg(done).arg(total).arg(found));
}

void TFleetWindow::SearchFinished(bool cancelled) {
  FWorker.Finish();
  FTakeTimer->stop();
  TakeSearchResults();
  SetBusy(false);
  if (cancelled) FSummary->setText(QStringLiteral("Поиск остановлен."));
  emit WorkFinished();
}

std::vector<std::string> TFleetWindow::SelectedDevices() const {
  std::vector<std::string> devices;
  for (const QModelIndex& index : FTable->selectionModel()->selectedRows()) {
    devices.push_back(FModel.Row(FProxy->mapToSource(index).row()).device);
  }
  std::sort(devices.begin(), devices.end(), [this](const std::string& a, const std::string& b) {
    return FProxy->mapFromSource(FModel.index(FModel.RowOf(a), 0)).row() <
           FProxy->mapFromSource(FModel.index(FModel.RowOf(b), 0)).row();
  });
  return devices;
}

void TFleetWindow::ChangeSelected() {
  const std::vector<std::string> devices = SelectedDevices();
  if (devices.empty() || Busy()) return;
  std::vector<TChangeTarget> targets;
  for (const std::string& device : devices) {
    const TFleetRow& row = FModel.Row(FModel.RowOf(device));
    if (row.Found()) targets.push_back({device, row.Kind()});
  }
  if (targets.empty()) return;
  TChangeDialog dialog(targets, FModel.Row(FModel.RowOf(targets.front().device)).record, this);
  if (dialog.exec() != QDialog::Accepted) return;
  std::vector<std::string> chosen;
  for (const TChangeTarget& target : targets) chosen.push_back(target.device);
  ApplyChanges(chosen, dialog.Given());
}

void TFleetWindow::ApplyChanges(const std::vector<std::string>& devices,
                                const std::vector<kvl::TSettingsField>& given) {
  if (Busy() || given.empty()) return;
  std::string password;
  if (!TakePassword(password)) return;

  ClearApplyStates();
  std::vector<std::string> addresses;
  for (const std::string& device : devices) {
    const int row = FModel.RowOf(device);
    if (row < 0 || !FModel.Row(row).Found()) continue;
    const QString missing = MissingFieldsReason(given, FModel.Row(row).Kind());
    if (!missing.isEmpty()) {
      FModel.SetApplyState(row, TUnitApplyState::Error,
                           missing + QStringLiteral(": ничего не отправлено"));
      continue;
    }
    FModel.SetApplyState(row, TUnitApplyState::Queued);
    addresses.push_back(device);
  }
  FSummary->setText(QStringLiteral("Запись в блоки: %1").arg(addresses.size()));
  FWorker.Start([this, addresses, given, password](const std::atomic<bool>& cancel) {
    kvl::TApplyOptions applyOptions;
    applyOptions.password = password;
    applyOptions.exchange.cancel = &cancel;
    kvl::TFleetOptions options;
    options.cancel = &cancel;
    kvl::RunFleet<kvl::TApplyResult>(
        addresses,
        [this, &given, &applyOptions](const std::string& address) {
          QMetaObject::invokeMethod(
              this, [this, address] { UnitWriting(address); }, Qt::QueuedConnection);
          return kvl::ApplyDeviceSettings(address, given, applyOptions);
        },
        options, ApplyHooks());
    QMetaObject::invokeMethod(
        this, [this] { ApplyFinished(); }, Qt::QueuedConnection);
  });
  SetBusy(true);
}

kvl::TFleetHooks<kvl::TApplyResult> TFleetWindow::ApplyHooks() {
  kvl::TFleetHooks<kvl::TApplyResult> hooks;
  hooks.onResult = [this](std::size_t, const kvl::TFleetEntry<kvl::TApplyResult>& entry) {
    const kvl::TApplyResult& result = *entry.result;
    QString note = NoteOf(result);
    // Stop cuts a read, a post or the wait for the unit short: say so rather
    // than give the error the cut left behind.
    if (entry.end == kvl::TFleetTaskEnd::Cancelled) {
      if (result.outcome == kvl::TApplyOutcome::ReadFailed)
        note = QStringLiteral("остановлено: ничего не отправлено");
      else if (result.outcome == kvl::TApplyOutcome::PostFailed ||
               result.outcome == kvl::TApplyOutcome::NoAnswer)
        note = QStringLiteral("остановлено: ") + note;
    }
    QMetaObject::invokeMethod(
        this,
        [this, device = entry.address, state = StateOf(result), note = std::move(note),
         settings = result.settings] { UnitApplied(device, state, note, settings); },
        Qt::QueuedConnection);
  };
  return hooks;
}

void TFleetWindow::ClearApplyStates() {
  for (int row = 0; row < FModel.rowCount(); ++row) {
    if (FModel.Row(row).applyState != TUnitApplyState::None)
      FModel.SetApplyState(row, TUnitApplyState::None);
  }
}

void TFleetWindow::UnitWriting(const std::string& device) {
  const int row = FModel.RowOf(device);
  if (row >= 0) FModel.SetApplyState(row, TUnitApplyState::Writing);
}

void TFleetWindow::UnitApplied(const std::string& device, TUnitApplyState state,
                               const QString& note,
                               const std::optional<kvl::TSettingsRecord>& settings) {
  const int row = FModel.RowOf(device);
  if (row < 0) return;
  if (settings) FModel.SetRecord(row, *settings);
  FModel.SetApplyState(row, state, note);
}

void TFleetWindow::ApplyFinished() {
  FWorker.Finish();
  std::map<TUnitApplyState, int> counts;
  for (int row = 0; row < FModel.rowCount(); ++row) {
    TUnitApplyState state = FModel.Row(row).applyState;
    // A unit still queued was never reached: the run was stopped.
    if (state == TUnitApplyState::Queued || state == TUnitApplyState::Writing) {
      FModel.SetApplyState(row, TUnitApplyState::Error,
                           QStringLiteral("остановлено: ничего не отправлено"));
      state = TUnitApplyState::Error;
    }
    if (state != TUnitApplyState::None) ++counts[state];
  }
  QStringList parts;
  for (TUnitApplyState state : {TUnitApplyState::Verified, TUnitApplyState::Unverified,
                                TUnitApplyState::Mismatch, TUnitApplyState::Error}) {
    if (counts[state] > 0)
      parts << QStringLiteral("%1: %2").arg(UnitApplyStateText(state)).arg(counts[state]);
  }
  FSummary->setText(QStringLiteral("Запись окончена. ") + parts.join(QStringLiteral(", ")));
  SetBusy(false);
  emit WorkFinished();
}

void TFleetWindow::OpenUnit(const QModelIndex& index) {
  if (!index.isValid()) return;
  const TFleetRow& row = FModel.Row(FProxy->mapToSource(index).row());
  if (!row.Found()) return;
  auto* form = new TMainForm;
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->show();
  form->EnterAddress(FromStd(row.device));
  emit UnitOpened(form);
}

QString TFleetWindow::SaveTable(const QString& path) {
  // As the scan writes it: units and refused passwords, every address when
  // the table shows them all.
  std::vector<TFleetRow> rows;
  for (const TFleetRow& row : FModel.Rows()) {
    if (FProxy->ShowUnanswered() || row.Found() || row.status == kvl::TFleetReadStatus::AuthError)
      rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end(), [](const TFleetRow& a, const TFleetRow& b) {
    return kvl::AddressLess(a.device, b.device);
  });
  std::vector<kvl::TScanRow> scanRows;
  for (const TFleetRow& row : rows) scanRows.push_back(ScanRowOf(row));
  const bool json = path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
  const std::string text = json ? kvl::WriteScanJson(scanRows) : kvl::WriteScanCsv(scanRows);

  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(text.data(), static_cast<qint64>(text.size())) !=
          static_cast<qint64>(text.size()) ||
      !file.commit()) {
    return QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString());
  }
  FSummary->setText(QStringLiteral("Сохранено блоков: %1 в %2").arg(scanRows.size()).arg(path));
  return {};
}

void TFleetWindow::SaveClick() {
  QString filter;
  QString path =
      QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить таблицу"), {},
                                   QStringLiteral("CSV (*.csv);;JSON (*.json)"), &filter);
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().isEmpty())
    path += filter.startsWith(QStringLiteral("JSON")) ? QStringLiteral(".json")
                                                      : QStringLiteral(".csv");
  const QString error = SaveTable(path);
  if (!error.isEmpty()) ShowMessageBox(this, error);
}

void TFleetWindow::PlanClick() {
  const QString path =
      QFileDialog::getOpenFileName(this, QStringLiteral("Применить план"), {},
                                   QStringLiteral("Планы (*.csv *.json);;Все файлы (*)"));
  if (path.isEmpty()) return;
  const kvl::TFleetPlan plan = kvl::LoadPlanFile(path.toStdString());
  TPlanPreviewDialog preview(plan, QFileInfo(path).fileName(), this);
  if (preview.exec() == QDialog::Accepted && plan.Ok()) ApplyPlanRows(plan);
}

void TFleetWindow::ApplyPlanRows(const kvl::TFleetPlan& plan) {
  if (Busy() || !plan.Ok() || plan.rows.empty()) return;
  std::string password;
  if (!TakePassword(password)) return;
  ClearApplyStates();
  for (const kvl::TPlanRow& planRow : plan.rows) {
    // A unit of the plan that no search found gets its row now; its values
    // come with the apply's read-back.
    if (FModel.RowOf(planRow.device) < 0) {
      TFleetRow row;
      row.device = planRow.device;
      row.status = kvl::TFleetReadStatus::Found;
      row.record.Set(kvl::kFieldKind, kvl::KindFieldValue(kvl::kvlUnknown));
      FModel.AddRow(std::move(row));
    }
    FModel.SetApplyState(FModel.RowOf(planRow.device), TUnitApplyState::Queued);
  }
  FSummary->setText(QStringLiteral("Запись плана в блоки: %1").arg(plan.rows.size()));
  FWorker.Start([this, plan, password](const std::atomic<bool>& cancel) {
    kvl::TApplyOptions applyOptions;
    applyOptions.password = password;
    kvl::TFleetOptions options;
    options.cancel = &cancel;
    kvl::ApplyPlan(plan, applyOptions, options, ApplyHooks());
    QMetaObject::invokeMethod(
        this, [this] { ApplyFinished(); }, Qt::QueuedConnection);
  });
  SetBusy(true);
}

}  // namespace kvl
