/*
 * Builds the fleet window and runs its jobs: searching, changing settings, applying plans, undoing
 * journal entries, and trying or changing passwords. Each job follows one path: refuse while busy,
 * load the passwords, mark the rows, set FRun, start the worker and disable the controls. The
 * worker's signals update FModel row by row, and its Finished signal is routed by FRun to the
 * function that sums up the rows. Rows are remembered by address between steps, because indexes
 * change with sorting, filtering and renumbering. View indexes belong to the proxy and are mapped
 * before they reach FModel.
 */
#include "FleetWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "FleetSortFilter.h"
#include "JournalDialog.h"
#include "PlanPreviewDialog.h"
#include "SitePanel.h"
#include "address/Targets.h"
#include "apply/ApplyText.h"
#include "apply/ApplyVerify.h"
#include "credentials/DevicePasswords.h"
#include "credentials/PasswordFile.h"
#include "fleet/FleetReader.h"
#include "fleet/FleetScan.h"
#include "fleet/ScanTable.h"
#include "journal/ChangeJournal.h"
#include "journal/UndoPlan.h"
#include "ui/EditColors.h"
#include "ui/MessageBox.h"
#include "ui/QtText.h"

namespace kvl {

namespace {

// Keeps the reading and leaves the apply state and note out, so a saved table holds what was read
// and not how an apply went.
kvl::TScanRow ScanRowOf(const TFleetRow& row) {
  return {row.device, kvl::FleetReadStatusName(row.status), row.reason, row.record};
}

// Qt's own file dialog, which speaks the window's Russian; a desktop's native
// one speaks the desktop's language.
constexpr QFileDialog::Options kFileDialogOptions = QFileDialog::DontUseNativeDialog;

// The default covers more than errors, so the caller has to sort those out first: ApplyFinished
// counts skipped rows separately, passes over None, and turns queued and writing rows into errors
// before it counts.
kvl::TApplyStatus StatusOf(TUnitApplyState state) {
  switch (state) {
    case TUnitApplyState::Verified:
      return kvl::TApplyStatus::Verified;
    case TUnitApplyState::Unverified:
      return kvl::TApplyStatus::Unverified;
    case TUnitApplyState::Mismatch:
      return kvl::TApplyStatus::Mismatch;
    case TUnitApplyState::Unchanged:
      return kvl::TApplyStatus::Unchanged;
    default:
      return kvl::TApplyStatus::Failed;
  }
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
  // A range of 0 to 0 would make Qt show a moving busy bar, so the idle bar gets a range of one
  // with nothing done.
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
  FKindFilter = new QComboBox(this);
  FKindFilter->setObjectName(QStringLiteral("KindFilter"));
  // This entry carries no data, unlike the two below. The handler of the box reads the missing
  // data as "no kind filter".
  FKindFilter->addItem(QStringLiteral("Все блоки"));
  FKindFilter->addItem(QStringLiteral("Только ОК"), static_cast<int>(kvl::kvlOK));
  FKindFilter->addItem(QStringLiteral("Только ЦК"), static_cast<int>(kvl::kvlCK));
  filterLine->addWidget(FKindFilter);
  FShowUnanswered = new QCheckBox(QStringLiteral("Показывать не ответившие"), this);
  FShowUnanswered->setObjectName(QStringLiteral("ShowUnansweredCheck"));
  filterLine->addWidget(FShowUnanswered);
  FCountsLabel = new QLabel(this);
  FCountsLabel->setObjectName(QStringLiteral("CountsLabel"));
  filterLine->addWidget(FCountsLabel);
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
  // Tab goes on to the buttons below; the arrows move within the table.
  FTable->setTabKeyNavigation(false);
  FTable->verticalHeader()->setVisible(false);
  FTable->verticalHeader()->setDefaultSectionSize(FTable->fontMetrics().height() + 6);
  FTable->horizontalHeader()->setStretchLastSection(true);
  // The state beside the address, in sight on a narrow screen.
  FTable->horizontalHeader()->moveSection(TFleetTableModel::StateColumn(), 1);
  // Wide enough for the header and the longest value the column takes.
  const QFontMetrics metrics = FTable->fontMetrics();
  // The header is measured with two blanks and a sort arrow, so that sorting a column does not cut
  // its caption. The wider of header and value gets 12 pixels of room: 80 and 95 give a width of
  // 107.
  for (int column = 0; column < TFleetTableModel::ColumnTotal(); ++column) {
    const int header = metrics.horizontalAdvance(
        FModel.headerData(column, Qt::Horizontal).toString() + QStringLiteral("  ▲"));
    const int value = metrics.horizontalAdvance(TFleetTableModel::WidestText(column));
    FTable->setColumnWidth(column, std::max(header, value) + 12);
  }
  // The site check and map under the table, sharing its height.
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(FTable);
  FSitePanel = new TSitePanel(FModel, splitter);
  splitter->addWidget(FSitePanel);
  // The factors share out extra height 3 to 2, so of 100 more pixels about 60 go to the table and
  // 40 to the panel.
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  layout->addWidget(splitter, 1);
  connect(FSitePanel, &TSitePanel::UnitsChosen, this, &TFleetWindow::SelectDevices);

  auto* buttons = new QHBoxLayout;
  FChangeButton = new QPushButton(QStringLiteral("Изменить выбранные…"), this);
  FChangeButton->setObjectName(QStringLiteral("ChangeButton"));
  FSaveButton = new QPushButton(QStringLiteral("Сохранить…"), this);
  FSaveButton->setObjectName(QStringLiteral("SaveButton"));
  FPlanButton = new QPushButton(QStringLiteral("Применить план…"), this);
  FPlanButton->setObjectName(QStringLiteral("PlanButton"));
  FJournalButton = new QPushButton(QStringLiteral("Журнал изменений…"), this);
  FJournalButton->setObjectName(QStringLiteral("JournalButton"));
  FRefreshButton = new QPushButton(QStringLiteral("Обновить выбранные"), this);
  FRefreshButton->setObjectName(QStringLiteral("RefreshButton"));
  FEnterPasswordButton = new QPushButton(QStringLiteral("Ввести пароль…"), this);
  FEnterPasswordButton->setObjectName(QStringLiteral("EnterPasswordButton"));
  FChangePasswordButton = new QPushButton(QStringLiteral("Сменить пароль…"), this);
  FChangePasswordButton->setObjectName(QStringLiteral("ChangePasswordButton"));
  buttons->addWidget(FChangeButton);
  buttons->addWidget(FRefreshButton);
  buttons->addWidget(FEnterPasswordButton);
  buttons->addWidget(FChangePasswordButton);
  buttons->addWidget(FSaveButton);
  buttons->addWidget(FPlanButton);
  buttons->addWidget(FJournalButton);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  // Tab goes from the table to the buttons below it; the site panel between
  // them comes after the buttons.
  QWidget::setTabOrder(FTable, FChangeButton);
  QWidget::setTabOrder(FChangeButton, FSaveButton);
  QWidget::setTabOrder(FSaveButton, FPlanButton);
  QWidget::setTabOrder(FPlanButton, FJournalButton);

  FSummary = new QLabel(this);
  FSummary->setObjectName(QStringLiteral("SummaryLabel"));
  FSummary->setWordWrap(true);
  // A line kept for it, so that the buttons above do not move when it fills.
  FSummary->setMinimumHeight(FSummary->fontMetrics().lineSpacing());
  layout->addWidget(FSummary);

  connect(FFindButton, &QPushButton::clicked, this, &TFleetWindow::StartSearch);
  connect(FAddressEdit, &QLineEdit::returnPressed, this, &TFleetWindow::StartSearch);
  // textEdited fires for the user's typing but not for setText, so the colour of a check goes away
  // as soon as the text is edited by hand.
  connect(FAddressEdit, &QLineEdit::textEdited, this,
          [this] { SetEditColor(FAddressEdit, nullptr); });
  connect(FStopButton, &QPushButton::clicked, this, &TFleetWindow::StopWork);
  connect(FFilterEdit, &QLineEdit::textChanged, FProxy, &TFleetSortFilter::SetFilterText);
  connect(FShowUnanswered, &QCheckBox::toggled, FProxy, &TFleetSortFilter::SetShowUnanswered);
  connect(FTable, &QTableView::activated, this, &TFleetWindow::OpenUnit);
  connect(FChangeButton, &QPushButton::clicked, this, &TFleetWindow::ChangeSelected);
  connect(FRefreshButton, &QPushButton::clicked, this, &TFleetWindow::RefreshSelected);
  connect(FEnterPasswordButton, &QPushButton::clicked, this, &TFleetWindow::EnterPasswordSelected);
  connect(FChangePasswordButton, &QPushButton::clicked, this,
          &TFleetWindow::ChangePasswordSelected);
  // An entry without data becomes nullopt, which lifts the kind filter; the others hold the kind
  // as an int and are cast back.
  connect(FKindFilter, &QComboBox::currentIndexChanged, this, [this] {
    const QVariant kind = FKindFilter->currentData();
    FProxy->SetKind(kind.isValid() ? std::optional(static_cast<kvl::TKvlType>(kind.toInt()))
                                   : std::nullopt);
  });
  FTable->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FTable, &QWidget::customContextMenuRequested, this, &TFleetWindow::ShowTableMenu);
  // The proxy reports rows that a filter hides or shows as removed or inserted, so watching it
  // covers changed filters as well as new units.
  for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(FProxy, signal, this, &TFleetWindow::UpdateCounts);
  }
  // A reset drops the selection without a selectionChanged signal, so the counts have to follow
  // the reset itself.
  connect(FProxy, &QAbstractItemModel::modelReset, this, &TFleetWindow::UpdateCounts);
  connect(FProxy, &QAbstractItemModel::layoutChanged, this, &TFleetWindow::UpdateCounts);
  connect(FSaveButton, &QPushButton::clicked, this, &TFleetWindow::SaveClick);
  connect(FPlanButton, &QPushButton::clicked, this, &TFleetWindow::PlanClick);
  connect(FJournalButton, &QPushButton::clicked, this, &TFleetWindow::OpenJournal);
  // The selection decides which buttons make sense. Passing the present busy state recomputes them
  // without changing it.
  connect(FTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    SetBusy(Busy());
    UpdateCounts();
  });

  // The worker has to exist before the first SetBusy below, which asks it for the journal path.
  FWorker = new TFleetWorker(this);
  FWorker->SetJournalPath(kvl::DefaultJournalPath());
  // Refused passwords are counted here because the worker's progress is shown with a found count
  // only; SearchProgress adds this number to its text. Each job that searches sets it back to
  // zero.
  connect(FWorker, &TFleetWorker::UnitsFound, this, [this](const std::vector<TFleetRow>& rows) {
    for (const TFleetRow& row : rows)
      if (row.status == kvl::TFleetReadStatus::AuthError) ++FPasswordRefused;
    FModel.AddRows(rows);
  });
  connect(FWorker, &TFleetWorker::Progress, this, &TFleetWindow::SearchProgress);
  connect(FWorker, &TFleetWorker::UnitWriting, this, &TFleetWindow::UnitWriting);
  connect(FWorker, &TFleetWorker::UnitApplied, this, &TFleetWindow::UnitApplied);
  connect(FWorker, &TFleetWorker::PasswordTried, this, &TFleetWindow::PasswordTried);
  connect(FWorker, &TFleetWorker::FewerJobs, this,
          [this](std::size_t probeJobs, std::size_t readJobs) {
            FSummary->setText(
                QStringLiteral("Мало дескрипторов файлов: одновременно проверяется адресов "
                               "%1, читается блоков %2.")
                    .arg(probeJobs)
                    .arg(readJobs));
          });
  // One signal ends all kinds of job; WorkEnded tells them apart by FRun.
  connect(FWorker, &TFleetWorker::Finished, this, &TFleetWindow::WorkEnded);

  // As wide as the columns want where the screen allows, else the screen's
  // free area: the table scrolls, the buttons stay in reach.
  QSize size(1320, 520);
  // boundedTo takes the smaller of each dimension: on a free area of 1280 by 700 the window
  // becomes 1280 by 520.
  if (const QScreen* shown = screen()) size = size.boundedTo(shown->availableGeometry().size());
  resize(size);
  SetBusy(false);
  UpdateCounts();
}

