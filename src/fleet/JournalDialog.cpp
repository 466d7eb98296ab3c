/*
 * Shows a change journal as a table and collects the changes the user wants undone. The
 * constructor builds the widgets, reads the newest entries once into FEntries and fills the batch
 * filter; after that Fill rebuilds the table from memory whenever the filter changes. Each cell
 * keeps its entry's index in FEntries, which is how UndoSelected gets from rows back to entries.
 * UndoBatch instead reads the journal again. Both put their result in FChosen before accepting the
 * dialog, so the caller should read it only after acceptance.
 */
#include "JournalDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>

#include "settings/RecordDiff.h"
#include "ui/QtText.h"

namespace kvl {

namespace {

// The order here is shared with the header labels in the constructor and the cells in Fill, both
// given by position. A new column has to go into all three at the same place, before
// JournalColumnCount, which sizes the table and bounds the loop over cells.
enum TJournalColumn {
  ColId,
  ColTime,
  ColProgram,
  ColBatch,
  ColDevice,
  ColStatus,
  ColChanges,
  JournalColumnCount
};

QString DeviceText(const kvl::TJournalEntry& entry) {
  std::string text;
  kvl::AppendDeviceText(text, entry);
  return FromStd(text);
}

QString ChangesText(const kvl::TJournalEntry& entry) {
  std::string text;
  kvl::AppendChangeLines(text, entry.changes);
  return FromStd(text);
}

}  // namespace

TJournalDialog::TJournalDialog(std::string journalPath, QWidget* parent)
    : QDialog(parent), FPath(std::move(journalPath)) {
  setWindowTitle(QStringLiteral("Журнал изменений"));
  auto* layout = new QVBoxLayout(this);
  FNote = new QLabel(this);
  FNote->setObjectName(QStringLiteral("JournalNote"));
  FNote->setWordWrap(true);
  layout->addWidget(FNote);

  auto* filterRow = new QHBoxLayout;
  auto* filterLabel = new QLabel(QStringLiteral("Пакет:"), this);
  FBatchFilter = new QComboBox(this);
  FBatchFilter->setObjectName(QStringLiteral("JournalBatchFilter"));
  filterLabel->setBuddy(FBatchFilter);
  filterRow->addWidget(filterLabel);
  filterRow->addWidget(FBatchFilter, 1);
  layout->addLayout(filterRow);

  FRows = new QTableWidget(0, JournalColumnCount, this);
  FRows->setObjectName(QStringLiteral("JournalRows"));
  FRows->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Время"),
                                    QStringLiteral("Программа"), QStringLiteral("Пакет"),
                                    QStringLiteral("Блок"), QStringLiteral("Состояние"),
                                    QStringLiteral("Изменения")});
  FRows->verticalHeader()->setVisible(false);
  FRows->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Whole rows are selected by a click on any cell, which UndoSelected relies on: it asks whether
  // the row is selected in full.
  FRows->setSelectionBehavior(QAbstractItemView::SelectRows);
  FRows->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FRows->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(FRows, 1);

  auto* buttons = new QDialogButtonBox(this);
  // The undo buttons have ActionRole, so pressing them does not close the dialog by itself; their
  // slots accept it only once there is something to undo.
  FUndo = buttons->addButton(QStringLiteral("Отменить"), QDialogButtonBox::ActionRole);
  FUndo->setObjectName(QStringLiteral("JournalUndo"));
  FUndoBatch = buttons->addButton(QStringLiteral("Отменить пакет"), QDialogButtonBox::ActionRole);
  FUndoBatch->setObjectName(QStringLiteral("JournalUndoBatch"));
  buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(FUndo, &QPushButton::clicked, this, &TJournalDialog::UndoSelected);
  connect(FUndoBatch, &QPushButton::clicked, this, &TJournalDialog::UndoBatch);
  layout->addWidget(buttons);

  std::string error;
  std::unique_ptr<kvl::TChangeJournal> journal;
  // Opening for reading never creates a journal.
  if (std::filesystem::exists(FPath))
    journal = kvl::TChangeJournal::Open(FPath, kvl::TJournalAccess::Read, error);
  kvl::TJournalQuery query;
  query.limit = kListedChanges;
  // A failed query may have left part of the entries behind; they are dropped, so the table is
  // empty when the note reports an error.
  if (journal && !journal->Find(query, FEntries, error)) FEntries.clear();
  if (!error.empty()) {
    FNote->setText(QStringLiteral("Журнал %1 не прочитан: %2").arg(FromStd(FPath), FromStd(error)));
  } else if (FEntries.empty()) {
    FNote->setText(QStringLiteral("В журнале %1 нет изменений").arg(FromStd(FPath)));
  } else {
    FNote->setText(QStringLiteral("Журнал %1, изменений показано: %2")
                       .arg(FromStd(FPath))
                       .arg(FEntries.size()));
  }
  // This item must stay at index 0: Fill, UpdateButtons and UndoBatch take any index above 0 for a
  // real batch.
  FBatchFilter->addItem(QStringLiteral("все пакеты"));
  std::set<std::string> batches;
  for (const kvl::TJournalEntry& entry : FEntries) {
    // The set only tells whether a batch was seen before, while the filter keeps the order of the
    // list. Entries with batches B, none, A, B give the items B, A.
    if (!entry.batch.empty() && batches.insert(entry.batch).second)
      FBatchFilter->addItem(FromStd(entry.batch));
  }
  // Connected only now, since adding the first item already changes the current index and would
  // call Fill too early. The explicit call below fills the table the first time.
  connect(FBatchFilter, &QComboBox::currentIndexChanged, this, [this] { Fill(); });
  connect(FRows->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { UpdateButtons(); });
  Fill();
  resize(900, 480);
}

