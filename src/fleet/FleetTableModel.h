#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fleet/FleetReader.h"
#include "settings/SettingsRecord.h"

namespace kvl {

// Where a unit stands in an apply started from the window.
enum class TUnitApplyState {
  None,
  Queued,
  Writing,
  Verified,
  Unverified,
  Mismatch,
  Unchanged,        // the unit already held the values: nothing was posted
  Skipped,          // left out on purpose: the change names a field its kind lacks
  PasswordChanged,  // the new password was posted and the unit read back with it
  Error
};

// "в очереди", "запись", "проверено", ...; "" for None.
QString UnitApplyStateText(TUnitApplyState state);

// One address of a search: the unit's record when it answered, else why not.
struct TFleetRow {
  std::string device;
  kvl::TFleetReadStatus status = kvl::TFleetReadStatus::Error;
  std::string reason;
  kvl::TSettingsRecord record;
  TUnitApplyState applyState = TUnitApplyState::None;
  QString applyNote;  // the reason of the apply's end, mismatching fields included

  bool Found() const { return status == kvl::TFleetReadStatus::Found; }
  kvl::TKvlType Kind() const;
};

// The table of the fleet window: one row per address, in the order added
// (the view sorts through TFleetSortFilter).
class TFleetTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The address first, then a column per field of the field table (a field
  // that shares another's column shows there), then the state.
  static constexpr int ColAddress = 0;
  static int ColumnTotal();
  static int StateColumn();
  // The column that shows the field, or -1.
  static int ColumnOf(std::string_view field);
  // How a column sorts: addresses in numeric order, numbers as numbers.
  enum class TSort { Text, Address, Number };
  static TSort SortOf(int column);
  // The longest text the column shows, for its width.
  static QString WidestText(int column);

  // True for a row of a unit that answered.
  static constexpr int FoundRole = Qt::UserRole + 1;
  // The field's value as the record holds it ("192", not "192 кбит/с").
  static constexpr int ValueRole = Qt::UserRole + 2;
  // True for a row shown without the unanswered addresses: a unit read, a
  // unit that refused the password, or an address a change was sent to.
  static constexpr int UnitRole = Qt::UserRole + 3;

  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  void Clear();
  void AddRow(TFleetRow row);
  // Many rows in one insertion, so that the view sorts them once; a row of
  // an address the table holds replaces that row in its place.
  void AddRows(std::vector<TFleetRow> rows);
  const std::vector<TFleetRow>& Rows() const { return FRows; }
  const TFleetRow& Row(int row) const { return FRows[static_cast<std::size_t>(row)]; }
  // The row of the address, or -1.
  int RowOf(const std::string& device) const;
  void SetApplyState(int row, TUnitApplyState state, const QString& note = {});
  // The unit of the row as read now: found, with this record.
  void SetRecord(int row, const kvl::TSettingsRecord& record);
  // The unit of the row answers at `device` now (it was renumbered); a row of
  // that address, which did not answer there before, is dropped. Returns the
  // row's index afterwards.
  int SetDevice(int row, const std::string& device);

  // The text of a cell as the table shows it.
  static QString CellText(const TFleetRow& row, int column);

 private:
  void RowChanged(int row);

  std::vector<TFleetRow> FRows;
  std::unordered_map<std::string, int> FIndex;
};

}  // namespace kvl
