/*
 * Words the previews of a change for the dialog: one text per unit and one summary with counts
 * over all units.
 */
#include "ChangePreviewText.h"

#include <QStringList>
#include <string>

namespace kvl {

QString UnitPreviewText(const kvl::TUnitPreview& preview) {
  // The order matters: an unread unit must not be reported as unchanged merely because its list of
  // changes is empty, and a problem takes precedence over the changes.
  if (!preview.known) return QStringLiteral("не прочитан, изменения неизвестны");
  if (!preview.problem.empty()) return QString::fromStdString(preview.problem);
  if (preview.changes.empty()) return QStringLiteral("без изменений");
  std::string changes;
  kvl::AppendChangeLines(changes, preview.changes);
  return QString::fromStdString(changes);
}

QString FieldCountText(const std::vector<kvl::TUnitPreview>& previews) {
  QStringList counts;
  for (const kvl::TFieldCount& count : kvl::CountFieldChanges(previews))
    counts
        << QStringLiteral("%1: %2 устр.").arg(QString::fromStdString(count.field)).arg(count.units);
  std::size_t unchanged = 0;
  std::size_t unknown = 0;
  for (const kvl::TUnitPreview& preview : previews) {
    // A unit with a problem is counted neither as unread nor as unchanged.
    if (!preview.known) {
      ++unknown;
    } else if (preview.problem.empty() && preview.changes.empty()) {
      ++unchanged;
    }
  }
  // Zero counts are left out, and with nothing to count the result is empty, without the leading
  // word.
  if (unchanged > 0) counts << QStringLiteral("без изменений: %1 устр.").arg(unchanged);
  if (unknown > 0) counts << QStringLiteral("не прочитано: %1 устр.").arg(unknown);
  return counts.isEmpty() ? QString()
                          : QStringLiteral("Изменится: ") + counts.join(QStringLiteral(", "));
}

}  // namespace kvl
