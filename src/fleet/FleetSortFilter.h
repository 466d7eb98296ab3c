#pragma once

#include <QSortFilterProxyModel>
#include <optional>

#include "reading/DeviceReader.h"

namespace kvl {

// The view's order and filter over TFleetTableModel: addresses in numeric
// order, numbers as numbers, and the rows of addresses where no unit answered
// (see TFleetTableModel::UnitRole) only on request. Equal cells keep the order of their addresses.
class TFleetSortFilter : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit TFleetSortFilter(QObject* parent = nullptr);

  void SetShowUnanswered(bool show);
  bool ShowUnanswered() const { return FShowUnanswered; }
  // Keeps the rows with the text in any cell, case aside; "" keeps all.
  void SetFilterText(const QString& text);
  // Keeps only the units of that kind that answered; nullopt keeps all.
  void SetKind(std::optional<TKvlType> kind);

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  // The order of the cells alone.
  bool CellLess(const QModelIndex& left, const QModelIndex& right) const;

  bool FShowUnanswered = false;
  std::optional<TKvlType> FKind;
};

}  // namespace kvl
