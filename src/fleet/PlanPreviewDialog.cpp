/*
 * Turns a checked plan into a table the user can accept or cancel before anything is sent. The
 * constructor does nearly all the work: it groups the plan's problems by row number, joins them
 * with the plan's rows and a preview of each unit's change, sorts the lines and builds the widgets
 * from them. The previews serve twice, for the text of each line and for the counts above the
 * table. Accepting or cancelling only closes the dialog with a result, so sending is left to the
 * caller.
 */
#include "PlanPreviewDialog.h"

#include <QBrush>
#include <QColor>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "ChangePreviewText.h"
#include "settings/ChangePreview.h"

namespace kvl {

namespace {

enum TPreviewColumn {
  PreviewColRow,
  PreviewColDevice,
  PreviewColFields,
  PreviewColChanges,
  PreviewColCheck,
  PreviewColumnCount
};

// One line of the table before it becomes cells. Lines come from two sources, the plan's rows and
// the problems left over, and have to be sorted together first. Row 0 stands for the plan as a
// whole.
struct TPreviewLine {
  std::size_t row = 0;
  QString device;
  QString fields;
  QString check;
  QString changes;
  bool refused = false;
};

}  // namespace

TPlanPreviewDialog::TPlanPreviewDialog(const kvl::TFleetPlan& plan, const QString& fileName,
                                       const std::map<std::string, kvl::TSettingsRecord>& read,
                                       QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Применить план"));
  // Each row with what it would change and its problems; problems of the
  // plan as a whole, or of rows past the preview, on lines of their own.
  std::map<std::size_t, QStringList> problemsByRow;
  // A row may have several problems; they are collected in the order of the plan and later joined
  // with "; " in one cell.
  for (const kvl::TPlanProblem& problem : plan.problems) {
    problemsByRow[problem.row] << QString::fromStdString(problem.message);
  }
  std::vector<TPreviewLine> lines;
  std::vector<kvl::TUnitPreview> previews;
  // An accepted plan is shown from its rows, a refused one from its preview rows.
  for (const kvl::TPlanRow& row : plan.Ok() ? plan.rows : plan.preview) {
    // A unit that is not in `read` is passed on without a record, which keeps "not read" apart
    // from a record that was read.
    const auto record = read.find(row.device);
    kvl::TUnitPreview preview = kvl::PreviewUnitChange(
        row.device,
        record == read.end() ? std::nullopt : std::optional<kvl::TSettingsRecord>(record->second),
        row.fields);
    QStringList fields;
    for (const kvl::TSettingsField& field : row.fields) {
      fields << QString::fromStdString(field.name + "=" + field.value);
    }
    const auto problems = problemsByRow.find(row.row);
    // Having a problem under its row number is what makes a line refused and coloured.
    const bool refused = problems != problemsByRow.end();
    // In a refused plan a row without problems is only "без ошибок", not "принято", because it
    // will not be sent either.
    lines.push_back({row.row, QString::fromStdString(row.device), fields.join(QStringLiteral(", ")),
                     refused     ? problems->second.join(QStringLiteral("; "))
                     : plan.Ok() ? QStringLiteral("принято")
                                 : QStringLiteral("без ошибок"),
                     UnitPreviewText(preview), refused});
    previews.push_back(std::move(preview));
    // What stays in the map after this loop has no line yet and gets one below. The erase has to
    // follow the use of `problems`, since it invalidates that iterator.
    if (refused) problemsByRow.erase(problems);
  }
  for (const auto& [row, problems] : problemsByRow) {
    lines.push_back({row, {}, {}, problems.join(QStringLiteral("; ")), {}, true});
  }
  // Left-over problems were appended at the end and move to their places here: rows 2 and 3
  // followed by left-over problems of rows 0 and 9 become 0, 2, 3, 9, so a problem of the whole
  // plan comes first.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const TPreviewLine& a, const TPreviewLine& b) { return a.row < b.row; });

  auto* layout = new QVBoxLayout(this);
  QString headingText =
      plan.Ok()
          ? QStringLiteral("План %1: блоков %2. Применить?").arg(fileName).arg(plan.rows.size())
          : QStringLiteral(
                "План %1 отклонён: исправьте отмеченные строки. Ничего не будет "
                "отправлено.")
                .arg(fileName);
  // The total is the listed problems plus the unlisted ones: 20 listed and 5 unlisted read as
  // "первые 20 ошибок из 25".
  if (plan.unlistedProblems > 0) {
    headingText += QStringLiteral(" Показаны первые %1 ошибок из %2.")
                       .arg(plan.problems.size())
                       .arg(plan.problems.size() + plan.unlistedProblems);
  }
  auto* heading = new QLabel(headingText, this);
  heading->setObjectName(QStringLiteral("PlanHeading"));
  heading->setWordWrap(true);
  layout->addWidget(heading);

  FChangeCounts = new QLabel(FieldCountText(previews), this);
  FChangeCounts->setObjectName(QStringLiteral("PlanChangeCounts"));
  FChangeCounts->setWordWrap(true);
  // An empty label is hidden so that it leaves no gap above the table.
  FChangeCounts->setVisible(!FChangeCounts->text().isEmpty());
  layout->addWidget(FChangeCounts);

  FRows = new QTableWidget(static_cast<int>(lines.size()), PreviewColumnCount, this);
  FRows->setObjectName(QStringLiteral("PlanRows"));
  FRows->setHorizontalHeaderLabels({QStringLiteral("Строка"), QStringLiteral("Адрес"),
                                    QStringLiteral("Поля"), QStringLiteral("Изменения"),
                                    QStringLiteral("Проверка")});
  FRows->verticalHeader()->setVisible(false);
  FRows->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FRows->horizontalHeader()->setStretchLastSection(true);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TPreviewLine& line = lines[i];
    // `cells` is filled by position, so a column added or moved in TPreviewColumn needs the same
    // change in this list and in the header labels.
    static_assert(PreviewColChanges == 3 && PreviewColCheck == 4,
                  "the cells below are in column order");
    const QString rowText = line.row == 0 ? QStringLiteral("весь план") : QString::number(line.row);
    const QStringList cells = {rowText, line.device, line.fields, line.changes, line.check};
    for (int column = 0; column < PreviewColumnCount; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      if (line.refused) item->setBackground(QBrush(QColor(255, 204, 204)));
      // The tool tip repeats the whole text because a long list of fields or problems may not fit
      // in its cell.
      item->setToolTip(cells[column]);
      FRows->setItem(static_cast<int>(i), column, item);
    }
  }
  // Widths are measured from the contents, so this comes after the cells are filled.
  FRows->resizeColumnsToContents();
  layout->addWidget(FRows, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  FApply = buttons->button(QDialogButtonBox::Ok);
  FApply->setText(QStringLiteral("Применить"));
  // A plan without problems but also without rows has nothing to apply, so it keeps the button
  // disabled too.
  FApply->setEnabled(plan.Ok() && !plan.rows.empty());
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(720, 420);
}

QString TPlanPreviewDialog::ChangeCountText() const {
  return FChangeCounts->text();
}

}  // namespace kvl
