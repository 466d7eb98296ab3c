/*
 * Sits between the fleet table and its view and decides which rows show and in what order. Sorting
 * asks the model how a column compares, then breaks ties by address. A row must pass three tests
 * to show: the unanswered switch, the unit kind and the text filter of the base class. Each setter
 * makes the rows be filtered again.
 */
#include "FleetSortFilter.h"

#include "FleetTableModel.h"
#include "address/Targets.h"

namespace kvl {

TFleetSortFilter::TFleetSortFilter(QObject* parent) : QSortFilterProxyModel(parent) {
  setFilterCaseSensitivity(Qt::CaseInsensitive);
  // Key column -1 makes the base class look for the filter text in all columns instead of one.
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
  // Equal addresses end the comparison here, because the tie-break below would compare the same
  // column again.
  if (left.column() == TFleetTableModel::ColAddress || CellLess(right, left)) return false;
  // Equal cells in the order of their addresses.
  return CellLess(left.siblingAtColumn(TFleetTableModel::ColAddress),
                  right.siblingAtColumn(TFleetTableModel::ColAddress));
}

bool TFleetSortFilter::CellLess(const QModelIndex& left, const QModelIndex& right) const {
  const TFleetTableModel::TSort sort = TFleetTableModel::SortOf(left.column());
  if (sort == TFleetTableModel::TSort::Address) {
    return kvl::AddressLess(left.data().toString().toStdString(),
                            right.data().toString().toStdString());
  }
  // Empty cells (units of the other kind) after every value, in either
  // order: the view reverses this comparison for a descending sort.
  // Numbers by their value, not their label.
  const bool number = sort == TFleetTableModel::TSort::Number;
  const int role = number ? TFleetTableModel::ValueRole : Qt::DisplayRole;
  const QString x = left.data(role).toString();
  const QString y = right.data(role).toString();
  if (x.isEmpty() || y.isEmpty()) {
    // With "5" and "", ascending puts "5" first directly. Descending asks the question reversed,
    // so the empty cell must count as less for "5" to stay ahead.
    const bool valueFirst = !x.isEmpty() && y.isEmpty();
    const bool emptyFirst = x.isEmpty() && !y.isEmpty();
    return sortOrder() == Qt::AscendingOrder ? valueFirst : emptyFirst;
  }
  // As numbers 9 comes before 10; as text "10" would come first.
  if (number) return x.toInt() < y.toInt();
  return QSortFilterProxyModel::lessThan(left, right);
}

void TFleetSortFilter::SetKind(std::optional<TKvlType> kind) {
  FKind = kind;
  invalidateFilter();
}

bool TFleetSortFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const QModelIndex first = sourceModel()->index(sourceRow, 0, sourceParent);
  if (!FShowUnanswered && !first.data(TFleetTableModel::UnitRole).toBool()) return false;
  if (FKind) {
    // The cast is unchecked: the source model must be a TFleetTableModel.
    const auto& model = static_cast<const TFleetTableModel&>(*sourceModel());
    const TFleetRow& row = model.Row(sourceRow);
    if (!row.Found() || row.Kind() != *FKind) return false;
  }
  return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}

}  // namespace kvl
