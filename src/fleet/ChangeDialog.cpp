/*
 * Shows one check box and editor per settings field and works out, at each edit, what every
 * selected unit would get. All signals of the rows lead to Update, which reads the widgets anew
 * through Given, Accepted, Renumbering and Refusals, shows the result, and finally lets CanApply
 * set the button. No derived value is stored, so the caller's Changes and the lists on screen come
 * from the same computation. The order of FTargets carries through Accepted to the new addresses,
 * which are matched to units by index.
 */
#include "ChangeDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <map>

#include "ChangePreviewText.h"
#include "address/Ipv4Address.h"
#include "settings/ChangePreview.h"
#include "settings/FieldTable.h"
#include "settings/RecordCheck.h"
#include "ui/EditColors.h"

namespace kvl {

namespace {

// The lines the unit list and the change list show before they scroll.
constexpr int kListLines = 4;

// A list that only shows lines; short, so that the dialog with both of its
// lists fits a 600-pixel screen.
QListWidget* NewLineList(const QString& name, QWidget* parent) {
  auto* list = new QListWidget(parent);
  list->setObjectName(name);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setFocusPolicy(Qt::NoFocus);
  // The height is a limit in pixels: with a font 16 pixels high, 4 * 16 + 8 = 72.
  list->setMaximumHeight(list->fontMetrics().height() * kListLines + 8);
  return list;
}

QStringList LinesOf(const QListWidget& list) {
  QStringList lines;
  for (int i = 0; i < list.count(); ++i) lines << list.item(i)->text();
  return lines;
}

QString FromView(std::string_view text) {
  // The length is passed along because a string_view need not end in a zero byte.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString FieldCaptionText(std::string_view field) {
  return QString::fromStdString(kvl::FieldCaption(field));
}

// These are the fields that Update colours and explains; a name not in the field table is none of
// them.
bool IsAddressField(std::string_view field) {
  const kvl::TFieldSpec* spec = kvl::FindField(field);
  return spec != nullptr &&
         (spec->check == kvl::TFieldCheck::Address || spec->check == kvl::TFieldCheck::Mask);
}

QString KindCaption(kvl::TKvlType kind) {
  return kind == kvl::kvlOK   ? QStringLiteral("ОК")
         : kind == kvl::kvlCK ? QStringLiteral("ЦК")
                              : QStringLiteral("неизвестного типа");
}

}  // namespace

TChangeDialog::TChangeDialog(std::vector<TChangeTarget> targets, const kvl::TSettingsRecord& start,
                             std::map<std::string, std::string> held, QWidget* parent)
    : QDialog(parent), FTargets(std::move(targets)), FHeld(std::move(held)) {
  setWindowTitle(QStringLiteral("Изменить выбранные"));
  auto* layout = new QVBoxLayout(this);
  // The count comes from FTargets, since the parameter was moved from in the initializer list.
  auto* heading =
      new QLabel(QStringLiteral("Блоков выбрано: %1. Будут записаны только отмеченные поля.")
                     .arg(FTargets.size()),
                 this);
  layout->addWidget(heading);

  auto* grid = new QGridLayout;
  int line = 0;
  for (std::string_view name : kvl::SettingsFieldNames()) {
    // The kind gets no row, so it can never be among the fields given.
    if (name == kvl::kFieldKind) continue;
    TFieldRow row;
    row.name = std::string(name);
    row.check = new QCheckBox(FieldCaptionText(name), this);
    row.check->setObjectName(QStringLiteral("Check_") + QString::fromStdString(row.name));
    row.editor = CreateEditor(name, start.Value(name));
    row.editor->setObjectName(QStringLiteral("Edit_") + QString::fromStdString(row.name));
    // An editor opens only once its box is ticked; Update keeps the two in step from then on.
    row.editor->setEnabled(false);
    grid->addWidget(row.check, line, 0);
    grid->addWidget(row.editor, line, 1);
    // Only the dialog is captured: row is a local of this loop pass, and FRows keeps a copy of it.
    connect(row.check, &QCheckBox::toggled, this, [this] { Update(); });
    FRows.push_back(row);
    ++line;
  }
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);

  FProblems = new QLabel(this);
  FProblems->setObjectName(QStringLiteral("Problems"));
  FProblems->setWordWrap(true);
  FProblems->setStyleSheet(QStringLiteral("color: #a00000"));
  layout->addWidget(FProblems);

  // However many units: the list scrolls, the dialog keeps its size.
  FUnitListHeading = new QLabel(this);
  layout->addWidget(FUnitListHeading);
  FUnitList = NewLineList(QStringLiteral("UnitList"), this);
  layout->addWidget(FUnitList);

