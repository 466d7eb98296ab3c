/*
 * Holds the rows of the fleet window and answers the view's questions about text, colour, sorting
 * and visibility. The columns are derived from the field table, with the address in front and the
 * state behind, so the position of a field is computed and not fixed. Rows live in a vector, and a
 * map leads from an address to its index; the two must change together. Whatever replaces or edits
 * a row also signals the view, which otherwise would keep showing the old cells.
 */
#include "FleetTableModel.h"

#include <QBrush>
#include <QColor>
#include <algorithm>

#include "apply/ApplyText.h"
#include "settings/FieldTable.h"
#include "ui/QtText.h"

namespace kvl {

namespace {

// An error leaves the switch and takes the return at the end, which also covers a value outside
// the enum.
QString StatusText(kvl::TFleetReadStatus status) {
  switch (status) {
    case kvl::TFleetReadStatus::Found:
      return QStringLiteral("найден");
    case kvl::TFleetReadStatus::AuthError:
      return QStringLiteral("неверный пароль");
    case kvl::TFleetReadStatus::NotAUnit:
      return QStringLiteral("не КВЛ");
    case kvl::TFleetReadStatus::NoAnswer:
      return QStringLiteral("нет ответа");
    case kvl::TFleetReadStatus::Error:
      break;
  }
  return QStringLiteral("ошибка");
}

// The fields that have a column of their own, in table order.
const std::vector<const kvl::TFieldSpec*>& ColumnFields() {
  // Built on the first call and kept, since cells, headers and sorting ask for it constantly. The
  // entries point into the field table, so that table has to outlive them.
  static const std::vector<const kvl::TFieldSpec*> fields = [] {
    std::vector<const kvl::TFieldSpec*> owners;
    for (const kvl::TFieldSpec& field : kvl::FieldTable())
      if (field.sharesColumnOf.empty()) owners.push_back(&field);
    return owners;
  }();
  return fields;
}

// The field of a column of fields, or null for the address and state columns.
const kvl::TFieldSpec* ColumnField(int column) {
  const auto& fields = ColumnFields();
  // Column 1 is field 0. With ten fields, columns 1 to 10 are accepted, while the address (0) and
  // the state (11) give null.
  if (column < 1 || column > static_cast<int>(fields.size())) return nullptr;
  return fields[static_cast<std::size_t>(column - 1)];
}

// The field the column shows for a unit of the kind; empty when none.
std::string_view FieldOfColumn(int column, kvl::TKvlType kind) {
  const kvl::TFieldSpec* owner = ColumnField(column);
  if (owner == nullptr) return {};
  // The owner of the column is preferred. Only when the unit's kind lacks it are the fields that
  // share the column searched for one this kind has.
  if ((owner->kinds & kvl::KindBit(kind)) != 0) return owner->name;
  for (const kvl::TFieldSpec& field : kvl::FieldTable()) {
    if (field.sharesColumnOf == owner->name && (field.kinds & kvl::KindBit(kind)) != 0)
      return field.name;
  }
  return {};
}

bool AllDigits(std::string_view text) {
  // The empty text is refused explicitly, because all_of over nothing is true.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

QString UnitApplyStateText(TUnitApplyState state) {
  const auto status = [](kvl::TApplyStatus applied) {
    return FromStd(kvl::ApplyStatusText(applied, kvl::TLanguage::Russian));
  };
  switch (state) {
    case TUnitApplyState::None:
      break;
    case TUnitApplyState::Queued:
      return QStringLiteral("в очереди");
    case TUnitApplyState::Writing:
      return QStringLiteral("запись");
    case TUnitApplyState::Verified:
      return status(kvl::TApplyStatus::Verified);
    case TUnitApplyState::Unverified:
      return status(kvl::TApplyStatus::Unverified);
    case TUnitApplyState::Mismatch:
      return status(kvl::TApplyStatus::Mismatch);
    case TUnitApplyState::Unchanged:
      return status(kvl::TApplyStatus::Unchanged);
    case TUnitApplyState::Skipped:
      return FromStd(kvl::SkippedText(kvl::TLanguage::Russian));
    case TUnitApplyState::PasswordChanged:
      return QStringLiteral("пароль изменён");
    case TUnitApplyState::Error:
      return status(kvl::TApplyStatus::Failed);
  }
  return {};
}

kvl::TKvlType TFleetRow::Kind() const {
  // A record without a readable kind gives kvlUnknown, so callers get a value even for a row that
  // was not read.
  return kvl::KindFromFieldValue(record.Value(kvl::kFieldKind)).value_or(kvl::kvlUnknown);
}

int TFleetTableModel::rowCount(const QModelIndex& parent) const {
  // A valid parent has no children, as Qt expects of a flat table.
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TFleetTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnTotal();
}

QString TFleetTableModel::CellText(const TFleetRow& row, int column) {
  if (column == ColAddress) return FromStd(row.device);
  if (column == StateColumn()) {
    // A running or finished apply hides the read status in this cell until the state is cleared
    // back to None.
    if (row.applyState != TUnitApplyState::None) return UnitApplyStateText(row.applyState);
    // The state alone where the reason says no more (it stays in the
    // tooltip); an error or another device names what it was.
    if (row.Found() || row.status == kvl::TFleetReadStatus::NoAnswer ||
        row.status == kvl::TFleetReadStatus::AuthError) {
      return StatusText(row.status);
    }
    // Here the reason is part of the cell: an error with the reason "timeout" reads "ошибка:
    // timeout".
    return StatusText(row.status) + QStringLiteral(": ") + FromStd(row.reason);
  }
  // A row that was not read leaves its field cells empty, which the sort filter then places after
  // the filled ones.
  if (!row.Found()) return {};
  const std::string_view field = FieldOfColumn(column, row.Kind());
  if (field.empty()) return {};
  return FromStd(kvl::FieldValueLabel(field, row.record.Value(field)));
}

int TFleetTableModel::ColumnTotal() {
  // The two extra columns are the address and the state: ten fields make twelve columns.
  return static_cast<int>(ColumnFields().size()) + 2;
}

int TFleetTableModel::StateColumn() {
  return ColumnTotal() - 1;
}

int TFleetTableModel::ColumnOf(std::string_view field) {
  const kvl::TFieldSpec* spec = kvl::FindField(field);
  if (spec == nullptr) return -1;
  // A field that shares a column is looked up by its owner's name, since only owners stand in the
  // column list.
  const std::string_view owner = spec->sharesColumnOf.empty() ? spec->name : spec->sharesColumnOf;
  const auto& fields = ColumnFields();
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i]->name == owner) return static_cast<int>(i) + 1;
  return -1;
}

TFleetTableModel::TSort TFleetTableModel::SortOf(int column) {
  if (column == ColAddress) return TSort::Address;
  const kvl::TFieldSpec* field = ColumnField(column);
  if (field == nullptr) return TSort::Text;
  switch (field->check) {
    case kvl::TFieldCheck::Address:
    case kvl::TFieldCheck::Mask:
      return TSort::Address;
    case kvl::TFieldCheck::Volume:
      return TSort::Number;
    case kvl::TFieldCheck::Choice:
      break;
  }
  // A choice column sorts by number only if all its values are plain digits; a single value such
  // as "auto" makes the whole column sort as text.
  const bool numbers = std::all_of(field->choices.begin(), field->choices.end(),
                                   [](const kvl::TFieldChoice& c) { return AllDigits(c.value); });
  return numbers ? TSort::Number : TSort::Text;
}

// Length is counted in characters, not pixels, so the result is a good candidate for the widest
// text and the caller measures it with its font.
QString TFleetTableModel::WidestText(int column) {
  if (column == ColAddress) return QStringLiteral("255.255.255.255");
  QString widest;
  if (column == StateColumn()) {
    // The states a row shows alone; a reason after one may run on.
    for (const QString& text :
         {StatusText(kvl::TFleetReadStatus::AuthError), StatusText(kvl::TFleetReadStatus::NoAnswer),
          UnitApplyStateText(TUnitApplyState::Mismatch),
          UnitApplyStateText(TUnitApplyState::Unverified),
          UnitApplyStateText(TUnitApplyState::Unchanged)}) {
      if (text.size() > widest.size()) widest = text;
    }
    return widest;
  }
  for (const kvl::TFieldSpec& field : kvl::FieldTable()) {
    // Several fields can share one column, so the search goes on after the first match and keeps
    // the longest text among them.
    if (ColumnOf(field.name) != column) continue;
    const QString text = FromStd(kvl::WidestFieldText(field));
    if (text.size() > widest.size()) widest = text;
  }
  return widest;
}

QVariant TFleetTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TFleetRow& row = Row(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return CellText(row, index.column());
    case ValueRole: {
      const std::string_view field = FieldOfColumn(index.column(), row.Kind());
      // An empty string stands for a missing value, so that the sort filter can recognise it with
      // isEmpty.
      if (!row.Found() || field.empty()) return QString();
      return FromStd(row.record.Value(field));
    }
    case Qt::ToolTipRole:
      // The note of an apply is newer than the reading, so it takes the place of the reason; a
      // found row without a note has no tooltip.
      if (!row.applyNote.isEmpty()) return row.applyNote;
      if (!row.Found()) return FromStd(row.reason);
      return {};
    case Qt::ForegroundRole:
      if (!row.Found()) return QBrush(QColor(128, 128, 128));
      return {};
    case Qt::BackgroundRole:
      if (index.column() != StateColumn()) return {};
      switch (row.applyState) {
        case TUnitApplyState::Verified:
        case TUnitApplyState::Unchanged:
        case TUnitApplyState::PasswordChanged:
          return QBrush(QColor(204, 255, 204));
        case TUnitApplyState::Mismatch:
        case TUnitApplyState::Unverified:
          return QBrush(QColor(255, 240, 170));
        case TUnitApplyState::Error:
          return QBrush(QColor(255, 204, 204));
        // Queued, writing, skipped and untouched rows keep the normal background.
        default:
          return {};
      }
    case FoundRole:
      return row.Found();
    case UnitRole:
      // The apply state counts as well, so a plan's or a journal's unit that no search found stays
      // visible while its result is shown.
      return row.Found() || row.status == kvl::TFleetReadStatus::AuthError ||
             row.applyState != TUnitApplyState::None;
    default:
      return {};
  }
}

