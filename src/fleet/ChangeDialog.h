#pragma once

#include <QDialog>
#include <string>
#include <utility>
#include <vector>

#include "settings/SettingsRecord.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QWidget;

namespace kvl {

// A unit that the dialog's changes are meant for.
struct TChangeTarget {
  std::string device;
  kvl::TKvlType kind = kvl::kvlUnknown;
};

// A unit that a change cannot be made to, and why; nothing is sent to it.
struct TChangeRefusal {
  std::string device;
  QString reason;
};

// "Изменить выбранные…": one row per settings field, a check box to change it
// and an editor fitting it. Only checked fields are given; "Применить" stays
// disabled while a checked value is invalid or no unit could take them.
class TChangeDialog : public QDialog {
  Q_OBJECT

 public:
  // `start` fills the editors (the record of the first selected unit).
  TChangeDialog(std::vector<TChangeTarget> targets, const kvl::TSettingsRecord& start,
                QWidget* parent = nullptr);

  // The checked fields with their values, in table order.
  std::vector<kvl::TSettingsField> Given() const;
  // The units that lack a checked field.
  std::vector<TChangeRefusal> Refusals() const;
  bool CanApply() const;

  // The parts, for tests and screenshots.
  QCheckBox* FieldCheck(std::string_view field) const;
  QWidget* FieldEditor(std::string_view field) const;
  QWidget* ApplyButton() const;
  QString ProblemText() const;

 private:
  struct TFieldRow {
    std::string name;
    QCheckBox* check = nullptr;
    QWidget* editor = nullptr;
  };

  QWidget* CreateEditor(std::string_view field, const std::string& value);
  std::string EditorValue(const TFieldRow& row) const;
  bool EditorValid(const TFieldRow& row) const;
  void Update();

  std::vector<TChangeTarget> FTargets;
  std::vector<TFieldRow> FRows;
  QLabel* FProblems = nullptr;
  QDialogButtonBox* FButtons = nullptr;
};

// Why a unit of the kind cannot take the given fields ("у блока ЦК нет поля
// Громкость"); "" when it has them all.
QString MissingFieldsReason(const std::vector<kvl::TSettingsField>& given, kvl::TKvlType kind);

}  // namespace kvl