// The worker is a child of this window, so Qt would delete it only in the base destructor, when
// the member FModel is already gone. Deleting it here also takes it off the list of children, so
// it is not deleted twice.
TFleetWindow::~TFleetWindow() {
  // Its signals reach the model and the widgets: end it before them.
  delete FWorker;
}

void TFleetWindow::SetTargets(const QString& text) {
  FAddressEdit->setText(text);
}

QString TFleetWindow::Targets() const {
  return FAddressEdit->text();
}

QString TFleetWindow::CountsText() const {
  // The first number is the proxy's row count, so rows hidden by a filter are not in it.
  return QStringLiteral("Показано %1, выбрано %2")
      .arg(FProxy->rowCount())
      .arg(FTable->selectionModel()->selectedRows().size());
}

void TFleetWindow::UpdateCounts() {
  FCountsLabel->setText(CountsText());
}

void TFleetWindow::RefreshSelected() {
  ReadAgain(SelectedDevices());
}

// Searches the given addresses without clearing the table. UnitsFound passes the results to
// AddRows, which replaces the rows in place, so the other units stay as they are.
void TFleetWindow::ReadAgain(const std::vector<std::string>& devices) {
  if (Busy() || devices.empty()) return;
  std::optional<kvl::TDevicePasswords> passwords = TakePasswords();
  if (!passwords) return;
  FSummary->clear();
  FPasswordRefused = 0;
  // Shows zero of the new total at once. FPasswordRefused has to be reset before this, or the text
  // would still name the refusals of the previous search.
  SearchProgress({0, devices.size(), 0});
  // FRun is set before the worker starts, because WorkEnded relies on it to choose the right
  // ending.
  FRun = TRun::Search;
  FWorker->Search(devices, std::move(*passwords));
  SetBusy(true);
}

void TFleetWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Back from a configurator: what was changed there shows here.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !FOpened.empty() &&
      !Busy()) {
    // The list is emptied before the call. ReadAgain can open a message box, and closing that
    // activates this window again; a list still filled would then start the same reading over.
    ReadAgain(std::exchange(FOpened, {}));
  }
}

void TFleetWindow::ShowTableMenu(const QPoint& point) {
  const QModelIndex index = FTable->indexAt(point);
  if (!index.isValid()) return;
  // The address is copied, because the menu runs its own event loop and worker results may change
  // the rows while it is open.
  const std::string device = FModel.Row(FProxy->mapToSource(index).row()).device;
  QMenu menu(this);
  QAction* open = menu.addAction(QStringLiteral("Открыть"));
  open->setEnabled(index.data(TFleetTableModel::FoundRole).toBool());
  QAction* copy = menu.addAction(QStringLiteral("Копировать адрес"));
  QAction* read = menu.addAction(QStringLiteral("Прочитать снова"));
  read->setEnabled(!Busy());
  // The two password entries act on the selection, not on the row under the pointer, so they take
  // over the caption and the enabled state of their buttons. Open, copy and read use the clicked
  // row.
  QAction* enterPassword = menu.addAction(FEnterPasswordButton->text());
  enterPassword->setEnabled(FEnterPasswordButton->isEnabled());
  QAction* changePassword = menu.addAction(FChangePasswordButton->text());
  changePassword->setEnabled(FChangePasswordButton->isEnabled());
  // A menu closed without a choice returns null, which matches none of the actions below.
  QAction* chosen = menu.exec(FTable->viewport()->mapToGlobal(point));
  if (chosen == open) {
    OpenUnit(index);
  } else if (chosen == copy) {
    QGuiApplication::clipboard()->setText(FromStd(device));
  } else if (chosen == read) {
    ReadAgain({device});
  } else if (chosen == enterPassword) {
    EnterPasswordSelected();
  } else if (chosen == changePassword) {
    ChangePasswordSelected();
  }
}

bool TFleetWindow::Busy() const {
  return FWorker->Running();
}

// Only sets the controls; the worker's own state is what Busy reports. It has to be called after a
// job starts, after it ends and when the selection changes, since several buttons depend on both.
void TFleetWindow::SetBusy(bool busy) {
  FFindButton->setEnabled(!busy);
  FStopButton->setEnabled(busy);
  FAddressEdit->setReadOnly(busy);
  // Only units that answered can be changed.
  bool foundSelected = false;
  bool refusedSelected = false;
  for (const QModelIndex& index : FTable->selectionModel()->selectedRows()) {
    // One suitable row is enough to enable a button; the handlers leave out the unsuitable rows of
    // a mixed selection themselves.
    foundSelected = foundSelected || index.data(TFleetTableModel::FoundRole).toBool();
    const TFleetRow& row = FModel.Row(FProxy->mapToSource(index).row());
    refusedSelected = refusedSelected || row.status == kvl::TFleetReadStatus::AuthError;
  }
  FChangeButton->setEnabled(!busy && foundSelected);
  FEnterPasswordButton->setEnabled(!busy && refusedSelected);
  FChangePasswordButton->setEnabled(!busy && foundSelected);
  FRefreshButton->setEnabled(!busy && FTable->selectionModel()->hasSelection());
  // Saving depends on the rows of the model and not on the selection or the filter, so it stays
  // possible when a filter hides them all.
  FSaveButton->setEnabled(!busy && FModel.rowCount() > 0);
  FPlanButton->setEnabled(!busy);
  FJournalButton->setEnabled(!busy && FWorker->JournalPath().has_value());
}

