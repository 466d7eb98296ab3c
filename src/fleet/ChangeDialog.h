#pragma once

#include <QDialog>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "change/UnitFields.h"
#include "fleet/Renumbering.h"
#include "settings/SettingsRecord.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QListWidget;
class QWidget;

namespace kvl {

// A unit that the dialog's changes are meant for.
struct TChangeTarget {
  std::string device;
  kvl::TKvlType kind = kvl::kvlUnknown;
  // The record last read from it, when at hand: what will change is shown
  // from it before anything is sent.
  std::optional<kvl::TSettingsRecord> record = std::nullopt;
};

// A unit that a change cannot be made to, and why; nothing is sent to it.
struct TChangeRefusal {
  std::string device;
  QString reason;
};

// What is written to one unit.
// "Изменить выбранные…": one row per settings field, a check box to change it
// and an editor fitting it. Only checked fields are given; "Применить" stays
// disabled while a checked value is invalid or no unit could take them. The
// address field gives the first unit the typed address and each further unit
// the next one, in the order of the targets (no address goes to two units);
// the dialog lists which unit gets which before anything is sent and refuses a
// range past the network or onto an address another unit holds. Units that
// cannot take the change are counted per reason, each listed below them.
class TChangeDialog : public QDialog {
  Q_OBJECT

 public:
  // `start` fills the editors (the record of the first selected unit);
  // `held` maps the addresses that units of the table hold to those units.
  TChangeDialog(std::vector<TChangeTarget> targets, const kvl::TSettingsRecord& start,
                std::map<std::string, std::string> held = {}, QWidget* parent = nullptr);

  // The checked fields with their values, in table order; the address is the
  // first unit's.
  std::vector<kvl::TSettingsField> Given() const;
  // What each unit that can take the change gets, in the targets' order.
  std::vector<kvl::TUnitFields> Changes() const;
  // The units that lack a checked field.
  std::vector<TChangeRefusal> Refusals() const;
  bool CanApply() const;

  // The parts, for tests and screenshots.
  QCheckBox* FieldCheck(std::string_view field) const;
  QWidget* FieldEditor(std::string_view field) const;
  QWidget* ApplyButton() const;
  QString ProblemText() const;
  // The per-unit lines: new addresses and the units left unchanged.
  QStringList UnitLines() const;
  // How many units each field change touches: "volume: 12 устр.", ...
  QString ChangeCountText() const;
  // What will change in each unit that takes the change, one line each.
  QStringList ChangeLines() const;

 private:
  struct TFieldRow {
    std::string name;
    QCheckBox* check = nullptr;
    QWidget* editor = nullptr;
  };

  QWidget* CreateEditor(std::string_view field, const std::string& value);
  std::string EditorValue(const TFieldRow& row) const;
  bool EditorValid(const TFieldRow& row) const;
  const TFieldRow& RowOf(std::string_view field) const;
  // The targets that can take the checked fields.
  std::vector<std::string> Accepted() const;
  // The addresses of a checked, valid address field; none otherwise.
  std::optional<kvl::TRenumbering> Renumbering() const;
  void Update();
  // The counts of changed fields and the line of each unit.
  void UpdateChanges();

  std::vector<TChangeTarget> FTargets;
  std::map<std::string, std::string> FHeld;
  std::vector<TFieldRow> FRows;
  QLabel* FProblems = nullptr;
  QLabel* FUnitListHeading = nullptr;
  QListWidget* FUnitList = nullptr;
  QLabel* FChangeCounts = nullptr;
  QListWidget* FChangeList = nullptr;
  QDialogButtonBox* FButtons = nullptr;
};

// Why a unit of the kind cannot take the given fields ("у блока ЦК нет поля
// Громкость"); "" when it has them all.
QString MissingFieldsReason(const std::vector<kvl::TSettingsField>& given, kvl::TKvlType kind);

}  // namespace kvl