  // What the change does to each unit, from the records last read.
  FChangeCounts = new QLabel(this);
  FChangeCounts->setObjectName(QStringLiteral("ChangeCounts"));
  FChangeCounts->setWordWrap(true);
  layout->addWidget(FChangeCounts);
  FChangeList = NewLineList(QStringLiteral("ChangeList"), this);
  layout->addWidget(FChangeList);

  FButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  FButtons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Применить"));
  FButtons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  connect(FButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(FButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(FButtons);
  setMinimumWidth(420);
  // Has to come last, as Update writes to the labels, both lists and the buttons made above.
  Update();
}

// Makes one of three widget types by the field's check, and EditorValue relies on there being no
// fourth. The field must be in the field table, as its spec is used without a test. In each branch
// the start value is set before the signal is connected; otherwise Update would run while the
// constructor has not yet made the labels.
QWidget* TChangeDialog::CreateEditor(std::string_view field, const std::string& value) {
  const kvl::TFieldSpec* spec = kvl::FindField(field);
  if (spec->check == kvl::TFieldCheck::Choice) {
    auto* combo = new QComboBox(this);
    for (const kvl::TFieldChoice& choice : spec->choices)
      combo->addItem(FromView(choice.label), FromView(choice.value));
    // findData gives -1 for a value that is not among the choices, and the first choice is then
    // shown instead.
    const int index = combo->findData(QString::fromStdString(value));
    combo->setCurrentIndex(index < 0 ? 0 : index);
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { Update(); });
    return combo;
  }
  if (spec->check == kvl::TFieldCheck::Volume) {
    auto* spin = new QSpinBox(this);
    spin->setRange(0, 100);
    // An empty value starts at 50. Text that is no number turns into 0, and the range set above
    // bounds the rest, so "250" shows as 100.
    spin->setValue(value.empty() ? 50 : QString::fromStdString(value).toInt());
    connect(spin, &QSpinBox::valueChanged, this, [this] { Update(); });
    return spin;
  }
  auto* edit = new QLineEdit(QString::fromStdString(value), this);
  connect(edit, &QLineEdit::textChanged, this, [this] { Update(); });
  return edit;
}

// A choice yields the stored value and not the label shown. Typed text loses the blanks around it,
// so an address pasted with a space is still accepted.
std::string TChangeDialog::EditorValue(const TFieldRow& row) const {
  if (auto* combo = qobject_cast<QComboBox*>(row.editor))
    return combo->currentData().toString().toStdString();
  if (auto* spin = qobject_cast<QSpinBox*>(row.editor)) return std::to_string(spin->value());
  return qobject_cast<QLineEdit*>(row.editor)->text().trimmed().toStdString();
}

// CheckFieldValue returns an empty text for a value it accepts; the tests after it are stricter
// ones for single fields.
bool TChangeDialog::EditorValid(const TFieldRow& row) const {
  const std::string value = EditorValue(row);
  if (!kvl::CheckFieldValue(row.name, value).empty()) return false;
  // The unit's own address and mask cannot be blank; the gateway may be.
  if (row.name == kvl::kFieldIp) return kvl::IsHostIpAddress(value);
  if (row.name == kvl::kFieldMask) return kvl::IsNetMask(value);
  if (row.name == kvl::kFieldStreamAddress) return kvl::IsIpAddress(value);
  return true;
}

// Values are given as they stand, valid or not; it is CanApply that holds back invalid ones.
std::vector<kvl::TSettingsField> TChangeDialog::Given() const {
  std::vector<kvl::TSettingsField> given;
  for (const TFieldRow& row : FRows) {
    if (row.check->isChecked()) given.push_back({row.name, EditorValue(row)});
  }
  return given;
}

// With no fields given nothing can be missing, so every unit is accepted while no box is ticked.
QString MissingFieldsReason(const std::vector<kvl::TSettingsField>& given, kvl::TKvlType kind) {
  QStringList missing;
  for (const kvl::TSettingsField& field : given) {
    if (!kvl::FieldBelongsToKind(field.name, kind)) missing << FieldCaptionText(field.name);
  }
  if (missing.isEmpty()) return {};
  return QStringLiteral("у блока %1 нет поля %2").arg(KindCaption(kind), missing.join(", "));
}

std::vector<TChangeRefusal> TChangeDialog::Refusals() const {
  std::vector<TChangeRefusal> refusals;
  const std::vector<kvl::TSettingsField> given = Given();
  for (const TChangeTarget& target : FTargets) {
    const QString reason = MissingFieldsReason(given, target.kind);
    if (!reason.isEmpty()) refusals.push_back({target.device, reason});
  }
  return refusals;
}

// Uses the same test as Refusals with the opposite outcome, so each target lands in exactly one of
// the two, both in target order.
std::vector<std::string> TChangeDialog::Accepted() const {
  const std::vector<kvl::TSettingsField> given = Given();
  std::vector<std::string> accepted;
  for (const TChangeTarget& target : FTargets) {
    if (MissingFieldsReason(given, target.kind).isEmpty()) accepted.push_back(target.device);
  }
  return accepted;
}

// A name without a row yields the first row, so this is meant for fields known to have one;
// FieldCheck and FieldEditor return null instead.
const TChangeDialog::TFieldRow& TChangeDialog::RowOf(std::string_view field) const {
  for (const TFieldRow& row : FRows)
    if (row.name == field) return row;
  return FRows.front();
}

std::optional<kvl::TRenumbering> TChangeDialog::Renumbering() const {
  const TFieldRow& ip = RowOf(kvl::kFieldIp);
  // An invalid address is already reported by the field loop in Update, so no numbering is tried
  // and no second message appears. A result that is returned may still carry a problem, such as an
  // address that is taken.
  if (!ip.check->isChecked() || !EditorValid(ip)) return std::nullopt;
  // The mask the units will have: the one typed when it is changed too,
  // else the first unit's, which its editor shows.
  return kvl::NumberConsecutively(EditorValue(ip), EditorValue(RowOf(kvl::kFieldMask)), Accepted(),
                                  FHeld);
}

std::vector<kvl::TUnitFields> TChangeDialog::Changes() const {
  const std::vector<kvl::TSettingsField> given = Given();
  const std::optional<kvl::TRenumbering> renumbering = Renumbering();
  std::vector<kvl::TUnitFields> changes;
  // Renumbering numbers this same list, so index i means the same unit in both; a different filter
  // or order here would hand addresses to the wrong units.
  const std::vector<std::string> accepted = Accepted();
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    kvl::TUnitFields change{accepted[i], given};
    if (renumbering && renumbering->Ok()) {
      for (kvl::TSettingsField& field : change.fields)
        if (field.name == kvl::kFieldIp) field.value = renumbering->addresses[i];
    }
    changes.push_back(std::move(change));
  }
  return changes;
}