// The passwords are loaded anew for each job, so a file edited or extended meanwhile takes effect.
// On failure the reason has already been shown, and callers just return.
std::optional<kvl::TDevicePasswords> TFleetWindow::TakePasswords() {
  kvl::TPasswordSources sources = kvl::LoadDevicePasswords();
  if (!sources.passwords) ShowMessageBox(this, FromStd(sources.error));
  // Moves the passwords out of the local result; an empty optional stays empty and tells the
  // caller to stop.
  return std::move(sources.passwords);
}

QString TFleetWindow::ProgressText() const {
  return FProgressLabel->text();
}

QString TFleetWindow::SummaryText() const {
  return FSummary->text();
}

void TFleetWindow::StartSearch() {
  // Return in the address field leads here as well, and that is not disabled during a job as the
  // button is.
  if (Busy()) return;
  const kvl::TTargetList targets =
      kvl::ExpandTargets(kvl::SplitTargetText(FAddressEdit->text().toStdString()));
  // Text that is valid but names no address is stopped too, with a prompt of its own instead of a
  // refusal text.
  if (!targets.Ok() || targets.addresses.empty()) {
    SetEditColor(FAddressEdit, &InvalidEditColor);
    FSummary->setText(targets.Ok()
                          ? QStringLiteral("Введите адреса для поиска.")
                          : FromStd(kvl::TargetRefusalText(targets, kvl::TLanguage::Russian)));
    return;
  }
  SetEditColor(FAddressEdit, &ValidEditColor);
  std::optional<kvl::TDevicePasswords> passwords = TakePasswords();
  if (!passwords) return;

  // The table is cleared only after both the addresses and the passwords were accepted, so a
  // typing error or an unreadable password file does not cost the previous results.
  FModel.Clear();
  FSummary->clear();
  FPasswordRefused = 0;
  SearchProgress({0, targets.addresses.size(), 0});
  FRun = TRun::Search;
  FWorker->Search(targets.addresses, std::move(*passwords));
  SetBusy(true);
}

void TFleetWindow::StopWork() {
  FWorker->Stop();
}

void TFleetWindow::SearchProgress(const kvl::TFleetProgress& progress) {
  // At least 1 is used as the total, because a range of 0 to 0 would turn the bar into a busy
  // indicator.
  FProgressBar->setRange(0, static_cast<int>(std::max<std::size_t>(progress.total, 1)));
  FProgressBar->setValue(static_cast<int>(progress.done));
  QString text = QStringLiteral("Проверено %1 из %2, найдено %3")
                     .arg(progress.done)
                     .arg(progress.total)
                     .arg(progress.found);
  // Units that refused the password are units too.
  if (FPasswordRefused > 0) text += QStringLiteral(", пароль не принят: %1").arg(FPasswordRefused);
  FProgressLabel->setText(text);
}

// Settings changes, plans and undo all run as Apply and share one ending. Only the search needs
// the cancelled flag; the other endings recognise a stopped run by the rows it left queued.
void TFleetWindow::WorkEnded(bool cancelled) {
  switch (FRun) {
    case TRun::Search:
      SearchFinished(cancelled);
      return;
    case TRun::Apply:
      ApplyFinished();
      return;
    case TRun::TryPassword:
      TryPasswordFinished();
      return;
    case TRun::ChangePassword:
      PasswordChangeFinished();
      return;
  }
}

void TFleetWindow::SearchFinished(bool cancelled) {
  // The controls are released before WorkFinished is emitted, so a receiver may start the next job
  // from that signal.
  SetBusy(false);
  if (cancelled) FSummary->setText(QStringLiteral("Поиск остановлен."));
  emit WorkFinished();
}

// Returns addresses instead of indexes, as they remain usable when a dialog is open and the rows
// move meanwhile.
std::vector<std::string> TFleetWindow::SelectedDevices() const {
  std::vector<std::string> devices;
  for (const QModelIndex& index : FTable->selectionModel()->selectedRows()) {
    devices.push_back(FModel.Row(FProxy->mapToSource(index).row()).device);
  }
  // selectedRows does not promise the order on screen, so the rows are sorted by their position in
  // the proxy. Which unit comes first matters: ChangeSelected hands its record to the dialog.
  std::sort(devices.begin(), devices.end(), [this](const std::string& a, const std::string& b) {
    return FProxy->mapFromSource(FModel.index(FModel.RowOf(a), 0)).row() <
           FProxy->mapFromSource(FModel.index(FModel.RowOf(b), 0)).row();
  });
  return devices;
}

// Replaces the selection with the given units. Addresses without a row and rows hidden by a filter
// are left out, so if none is visible the selection ends up empty.
void TFleetWindow::SelectDevices(const std::vector<std::string>& devices) {
  QItemSelection selection;
  QModelIndex first;
  for (const std::string& device : devices) {
    const int row = FModel.RowOf(device);
    if (row < 0) continue;
    const QModelIndex index = FProxy->mapFromSource(FModel.index(row, 0));
    if (!index.isValid()) continue;  // filtered out
    // The range runs from the first to the last column, because a row counts for selectedRows only
    // when it is selected as a whole.
    selection.select(index, index.siblingAtColumn(TFleetTableModel::ColumnTotal() - 1));
    if (!first.isValid()) first = index;
  }
  // The selection is applied in one call, so the buttons and counts are recomputed once and not
  // for each unit.
  FTable->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  if (first.isValid()) FTable->scrollTo(first);
}

