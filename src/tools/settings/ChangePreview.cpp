/*
 * Works out what given fields would change on a unit, judged from its held record, then totals
 * those changes by field over many units. PreviewUnitChange returns with an empty change list when
 * no record is held or the merge is refused, so such units add nothing to the counts.
 */
#include "ChangePreview.h"

#include <map>

#include "RecordCheck.h"

namespace kvl {

TUnitPreview PreviewUnitChange(const std::string& device,
                               const std::optional<TSettingsRecord>& held,
                               const std::vector<TSettingsField>& given) {
  TUnitPreview preview;
  preview.device = device;
  if (!held) return preview;
  preview.known = true;
  const TMergeResult merge = MergeUserFields(*held, given);
  if (merge.outcome != TMergeOutcome::Accepted) {
    preview.problem = merge.message;
    return preview;
  }
  preview.changes = DiffRecords(*held, merge.merged);
  return preview;
}

std::vector<TFieldCount> CountFieldChanges(const std::vector<TUnitPreview>& units) {
  std::map<std::string, std::size_t, std::less<>> counts;
  for (const TUnitPreview& unit : units) {
    for (const TFieldChange& change : unit.changes) ++counts[change.field];
  }
  std::vector<TFieldCount> ordered;
  // The map sorts by name; walking the field names restores table order.
  for (std::string_view name : SettingsFieldNames()) {
    if (const auto it = counts.find(name); it != counts.end()) {
      ordered.push_back({it->first, it->second});
    }
  }
  return ordered;
}

}  // namespace kvl
