#pragma once

#include <QDialog>

#include "fleet/FleetPlan.h"

class QTableWidget;
class QPushButton;

namespace kvl {

// "Применить план…": every row of a plan as it was checked, problems marked;
// "Применить" stays disabled while any row is refused, so nothing is sent.
class TPlanPreviewDialog : public QDialog {
  Q_OBJECT

 public:
  TPlanPreviewDialog(const kvl::TFleetPlan& plan, const QString& fileName,
                     QWidget* parent = nullptr);

  QTableWidget* Rows() const { return FRows; }
  QPushButton* ApplyButton() const { return FApply; }

 private:
  QTableWidget* FRows = nullptr;
  QPushButton* FApply = nullptr;
};

}  // namespace kvl