void TFleetWindow::ChangeSelected() {
  const std::vector<std::string> devices = SelectedDevices();
  if (devices.empty() || Busy()) return;
  std::vector<TChangeTarget> targets;
  for (const std::string& device : devices) {
    const TFleetRow& row = FModel.Row(FModel.RowOf(device));
    // A mixed selection is allowed: rows without a record are dropped, as there is nothing to show
    // or compare for them.
    if (row.Found()) targets.push_back({device, row.Kind(), row.record});
  }
  if (targets.empty()) return;
  // The addresses units hold, so that a renumbering cannot give one away.
  std::map<std::string, std::string> held;
  for (const TFleetRow& row : FModel.Rows()) {
    // A unit that refused the password still occupies its address. One that did not answer holds
    // nothing here, so its address counts as free.
    if (!row.Found() && row.status != kvl::TFleetReadStatus::AuthError) continue;
    held.emplace(row.device, row.device);
    const std::string ip = row.record.Value(kvl::kFieldIp);
    if (!ip.empty()) held.emplace(ip, row.device);
  }
  // The record of the first target on screen is passed along with the whole list. held is moved,
  // so it must not be used after this.
  TChangeDialog dialog(targets, FModel.Row(FModel.RowOf(targets.front().device)).record,
                       std::move(held), this);
  if (dialog.exec() != QDialog::Accepted) return;
  ApplyUnitChanges(dialog.Changes());
}

void TFleetWindow::SetJournalPath(std::optional<std::string> path) {
  FWorker->SetJournalPath(std::move(path));
}

// Gives all devices the same fields and goes through ApplyUnitChanges, so the checks there hold
// for this path too.
void TFleetWindow::ApplyChanges(const std::vector<std::string>& devices,
                                const std::vector<kvl::TSettingsField>& given) {
  std::vector<kvl::TUnitFields> changes;
  for (const std::string& device : devices) changes.push_back({device, given});
  ApplyUnitChanges(changes);
}

// Checks each change against the table before anything is sent. Units that are unknown, not read
// or without fields are passed over silently; a unit whose kind lacks a field is marked as skipped
// with the reason; the rest are queued. Only the queued ones reach the worker.
void TFleetWindow::ApplyUnitChanges(const std::vector<kvl::TUnitFields>& changes) {
  if (Busy() || changes.empty()) return;
  std::optional<kvl::TDevicePasswords> passwords = TakePasswords();
  if (!passwords) return;

  // Old states have to go before new ones are set, because ApplyFinished counts whatever states it
  // finds in the table.
  ClearApplyStates();
  std::vector<kvl::TUnitFields> sent;
  for (const kvl::TUnitFields& change : changes) {
    const int row = FModel.RowOf(change.device);
    if (row < 0 || !FModel.Row(row).Found() || change.fields.empty()) continue;
    // One missing field holds back the whole change for that unit, so it does not end up with half
    // of the settings.
    const QString missing = MissingFieldsReason(change.fields, FModel.Row(row).Kind());
    if (!missing.isEmpty()) {
      FModel.SetApplyState(row, TUnitApplyState::Skipped,
                           missing + QStringLiteral(": ничего не отправлено"));
      continue;
    }
    FModel.SetApplyState(row, TUnitApplyState::Queued);
    sent.push_back(change);
  }
  // The count has to be read before sent is moved to the worker below. Skipped units are not in
  // it.
  FSummary->setText(QStringLiteral("Запись в блоки: %1").arg(sent.size()));
  FRun = TRun::Apply;
  FWorker->Apply(std::move(sent), std::move(*passwords));
  SetBusy(true);
}

void TFleetWindow::ClearApplyStates() {
  for (int row = 0; row < FModel.rowCount(); ++row) {
    // The note is tested too, because a password trial leaves rows with state None and a note that
    // would otherwise stay in the tooltip. Rows with neither are spared a needless signal.
    if (FModel.Row(row).applyState != TUnitApplyState::None || !FModel.Row(row).applyNote.isEmpty())
      FModel.SetApplyState(row, TUnitApplyState::None);
  }
}

void TFleetWindow::UnitWriting(const std::string& device) {
  const int row = FModel.RowOf(device);
  if (row >= 0) FModel.SetApplyState(row, TUnitApplyState::Writing);
}

// Takes the result of one unit into its row. The order matters: the record first, then the new
// address, which may move the row, and the state last, at the index that is valid by then.
void TFleetWindow::UnitApplied(const TUnitApplied& applied) {
  // Not const, because SetDevice can return another index. If row 5 takes over the address of row
  // 2, that row goes and the state below belongs to row 4.
  int row = FModel.RowOf(applied.device);
  if (row < 0) return;
  // Without settings read back, the row keeps its last record and address and gets only the state
  // and the note.
  if (applied.settings) {
    FModel.SetRecord(row, *applied.settings);
    // A renumbered unit answered at its new address: the row is that unit
    // now, so that opening it reaches the unit.
    if (!applied.verifyAddress.empty()) row = FModel.SetDevice(row, applied.verifyAddress);
  }
  FModel.SetApplyState(row, applied.state, applied.note);
}

void TFleetWindow::ApplyFinished() {
  kvl::TApplyCounts counts = {};
  std::size_t skipped = 0;
  // Has to come before the count, so that units a stopped run left queued or writing are counted
  // as failed, with a reason in their rows.
  EndUnreached();
  for (int row = 0; row < FModel.rowCount(); ++row) {
    const TUnitApplyState state = FModel.Row(row).applyState;
    if (state == TUnitApplyState::Skipped) {
      ++skipped;
    } else if (state != TUnitApplyState::None) {
      // The status serves as the index into counts. With three verified units and one error, two
      // entries are filled, with 3 and 1.
      ++counts[static_cast<std::size_t>(StatusOf(state))];
    }
  }
  FSummary->setText(FromStd(kvl::ApplySummaryText(counts, kvl::TLanguage::Russian, skipped)));
  SetBusy(false);
  emit WorkFinished();
}