bool TChangeDialog::CanApply() const {
  bool anyChecked = false;
  for (const TFieldRow& row : FRows) {
    if (!row.check->isChecked()) continue;
    anyChecked = true;
    if (!EditorValid(row)) return false;
  }
  const std::optional<kvl::TRenumbering> renumbering = Renumbering();
  if (renumbering && !renumbering->Ok()) return false;
  // At least one unit must be able to take the change: 2 refused of 3 passes, 3 of 3 does not, and
  // neither does an empty selection.
  return anyChecked && Refusals().size() < FTargets.size();
}

// Rebuilds all that is shown from the current widgets. New addresses come first in the unit list
// and refused units after them, while problems gathers the messages on fields, numbering and
// refusals into one label.
void TChangeDialog::Update() {
  QStringList problems;
  for (const TFieldRow& row : FRows) {
    const bool checked = row.check->isChecked();
    row.editor->setEnabled(checked);
    // The other fields get no colour or message here, but CanApply checks them all the same.
    if (!IsAddressField(row.name)) continue;
    if (!checked) {
      SetEditColor(row.editor, nullptr);
    } else if (EditorValid(row)) {
      SetEditColor(row.editor, &ValidEditColor);
    } else {
      SetEditColor(row.editor, &InvalidEditColor);
      problems << QStringLiteral("%1: неверный адрес").arg(FieldCaptionText(row.name));
    }
  }
  QStringList lines;
  bool renumbered = false;
  if (const std::optional<kvl::TRenumbering> renumbering = Renumbering()) {
    const QString first = QString::fromStdString(EditorValue(RowOf(kvl::kFieldIp)));
    const QString address = QString::fromStdString(renumbering->address);
    switch (renumbering->problem) {
      case kvl::TRenumberProblem::None: {
        const std::vector<std::string> accepted = Accepted();
        for (std::size_t i = 0; i < accepted.size(); ++i)
          lines << QStringLiteral("%1 → %2").arg(QString::fromStdString(accepted[i]),
                                                 QString::fromStdString(renumbering->addresses[i]));
        // Stays false when every unit is refused, so that the heading does not announce new
        // addresses above a list of refusals.
        renumbered = !lines.isEmpty();
        break;
      }
      case kvl::TRenumberProblem::BadStart:
        problems << QStringLiteral("IP-адрес: %1 не подходит для блока при маске %2")
                        .arg(first, QString::fromStdString(EditorValue(RowOf(kvl::kFieldMask))));
        break;
      case kvl::TRenumberProblem::PastNetwork:
        problems << QStringLiteral(
                        "IP-адрес: блокам не хватает адресов сети, начиная с %1: адрес %2 уже "
                        "за её пределами")
                        .arg(first, address);
        break;
      case kvl::TRenumberProblem::Taken:
        problems << QStringLiteral("IP-адрес: адрес %1 уже занят блоком %2")
                        .arg(address, QString::fromStdString(renumbering->holder));
        break;
    }
  }
  // Units left out, counted per reason; each one in the list.
  std::map<QString, int> refusedBy;
  for (const TChangeRefusal& refusal : Refusals()) {
    // The reason names the kind and the missing fields, so units of one kind share an entry: five
    // of them make one line with the count 5.
    ++refusedBy[refusal.reason];
    lines << QStringLiteral("%1: %2 — не будет изменён")
                 .arg(QString::fromStdString(refusal.device), refusal.reason);
  }
  for (const auto& [reason, count] : refusedBy)
    problems << QStringLiteral("Не будет изменено блоков: %1 (%2)").arg(count).arg(reason);
  FProblems->setText(problems.join('\n'));
  FProblems->setVisible(!problems.isEmpty());
  // Without new addresses the list can hold only refused units, so the first heading fits; with an
  // empty list the heading is hidden anyway.
  FUnitListHeading->setText(
      !renumbered ? QStringLiteral("Блоки, которые не будут изменены:")
      : refusedBy.empty() ? QStringLiteral("Новые IP-адреса, по порядку таблицы:")
                          : QStringLiteral("Новые IP-адреса, по порядку таблицы, и блоки, которые "
                                           "не будут изменены:"));
  FUnitListHeading->setVisible(!lines.isEmpty());
  // addItems appends, so the lines of the previous run have to go first.
  FUnitList->clear();
  FUnitList->addItems(lines);
  FUnitList->setVisible(!lines.isEmpty());
  UpdateChanges();
  FButtons->button(QDialogButtonBox::Ok)->setEnabled(CanApply());
}