QVariant TFleetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section == ColAddress) return QStringLiteral("Адрес");
  if (section == StateColumn()) return QStringLiteral("Состояние");
  const kvl::TFieldSpec* field = ColumnField(section);
  if (field == nullptr) return {};
  return QString::fromUtf8(field->columnCaption.data(),
                           static_cast<qsizetype>(field->columnCaption.size()));
}

void TFleetTableModel::Clear() {
  // The map is emptied with the rows inside the reset, so that no address leads to a row that is
  // gone.
  beginResetModel();
  FRows.clear();
  FIndex.clear();
  endResetModel();
}

// Appends without looking for the address. The caller has to check RowOf first, as a second row
// for one address would take over its map entry and leave the earlier row unreachable by address.
void TFleetTableModel::AddRow(TFleetRow row) {
  const int index = rowCount();
  beginInsertRows({}, index, index);
  // The address must be read before the next line moves the row away.
  FIndex[row.device] = index;
  FRows.push_back(std::move(row));
  endInsertRows();
}

// Works in two passes: known addresses are replaced in place and signalled one by one, new ones
// are collected and inserted together. A replacement takes over the whole row, apply state and
// note included, so a caller that wants to show a state has to set it afterwards.
void TFleetTableModel::AddRows(std::vector<TFleetRow> rows) {
  std::vector<TFleetRow> added;
  for (TFleetRow& row : rows) {
    const int existing = RowOf(row.device);
    if (existing < 0) {
      added.push_back(std::move(row));
      continue;
    }
    // Read again: the row keeps its place and takes what the unit says now.
    FRows[static_cast<std::size_t>(existing)] = std::move(row);
    RowChanged(existing);
  }
  // beginInsertRows needs a range of at least one row, so a batch of replacements alone ends here.
  if (added.empty()) return;
  const int first = rowCount();
  // The last index is inclusive: three rows added to a table of five are announced as 5 to 7.
  beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
  for (TFleetRow& row : added) {
    // The current size is the index the row is about to get; the map is filled first because the
    // move empties the row's address.
    FIndex[row.device] = static_cast<int>(FRows.size());
    FRows.push_back(std::move(row));
  }
  endInsertRows();
}