QString TJournalDialog::NoteText() const {
  return FNote->text();
}

void TJournalDialog::Fill() {
  // The index decides, not the text, so the label of the first item is never compared with batch
  // names. An index of -1, no current item, also means all.
  const bool all = FBatchFilter->currentIndex() <= 0;
  const std::string batch = FBatchFilter->currentText().toStdString();
  FRows->clearContents();
  // Removing the rows also drops their selection, so a change of filter starts with nothing
  // chosen.
  FRows->setRowCount(0);
  for (std::size_t i = 0; i < FEntries.size(); ++i) {
    const kvl::TJournalEntry& entry = FEntries[i];
    if (!all && entry.batch != batch) continue;
    const int row = FRows->rowCount();
    FRows->insertRow(row);
    // The stored status of a change whose end was not recorded is put into words; other statuses
    // are shown as the journal has them.
    const QString status = entry.status == kvl::kPendingStatus ? QStringLiteral("исход неизвестен")
                                                               : FromStd(entry.status);
    const QStringList cells = {QString::number(entry.id), FromStd(entry.time),
                               FromStd(entry.program),    FromStd(entry.batch),
                               DeviceText(entry),         status,
                               ChangesText(entry)};
    for (int column = 0; column < JournalColumnCount; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      // The status cell's tooltip gives the reason when there is one; other cells repeat their
      // text there, which helps where a column cuts it off.
      item->setToolTip(column == ColStatus && !entry.reason.empty() ? FromStd(entry.reason)
                                                                    : cells[column]);
      // Where the entry is among those listed.
      item->setData(Qt::UserRole, static_cast<qulonglong>(i));
      FRows->setItem(row, column, item);
    }
  }
  FRows->resizeColumnsToContents();
  // The filter may have moved to or from a batch without any change of selection, so the buttons
  // are set here as well.
  UpdateButtons();
}

void TJournalDialog::UpdateButtons() {
  FUndo->setEnabled(FRows->selectionModel()->hasSelection());
  FUndoBatch->setEnabled(FBatchFilter->currentIndex() > 0);
}

void TJournalDialog::UndoSelected() {
  // Choices from an earlier attempt must not mix with this one.
  FChosen.clear();
  // Newest first, as listed.
  for (int row = 0; row < FRows->rowCount(); ++row) {
    if (!FRows->selectionModel()->isRowSelected(row, {})) continue;
    const auto at = FRows->item(row, ColId)->data(Qt::UserRole).toULongLong();
    FChosen.push_back(FEntries[at]);
  }
  // With nothing selected the dialog stays open.
  if (!FChosen.empty()) accept();
}

void TJournalDialog::UndoBatch() {
  if (FBatchFilter->currentIndex() <= 0) return;
  // The whole batch, also its changes past the listed ones.
  std::string error;
  const std::unique_ptr<kvl::TChangeJournal> journal =
      kvl::TChangeJournal::Open(FPath, kvl::TJournalAccess::Read, error);
  kvl::TJournalQuery query;
  query.batch = FBatchFilter->currentText().toStdString();
  // Read into a local list, so a failed query leaves FChosen as it was; the dialog then stays open
  // with the error in the note.
  std::vector<kvl::TJournalEntry> entries;
  if (!journal || !journal->Find(query, entries, error)) {
    FNote->setText(QStringLiteral("Журнал %1 не прочитан: %2").arg(FromStd(FPath), FromStd(error)));
    return;
  }
  FChosen = std::move(entries);
  // The batch was listed when the dialog opened, but this is a fresh read; if it finds nothing,
  // the dialog is not accepted with an empty choice.
  if (!FChosen.empty()) accept();
}

}  // namespace kvl