// Previews the very changes that Changes would hand to the caller, each against the unit's last
// record. The test for no checked field is needed because Changes would otherwise return every
// unit with an empty field list, and each would get a line.
void TChangeDialog::UpdateChanges() {
  std::vector<kvl::TUnitPreview> previews;
  QStringList lines;
  // Nothing checked: nothing changes.
  const std::vector<kvl::TUnitFields> unitChanges =
      Given().empty() ? std::vector<kvl::TUnitFields>() : Changes();
  // Keys and values point into FTargets, which stays untouched while the map lives. If a device is
  // listed twice, its first record is kept.
  std::map<std::string_view, const std::optional<kvl::TSettingsRecord>*> recordOf;
  for (const TChangeTarget& target : FTargets) recordOf.emplace(target.device, &target.record);
  for (const kvl::TUnitFields& change : unitChanges) {
    // The star follows the map's pointer and not the optional, so a unit without a record is
    // passed on as an empty one. The lookup cannot miss, since the devices in the changes come
    // from FTargets.
    kvl::TUnitPreview preview =
        kvl::PreviewUnitChange(change.device, *recordOf.at(change.device), change.fields);
    lines << QStringLiteral("%1: %2").arg(QString::fromStdString(change.device),
                                          UnitPreviewText(preview));
    // Moved only after its line has been written, as the preview is not to be read afterwards.
    previews.push_back(std::move(preview));
  }
  const bool shown = !lines.isEmpty();
  FChangeCounts->setText(FieldCountText(previews));
  FChangeCounts->setVisible(shown);
  FChangeList->clear();
  FChangeList->addItems(lines);
  FChangeList->setVisible(shown);
}

QString TChangeDialog::ChangeCountText() const {
  return FChangeCounts->text();
}

QStringList TChangeDialog::ChangeLines() const {
  return LinesOf(*FChangeList);
}

// Null for a field without a row, such as the kind.
QCheckBox* TChangeDialog::FieldCheck(std::string_view field) const {
  for (const TFieldRow& row : FRows)
    if (row.name == field) return row.check;
  return nullptr;
}

QWidget* TChangeDialog::FieldEditor(std::string_view field) const {
  for (const TFieldRow& row : FRows)
    if (row.name == field) return row.editor;
  return nullptr;
}

QWidget* TChangeDialog::ApplyButton() const {
  return FButtons->button(QDialogButtonBox::Ok);
}

QString TChangeDialog::ProblemText() const {
  return FProblems->text();
}

QStringList TChangeDialog::UnitLines() const {
  return LinesOf(*FUnitList);
}

}  // namespace kvl
