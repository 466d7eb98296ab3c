#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "journal/ChangeJournal.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kvl {

// "Журнал изменений…": the journal's changes, newest first, filterable by
// batch. "Отменить" accepts the dialog with the selected changes,
// "Отменить пакет" with every change of the batch chosen in the filter; the
// window then undoes them. The journal is only read here.
class TJournalDialog : public QDialog {
  Q_OBJECT

 public:
  // The newest changes listed at most; a whole batch is read for its undo.
  static constexpr std::size_t kListedChanges = 2000;

  TJournalDialog(std::string journalPath, QWidget* parent = nullptr);

  // The changes to undo once accepted.
  const std::vector<kvl::TJournalEntry>& Chosen() const { return FChosen; }

  // Columns: id, time, program, batch, device, status, changes.
  QTableWidget* Rows() const { return FRows; }
  // "все пакеты" first, then each batch of the listed changes.
  QComboBox* BatchFilter() const { return FBatchFilter; }
  QPushButton* UndoButton() const { return FUndo; }
  QPushButton* UndoBatchButton() const { return FUndoBatch; }
  // Why the journal could not be read, or how many changes are shown.
  QString NoteText() const;

 private:
  void Fill();
  void UpdateButtons();
  void UndoSelected();
  void UndoBatch();

  const std::string FPath;
  std::vector<kvl::TJournalEntry> FEntries;  // as listed, newest first
  std::vector<kvl::TJournalEntry> FChosen;
  QLabel* FNote = nullptr;
  QComboBox* FBatchFilter = nullptr;
  QTableWidget* FRows = nullptr;
  QPushButton* FUndo = nullptr;
  QPushButton* FUndoBatch = nullptr;
};

}  // namespace kvl
