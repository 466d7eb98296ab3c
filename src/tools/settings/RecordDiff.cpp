/*
 * Turns two settings records into a list of changed fields and such a list into one line of text,
 * where a password change is a marker entry known by its field name.
 */
#include "RecordDiff.h"

namespace kvl {

namespace {

std::string Shown(const std::string& value) {
  return value.empty() ? "\"\"" : value;
}

}  // namespace

TFieldChange PasswordChangeMark() {
  return {std::string(kPasswordChangeField), {}, {}};
}

bool IsPasswordChangeMark(const TFieldChange& change) {
  return change.field == kPasswordChangeField;
}

std::vector<TFieldChange> DiffRecords(const TSettingsRecord& held, const TSettingsRecord& wanted) {
  std::vector<TFieldChange> changes;
  for (std::string_view name : SettingsFieldNames()) {
    // A partial wanted record is allowed: a field it lacks is left out, not reported as cleared.
    if (!wanted.Has(name)) continue;
    const std::string from = held.Value(name);
    const std::string to = wanted.Value(name);
    // A field missing from held is a change even when both texts are empty, shown as "" -> "".
    if (from != to || !held.Has(name)) changes.push_back({std::string(name), from, to});
  }
  return changes;
}

std::string ChangeLine(const TFieldChange& change) {
  if (IsPasswordChangeMark(change)) return change.field + ": changed";
  return change.field + ": " + Shown(change.from) + " -> " + Shown(change.to);
}

void AppendChangeLines(std::string& line, const std::vector<TFieldChange>& changes) {
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (i > 0) line += "; ";
    line += ChangeLine(changes[i]);
  }
}

}  // namespace kvl