// Shared by the endings of an apply and of a password change. It may run only once the worker has
// finished, since it declares each queued or writing row as not run.
void TFleetWindow::EndUnreached() {
  for (int row = 0; row < FModel.rowCount(); ++row) {
    const TUnitApplyState state = FModel.Row(row).applyState;
    // A unit still queued was never reached: the run was stopped.
    if (state == TUnitApplyState::Queued || state == TUnitApplyState::Writing) {
      const kvl::TApplyResult notRun = kvl::NotRunResult(FModel.Row(row).device);
      FModel.SetApplyState(row, TUnitApplyState::Error,
                           FromStd(kvl::ApplyResultText(notRun, kvl::TLanguage::Russian)));
    }
  }
}

// A prompt set in FPasswordPrompt answers instead of the dialog, so no window opens then.
// Cancelling gives nullopt, which is different from an empty password.
std::optional<std::string> TFleetWindow::AskPassword(TPasswordDialog::TQuestion question,
                                                     int units) {
  if (FPasswordPrompt) return FPasswordPrompt(question, units);
  TPasswordDialog dialog(question, units, this);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Password();
}

// Goes through what a password job needs before anything is sent: an acceptable password, a
// readable password file and a path to store to. It returns the path and leaves the loaded
// passwords in the second argument. On nullopt the user has already been told why, so callers
// return without a message.
std::optional<std::string> TFleetWindow::PasswordFileFor(
    const std::string& password, std::optional<kvl::TDevicePasswords>& passwords) {
  if (const std::string problem = kvl::PasswordEntryProblem(password, kvl::TLanguage::Russian);
      !problem.empty()) {
    FSummary->setText(
        QStringLiteral("Пароль не подходит: %1. Ничего не отправлено.").arg(FromStd(problem)));
    return std::nullopt;
  }
  // The file is read with all its checks: one refused is not written either.
  passwords = TakePasswords();
  if (!passwords) return std::nullopt;
  std::string path = kvl::PasswordFilePath();
  if (path.empty()) {
    FSummary->setText(QStringLiteral(
        "Файлу паролей нет места: задайте KVL_PASSWORD_FILE, XDG_CONFIG_HOME или HOME. "
        "Ничего не отправлено."));
    return std::nullopt;
  }
  return path;
}

void TFleetWindow::EnterPasswordSelected() {
  if (Busy()) return;
  std::vector<std::string> refused;
  for (const std::string& device : SelectedDevices()) {
    // Only units that refused the password are asked about, so the number in the question can be
    // smaller than the selection.
    if (FModel.Row(FModel.RowOf(device)).status == kvl::TFleetReadStatus::AuthError)
      refused.push_back(device);
  }
  if (refused.empty()) return;
  const std::optional<std::string> password =
      AskPassword(TPasswordDialog::TQuestion::Current, static_cast<int>(refused.size()));
  if (password) TryPassword(refused, *password);
}

// Filters the devices again although EnterPasswordSelected did so, since it can be called directly
// and the rows may have changed while the question was open.
void TFleetWindow::TryPassword(const std::vector<std::string>& devices,
                               const std::string& password) {
  if (Busy()) return;
  std::vector<std::string> refused;
  for (const std::string& device : devices) {
    const int row = FModel.RowOf(device);
    if (row >= 0 && FModel.Row(row).status == kvl::TFleetReadStatus::AuthError)
      refused.push_back(device);
  }
  if (refused.empty()) return;
  // Filled only as part of the check in PasswordFileFor; the trial itself uses the entered
  // password alone.
  std::optional<kvl::TDevicePasswords> passwords;
  std::optional<std::string> file = PasswordFileFor(password, passwords);
  if (!file) return;
  ClearApplyStates();
  for (const std::string& device : refused)
    FModel.SetApplyState(FModel.RowOf(device), TUnitApplyState::Queued);
  // The counts grow with each PasswordTried and are read at the end, so they have to start at zero
  // for each trial.
  FTried = {};
  FSummary->setText(QStringLiteral("Проверка пароля на блоках: %1").arg(refused.size()));
  FRun = TRun::TryPassword;
  FWorker->TryPassword(std::move(refused), password, std::move(*file));
  SetBusy(true);
}

// Called for each unit tried. The row is replaced by AddRows first and marked afterwards, because
// the replacement brings its own apply state and would wipe out the note.
void TFleetWindow::PasswordTried(const TPasswordTried& tried) {
  int row = FModel.RowOf(tried.row.device);
  if (row < 0) return;
  switch (tried.row.status) {
    case kvl::TFleetReadStatus::Found:
      FModel.AddRows({tried.row});
      // The unit was read, yet the password could not be stored. The row therefore shows the new
      // record together with an error state, and it is counted apart from the stored ones.
      if (!tried.fileError.isEmpty()) {
        ++FTried.notStored;
        FModel.SetApplyState(row, TUnitApplyState::Error,
                             QStringLiteral("пароль принят, но не сохранён: ") + tried.fileError);
      } else {
        ++FTried.stored;
        FModel.SetApplyState(row, TUnitApplyState::None,
                             QStringLiteral("введённый пароль принят и сохранён в файле паролей"));
      }
      return;
    case kvl::TFleetReadStatus::AuthError:
      ++FTried.refused;
      // The row stays an AuthError, so the unit can be selected for another attempt.
      FModel.AddRows({tried.row});
      FModel.SetApplyState(row, TUnitApplyState::None,
                           QStringLiteral("введённый пароль тоже не принят"));
      return;
    default:
      // An address that did not answer now stays the row it was.
      ++FTried.notRead;
      FModel.SetApplyState(
          row, TUnitApplyState::None,
          QStringLiteral("пароль не проверен: блок не прочитан: ") + FromStd(tried.row.reason));
      return;
  }
}

