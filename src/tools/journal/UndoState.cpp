/*
 * Compares what a unit holds now with what the change to be undone left there. UndoStateRefusal
 * makes the comparison, UndoPrecondition wraps it for the apply to call with the record it read,
 * and CheckUndoUnits runs the same apply as a dry run over all rows beforehand. The lookups rely
 * on BuildUndoPlan having put the device of each row into `undoes`.
 */
#include "UndoState.h"

#include <unordered_map>
#include <utility>

#include "fleet/FleetPlan.h"
#include "settings/FieldTable.h"

namespace kvl {

std::string UndoStateRefusal(const std::string& device, const TUndoneChange& undone,
                             const TSettingsRecord& now, TLanguage language) {
  const bool ru = language == TLanguage::Russian;
  std::string holds;
  std::string left;
  for (const std::string_view name : undone.fields) {
    const std::string nowValue = now.Value(name);
    const std::string leftValue = undone.left.Value(name);
    // Presence is compared besides the text, so a field held on one side only counts as a
    // difference even when both values read the same.
    if (now.Has(name) == undone.left.Has(name) && nowValue == leftValue) continue;
    if (!holds.empty()) {
      holds += ", ";
      left += ", ";
    }
    if (ru) {
      holds += FieldCaption(name) + " «" + FieldValueLabel(name, nowValue) + "»";
      left += FieldCaption(name) + " «" + FieldValueLabel(name, leftValue) + "»";
    } else {
      holds += std::string(name) + "=" + nowValue;
      left += std::string(name) + "=" + leftValue;
    }
  }
  // Also reached when there were no fields to compare, as in a forced undo without a record after
  // the change.
  if (holds.empty()) return {};
  const std::string id = std::to_string(undone.id);
  if (ru) {
    return "изменение " + id + ": блок " + device +
           (undone.wholeRecord
                ? " не такой, каким его оставило изменение (другой блок или изменён после него)"
                : " изменён после него помимо журнала") +
           ": сейчас " + holds + ", после изменения " + left;
  }
  return "change " + id + ": the unit at " + device +
         (undone.wholeRecord ? " is not as the change left it (another unit, or changed since)"
                             : " was changed since, outside the journal") +
         ": it holds " + holds + " now, the change left " + left;
}

std::function<std::string(const std::string& address, const TSettingsRecord& record)>
UndoPrecondition(const TUndoPlan& undo, TLanguage language) {
  // The map is copied into the function, which can therefore outlive the plan it was made from.
  return
      [undoes = undo.undoes, language](const std::string& address, const TSettingsRecord& record) {
        const auto found = undoes.find(address);
        // An address that is not part of the undo is let through without a comparison.
        return found == undoes.end() ? std::string()
                                     : UndoStateRefusal(address, found->second, record, language);
      };
}

std::vector<TUndoProblem> CheckUndoUnits(const TUndoPlan& undo, TApplyOptions options,
                                         const TFleetOptions& fleet) {
  // A dry run reads each unit as the apply will and stops before the post.
  options.dryRun = true;
  TApplyContext context;
  context.precondition = UndoPrecondition(undo, options.language);
  std::vector<std::string> devices;
  std::unordered_map<std::string, const TPlanRow*> rowOf;
  for (const TPlanRow& row : undo.plan.rows) {
    devices.push_back(row.device);
    rowOf.emplace(row.device, &row);
  }
  // A cancel flag of the caller's own is kept; otherwise the fleet's flag is passed on, so that
  // cancelling the run also reaches an exchange under way.
  if (options.exchange.cancel == nullptr) options.exchange.cancel = fleet.cancel;
  TFleetOutcome<TApplyResult> read = RunFleet<TApplyResult>(
      devices,
      [&](const std::string& device) {
        // The jobs share `rowOf` and `context`, which are filled before the run and only read
        // during it; the row pointers stay valid because the plan is not changed meanwhile.
        return ApplyDeviceSettings(device, rowOf.at(device)->fields, options, context);
      },
      fleet);
  std::vector<TUndoProblem> problems;
  for (TFleetEntry<TApplyResult>& entry : read.entries) {
    // Other outcomes, read failures among them, are passed over here and left to the real apply.
    if (!entry.result || entry.result->outcome != TApplyOutcome::StateChanged) continue;
    problems.push_back(
        {undo.undoes.at(entry.address).id, entry.address, std::move(entry.result->detail)});
  }
  return problems;
}

}  // namespace kvl
