#pragma once

#include <QDialog>
#include <map>
#include <string>

#include "fleet/FleetPlan.h"
#include "settings/SettingsRecord.h"

class QLabel;
class QTableWidget;
class QPushButton;

namespace kvl {

// "Применить план…": every row of a plan as it was checked, problems marked;
// "Применить" stays disabled while any row is refused, so nothing is sent.
// Before anything is sent it shows what each row will change in its unit and
// how many units each field change touches, from the records last read.
class TPlanPreviewDialog : public QDialog {
  Q_OBJECT

 public:
  // `read` maps the units the table has read to the records last read.
  TPlanPreviewDialog(const kvl::TFleetPlan& plan, const QString& fileName,
                     const std::map<std::string, kvl::TSettingsRecord>& read = {},
                     QWidget* parent = nullptr);

  QTableWidget* Rows() const { return FRows; }
  // Columns: row, address, fields, what will change, check.
  // "Изменится: volume: 12 устр., ..., не прочитано: 1 устр."
  QString ChangeCountText() const;
  QPushButton* ApplyButton() const { return FApply; }

 private:
  QLabel* FChangeCounts = nullptr;
  QTableWidget* FRows = nullptr;
  QPushButton* FApply = nullptr;
};

}  // namespace kvl