void TFleetWindow::TryPasswordFinished() {
  for (int row = 0; row < FModel.rowCount(); ++row) {
    // Rows still queued had no result. If ten units were queued and the run stopped after seven,
    // the three left are counted as not checked, and the summary adds up to ten again.
    if (FModel.Row(row).applyState == TUnitApplyState::Queued) {
      ++FTried.notRead;
      FModel.SetApplyState(row, TUnitApplyState::None,
                           QStringLiteral("остановлено: пароль не проверен"));
    }
  }
  QStringList parts;
  const std::pair<std::size_t, QString> counts[] = {
      {FTried.stored, QStringLiteral("принят и сохранён")},
      {FTried.notStored, QStringLiteral("принят, но не сохранён")},
      {FTried.refused, QStringLiteral("не принят")},
      {FTried.notRead, QStringLiteral("не проверен")}};
  // Outcomes that did not occur are left out, so eight stored and two refused give just two parts.
  for (const auto& [count, text] : counts)
    if (count > 0) parts << QStringLiteral("%1: %2").arg(text).arg(count);
  FSummary->setText(QStringLiteral("Проверка пароля окончена. ") +
                    parts.join(QStringLiteral(", ")));
  SetBusy(false);
  emit WorkFinished();
}

void TFleetWindow::ChangePasswordSelected() {
  if (Busy()) return;
  std::vector<std::string> found;
  for (const std::string& device : SelectedDevices()) {
    // The opposite choice to entering a password: a new one can be set only on units that could be
    // read.
    if (FModel.Row(FModel.RowOf(device)).Found()) found.push_back(device);
  }
  if (found.empty()) return;
  const std::optional<std::string> password =
      AskPassword(TPasswordDialog::TQuestion::New, static_cast<int>(found.size()));
  if (password) ChangePassword(found, *password);
}

// Like TryPassword it checks the rows again and prepares the password file before it marks
// anything. Here the loaded passwords are handed to the worker too, together with the new one and
// the file.
void TFleetWindow::ChangePassword(const std::vector<std::string>& devices,
                                  const std::string& newPassword) {
  if (Busy()) return;
  std::vector<std::string> found;
  for (const std::string& device : devices) {
    const int row = FModel.RowOf(device);
    if (row >= 0 && FModel.Row(row).Found()) found.push_back(device);
  }
  if (found.empty()) return;
  std::optional<kvl::TDevicePasswords> passwords;
  std::optional<std::string> file = PasswordFileFor(newPassword, passwords);
  if (!file) return;
  ClearApplyStates();
  // All units are queued before the start, so that EndUnreached can later tell which ones a
  // stopped run did not get to.
  for (const std::string& device : found)
    FModel.SetApplyState(FModel.RowOf(device), TUnitApplyState::Queued);
  FSummary->setText(QStringLiteral("Смена пароля блоков: %1").arg(found.size()));
  FRun = TRun::ChangePassword;
  FWorker->ChangePassword(std::move(found), newPassword, std::move(*file), std::move(*passwords));
  SetBusy(true);
}

void TFleetWindow::PasswordChangeFinished() {
  // Turns queued and writing rows into errors first, so that the loop below counts them as failed.
  EndUnreached();
  std::size_t changed = 0;
  std::size_t unverified = 0;
  std::size_t failed = 0;
  for (const TFleetRow& row : FModel.Rows()) {
    if (row.applyState == TUnitApplyState::PasswordChanged) ++changed;
    if (row.applyState == TUnitApplyState::Unverified) ++unverified;
    if (row.applyState == TUnitApplyState::Error) ++failed;
  }
  QStringList parts;
  // Pairs each count with its state, so the summary uses the same wording as the cells of the
  // table.
  const std::pair<std::size_t, TUnitApplyState> counts[] = {
      {changed, TUnitApplyState::PasswordChanged},
      {unverified, TUnitApplyState::Unverified},
      {failed, TUnitApplyState::Error}};
  for (const auto& [count, state] : counts)
    if (count > 0) parts << QStringLiteral("%1: %2").arg(UnitApplyStateText(state)).arg(count);
  FSummary->setText(QStringLiteral("Смена пароля окончена. ") + parts.join(QStringLiteral(", ")));
  SetBusy(false);
  emit WorkFinished();
}

void TFleetWindow::OpenUnit(const QModelIndex& index) {
  if (!index.isValid()) return;
  const TFleetRow& row = FModel.Row(FProxy->mapToSource(index).row());
  // Activating a row by double click or key also arrives here for addresses that were not read;
  // those are ignored.
  if (!row.Found()) return;
  // The configurator is installed, and built, next to this program.
  const QString program =
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kvl-configurator"));
  const QString address = FromStd(row.device);
  qint64 pid = 0;
  // A detached process goes on when this window closes. The address is passed as a separate
  // argument, so no quoting is needed.
  if (!QProcess::startDetached(program, {address}, {}, &pid)) {
    ShowMessageBox(this, QStringLiteral("Не удалось запустить %1").arg(program));
    return;
  }
  // Remembered only after a successful start. When this window becomes active again, changeEvent
  // reads the units on this list anew.
  FOpened.push_back(row.device);
  emit UnitOpened(address, pid);
}