int TFleetTableModel::RowOf(const std::string& device) const {
  const auto found = FIndex.find(device);
  return found == FIndex.end() ? -1 : found->second;
}

void TFleetTableModel::SetApplyState(int row, TUnitApplyState state, const QString& note) {
  // The index is not checked here or in the other setters; callers pass one they got from RowOf or
  // from a loop over the rows.
  TFleetRow& target = FRows[static_cast<std::size_t>(row)];
  target.applyState = state;
  target.applyNote = note;
  RowChanged(row);
}

void TFleetTableModel::SetRecord(int row, const kvl::TSettingsRecord& record) {
  TFleetRow& target = FRows[static_cast<std::size_t>(row)];
  // Status, reason and record change together, so that a row which failed before no longer shows
  // its old error beside the new values. The apply state is left alone.
  target.status = kvl::TFleetReadStatus::Found;
  target.reason.clear();
  target.record = record;
  RowChanged(row);
}

// Gives a row a new address while keeping the map unambiguous. Any other row at that address is
// removed first, which can shift this one, so callers must go on with the returned index.
int TFleetTableModel::SetDevice(int row, const std::string& device) {
  const int other = RowOf(device);
  if (other == row) return row;
  if (other >= 0) {
    beginRemoveRows({}, other, other);
    FRows.erase(FRows.begin() + other);
    // Removing a row moves all later ones up by one, so the whole map is rebuilt.
    FIndex.clear();
    for (std::size_t i = 0; i < FRows.size(); ++i) FIndex[FRows[i].device] = static_cast<int>(i);
    endRemoveRows();
    // If row 5 takes the address of row 2, it is row 4 after the removal; a removed row further
    // down changes nothing.
    if (other < row) --row;
  }
  // The reference is taken only now, because erasing from the vector shifts its elements.
  TFleetRow& target = FRows[static_cast<std::size_t>(row)];
  // The old address leaves the map before it is overwritten, or it would go on leading to this
  // row.
  FIndex.erase(target.device);
  target.device = device;
  FIndex[device] = row;
  RowChanged(row);
  return row;
}

void TFleetTableModel::RowChanged(int row) {
  // The whole row is announced, since a new record or state can change the text, the colour and
  // the visibility in any column.
  emit dataChanged(index(row, 0), index(row, StateColumn()));
}

}  // namespace kvl
