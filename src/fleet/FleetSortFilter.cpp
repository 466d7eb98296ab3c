#include "FleetSortFilter.h"

#include "FleetTableModel.h"
#include "fleet/Targets.h"

namespace kvl {

TFleetSortFilter::TFleetSortFilter(QObject* parent) : QSortFilterProxyModel(parent) {
  setFilterCaseSensitivity(Qt::CaseInsensitive);
  setFilterKeyColumn(-1);
  setSortCaseSensitivity(Qt::CaseInsensitive);
}

void TFleetSortFilter::SetShowUnanswered(bool show) {
  if (show == FShowUnanswered) return;
  FShowUnanswered = show;
  invalidateFilter();
}

void TFleetSortFilter::SetFilterText(const QString& text) {
  setFilterFixedString(text.trimmed());
}

bool TFleetSortFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  if (CellLess(left, right)) return true;
  if (left.column() == TFleetTableModel::ColAddress || CellLess(right, left)) return false;
  // Equal cells in the order of their addresses.
  return CellLess(left.siblingAtColumn(TFleetTableModel::ColAddress),
                  right.siblingAtColumn(TFleetTableModel::ColAddress));
}

bool TFleetSortFilter::CellLess(const QModelIndex& left, const QModelIndex& right) const {
  const QString a = left.data().toString();
  const QString b = right.data().toString();
  switch (TFleetTableModel::SortOf(left.column())) {
    case TFleetTableModel::TSort::Address:
      return kvl::AddressLess(a.toStdString(), b.toStdString());
    case TFleetTableModel::TSort::Number: {
      // By the value, not its label; empty cells (units of the other kind)
      // after every number.
      const QString x = left.data(TFleetTableModel::ValueRole).toString();
      const QString y = right.data(TFleetTableModel::ValueRole).toString();
      if (x.isEmpty() || y.isEmpty()) return !x.isEmpty() && y.isEmpty();
      return x.toInt() < y.toInt();
    }
    case TFleetTableModel::TSort::Text:
      break;
  }
  return QSortFilterProxyModel::lessThan(left, right);
}

bool TFleetSortFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const QModelIndex first = sourceModel()->index(sourceRow, 0, sourceParent);
  if (!FShowUnanswered && !first.data(TFleetTableModel::UnitRole).toBool()) return false;
  return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}

}  // namespace kvl