// Writes the table and returns "" on success, else the text of the error; showing it is left to
// the caller.
QString TFleetWindow::SaveTable(const QString& path) {
  // As the scan writes it: units and refused passwords, every address when
  // the table shows them all.
  std::vector<TFleetRow> rows;
  // The rows come from the model, so the text and kind filters do not limit what is saved. Only
  // the switch for unanswered addresses does.
  for (const TFleetRow& row : FModel.Rows()) {
    if (FProxy->ShowUnanswered() || row.Found() || row.status == kvl::TFleetReadStatus::AuthError)
      rows.push_back(row);
  }
  // The file is in numeric address order, whatever column the view is sorted by.
  std::sort(rows.begin(), rows.end(), [](const TFleetRow& a, const TFleetRow& b) {
    return kvl::AddressLess(a.device, b.device);
  });
  std::vector<kvl::TScanRow> scanRows;
  for (const TFleetRow& row : rows) scanRows.push_back(ScanRowOf(row));
  // The ending alone chooses the format, upper or lower case; any other ending gives CSV.
  const bool json = path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
  const std::string text = json ? kvl::WriteScanJson(scanRows) : kvl::WriteScanCsv(scanRows);

  // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed write
  // leaves an existing file as it was.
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
  QString path = QFileDialog::getSaveFileName(
      this, QStringLiteral("Сохранить таблицу"), FLastFolder,
      QStringLiteral("Таблица CSV (*.csv);;Таблица JSON (*.json)"), &filter, kFileDialogOptions);
  if (path.isEmpty()) return;
  FLastFolder = QFileInfo(path).absolutePath();
  // A name without an ending gets that of the chosen filter: "units" becomes "units.json" under
  // JSON, else "units.csv". SaveTable then picks the format from it.
  if (QFileInfo(path).suffix().isEmpty())
    path += filter.contains(QStringLiteral("*.json")) ? QStringLiteral(".json")
                                                      : QStringLiteral(".csv");
  const QString error = SaveTable(path);
  if (!error.isEmpty()) ShowMessageBox(this, error);
}

void TFleetWindow::PlanClick() {
  const QString path = QFileDialog::getOpenFileName(
      this, QStringLiteral("Применить план"), FLastFolder,
      QStringLiteral("Планы (*.csv *.json);;Все файлы (*)"), nullptr, kFileDialogOptions);
  if (path.isEmpty()) return;
  FLastFolder = QFileInfo(path).absolutePath();
  OpenPlan(path);
}

// A plan with errors opens in the preview as well, so that its problems can be seen. It is applied
// only if the dialog was accepted and the plan is in order.
void TFleetWindow::OpenPlan(const QString& path) {
  const kvl::TFleetPlan plan = kvl::LoadPlanFile(path.toStdString(), kvl::TLanguage::Russian);
  // What each row will change is shown from the record last read of its unit.
  std::map<std::string, kvl::TSettingsRecord> read;
  for (const TFleetRow& row : FModel.Rows())
    if (row.Found()) read.emplace(row.device, row.record);
  // Units of the plan that were not read have no entry in this map.
  TPlanPreviewDialog preview(plan, QFileInfo(path).fileName(), read, this);
  if (preview.exec() == QDialog::Accepted && plan.Ok()) ApplyPlanRows(plan);
}

// Queues all rows of the plan, including units the table does not know, whereas ApplyUnitChanges
// sends only to units already read.
void TFleetWindow::ApplyPlanRows(const kvl::TFleetPlan& plan) {
  if (Busy() || !plan.Ok() || plan.rows.empty()) return;
  std::optional<kvl::TDevicePasswords> passwords = TakePasswords();
  if (!passwords) return;
  ClearApplyStates();
  for (const kvl::TPlanRow& planRow : plan.rows) {
    // A unit of the plan that no search found gets a row to show its apply;
    // it counts as found only once the apply read it.
    if (FModel.RowOf(planRow.device) < 0) {
      TFleetRow row;
      row.device = planRow.device;
      // Error together with the reason below describes the row until the apply delivers a record,
      // when UnitApplied turns it into a found one.
      row.status = kvl::TFleetReadStatus::Error;
      row.reason = "не прочитан: блок из плана";
      FModel.AddRow(std::move(row));
    }
    // The index is looked up again because the row may just have been added. The queued state also
    // makes it visible while unanswered addresses are hidden.
    FModel.SetApplyState(FModel.RowOf(planRow.device), TUnitApplyState::Queued);
  }
  FSummary->setText(QStringLiteral("Запись плана в блоки: %1").arg(plan.rows.size()));
  FRun = TRun::Apply;
  FWorker->ApplyPlan(plan, std::move(*passwords));
  SetBusy(true);
}

void TFleetWindow::OpenJournal() {
  // The path is checked here because the next line dereferences it; without a journal there is
  // nothing to open.
  if (Busy() || !FWorker->JournalPath()) return;
  TJournalDialog dialog(*FWorker->JournalPath(), this);
  if (dialog.exec() == QDialog::Accepted) UndoChanges(dialog.Chosen());
}

// Runs as an ordinary apply, so progress, row states and the summary come from the same functions
// as for a change.
void TFleetWindow::UndoChanges(const std::vector<kvl::TJournalEntry>& entries) {
  if (Busy() || entries.empty()) return;
  std::optional<kvl::TDevicePasswords> passwords = TakePasswords();
  if (!passwords) return;
  ClearApplyStates();
  for (const kvl::TJournalEntry& entry : entries) {
    // The row belongs to the address the entry's change left the unit at, which after a
    // renumbering is not the address it had before.
    const std::string device = kvl::AddressAfter(entry);
    // A unit that no search found gets a row to show its undo, as a plan's.
    if (FModel.RowOf(device) < 0) {
      TFleetRow row;
      row.device = device;
      row.status = kvl::TFleetReadStatus::Error;
      row.reason = "не прочитан: блок из журнала";
      FModel.AddRow(std::move(row));
    }
    FModel.SetApplyState(FModel.RowOf(device), TUnitApplyState::Queued);
  }
  // Counts entries, not units: three entries for two units show 3, while two rows are queued, as
  // both entries of one unit find the same row.
  FSummary->setText(QStringLiteral("Отмена изменений: %1").arg(entries.size()));
  FRun = TRun::Apply;
  FWorker->Undo(entries, std::move(*passwords));
  SetBusy(true);
}

}  // namespace kvl
