#include "FleetTableModel.h"

#include <QBrush>
#include <QColor>

namespace kvl {

namespace {

QString FromStd(const std::string& text) {
  return QString::fromStdString(text);
}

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

// The field's value in the words of the table; the text as it is for the rest.
QString ValueText(std::string_view field, const std::string& value) {
  if (field == kvl::kFieldKind) {
    if (value == "ok") return QStringLiteral("ОК");
    if (value == "ck") return QStringLiteral("ЦК");
    return QStringLiteral("?");
  }
  if (field == kvl::kFieldNetwork) {
    if (value == "dhcp") return QStringLiteral("DHCP");
    if (value == "static") return QStringLiteral("статический");
  }
  if (field == kvl::kFieldSpokenIp) {
    if (value == "yes") return QStringLiteral("да");
    if (value == "no") return QStringLiteral("нет");
  }
  return FromStd(value);
}

std::string_view FieldOfColumn(int column, kvl::TKvlType kind) {
  switch (column) {
    case TFleetTableModel::ColKind:
      return kvl::kFieldKind;
    case TFleetTableModel::ColNetwork:
      return kvl::kFieldNetwork;
    case TFleetTableModel::ColIp:
      return kvl::kFieldIp;
    case TFleetTableModel::ColMask:
      return kvl::kFieldMask;
    case TFleetTableModel::ColGateway:
      return kvl::kFieldGateway;
    case TFleetTableModel::ColVolume:
      return kvl::kFieldVolume;
    // The CK's choice of connection is its kind of stream.
    case TFleetTableModel::ColStreamType:
      return kind == kvl::kvlCK ? kvl::kFieldConnection : kvl::kFieldStreamType;
    case TFleetTableModel::ColStreamAddress:
      return kvl::kFieldStreamAddress;
    case TFleetTableModel::ColBandwidth:
      return kvl::kFieldBandwidth;
    case TFleetTableModel::ColSpokenIp:
      return kvl::kFieldSpokenIp;
    default:
      return {};
  }
}

}  // namespace

QString UnitApplyStateText(TUnitApplyState state) {
  switch (state) {
    case TUnitApplyState::None:
      break;
    case TUnitApplyState::Queued:
      return QStringLiteral("в очереди");
    case TUnitApplyState::Writing:
      return QStringLiteral("запись");
    case TUnitApplyState::Verified:
      return QStringLiteral("проверено");
    case TUnitApplyState::Unverified:
      return QStringLiteral("не проверено");
    case TUnitApplyState::Mismatch:
      return QStringLiteral("расхождение");
    case TUnitApplyState::Error:
      return QStringLiteral("ошибка");
  }
  return {};
}

kvl::TKvlType TFleetRow::Kind() const {
  return kvl::KindFromFieldValue(record.Value(kvl::kFieldKind)).value_or(kvl::kvlUnknown);
}

int TFleetTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TFleetTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QString TFleetTableModel::CellText(const TFleetRow& row, int column) {
  if (column == ColAddress) return FromStd(row.device);
  if (column == ColState) {
    if (row.applyState != TUnitApplyState::None) return UnitApplyStateText(row.applyState);
    if (row.Found()) return StatusText(row.status);
    return StatusText(row.status) + QStringLiteral(": ") + FromStd(row.reason);
  }
  if (!row.Found()) return {};
  const std::string_view field = FieldOfColumn(column, row.Kind());
  if (field.empty() || !kvl::FieldBelongsToKind(field, row.Kind())) return {};
  return ValueText(field, row.record.Value(field));
}

QVariant TFleetTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TFleetRow& row = Row(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return CellText(row, index.column());
    case Qt::ToolTipRole:
      if (!row.applyNote.isEmpty()) return row.applyNote;
      if (!row.Found()) return FromStd(row.reason);
      return {};
    case Qt::ForegroundRole:
      if (!row.Found()) return QBrush(QColor(128, 128, 128));
      return {};
    case Qt::BackgroundRole:
      if (index.column() != ColState) return {};
      switch (row.applyState) {
        case TUnitApplyState::Verified:
          return QBrush(QColor(204, 255, 204));
        case TUnitApplyState::Mismatch:
        case TUnitApplyState::Unverified:
          return QBrush(QColor(255, 240, 170));
        case TUnitApplyState::Error:
          return QBrush(QColor(255, 204, 204));
        default:
          return {};
      }
    case FoundRole:
      return row.Found();
    case UnitRole:
      return row.Found() || row.status == kvl::TFleetReadStatus::AuthError ||
             row.applyState != TUnitApplyState::None;
    default:
      return {};
  }
}

QVariant TFleetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kTitles[ColumnCount] = {
      "Адрес",     "Тип",        "Сеть",         "IP-адрес", "Маска",          "Шлюз",
      "Громкость", "Тип потока", "Адрес потока", "Полоса",   "Произносить IP", "Состояние"};
  if (section < 0 || section >= ColumnCount) return {};
  return QString::fromUtf8(kTitles[section]);
}

void TFleetTableModel::Clear() {
  beginResetModel();
  FRows.clear();
  FIndex.clear();
  endResetModel();
}

void TFleetTableModel::AddRow(TFleetRow row) {
  const int index = rowCount();
  beginInsertRows({}, index, index);
  FIndex[row.device] = index;
  FRows.push_back(std::move(row));
  endInsertRows();
}

void TFleetTableModel::AddRows(std::vector<TFleetRow> rows) {
  if (rows.empty()) return;
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  for (TFleetRow& row : rows) {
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
  TFleetRow& target = FRows[static_cast<std::size_t>(row)];
  target.applyState = state;
  target.applyNote = note;
  RowChanged(row);
}

void TFleetTableModel::SetRecord(int row, const kvl::TSettingsRecord& record) {
  TFleetRow& target = FRows[static_cast<std::size_t>(row)];
  target.status = kvl::TFleetReadStatus::Found;
  target.reason.clear();
  target.record = record;
  RowChanged(row);
}

int TFleetTableModel::SetDevice(int row, const std::string& device) {
  const int other = RowOf(device);
  if (other == row) return row;
  if (other >= 0) {
    beginRemoveRows({}, other, other);
    FRows.erase(FRows.begin() + other);
    FIndex.clear();
    for (std::size_t i = 0; i < FRows.size(); ++i) FIndex[FRows[i].device] = static_cast<int>(i);
    endRemoveRows();
    if (other < row) --row;
  }
  TFleetRow& target = FRows[static_cast<std::size_t>(row)];
  FIndex.erase(target.device);
  target.device = device;
  FIndex[device] = row;
  RowChanged(row);
  return row;
}

void TFleetTableModel::RowChanged(int row) {
  emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

}  // namespace kvl
