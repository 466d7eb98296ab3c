#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FieldTable.h"
#include "SettingsMapping.h"
#include "common/ParamList.h"
#include "reading/DeviceReader.h"

namespace kvl {

struct TSettingsField {
  std::string name;
  std::string value;

  bool operator==(const TSettingsField&) const = default;
};

// A unit's settings as the window shows them after a connect: text fields by
// name, in the order of SettingsFieldNames(). Never holds the password.
class TSettingsRecord {
 public:
  const std::vector<TSettingsField>& Fields() const { return FFields; }
  bool Has(std::string_view name) const;
  // "" when the record has no such field.
  std::string Value(std::string_view name) const;
  // Replaces the field's value, or adds the field at its place in table order.
  void Set(std::string_view name, std::string value);

  bool operator==(const TSettingsRecord&) const = default;

 private:
  std::vector<TSettingsField> FFields;
};

// Every field name, in table order.
const std::vector<std::string_view>& SettingsFieldNames();
bool IsSettingsField(std::string_view name);
// Whether a unit of the kind has the field; "kind" belongs to every kind.
bool FieldBelongsToKind(std::string_view name, TKvlType kind);
// The fields of a unit of the kind, in table order: "kind" alone for kvlUnknown.
std::vector<std::string_view> SettingsFieldNamesOf(TKvlType kind);
// Those names joined by ", ", as messages name them.
std::string SettingsFieldListText(TKvlType kind);

// The value of the "kind" field: "ok", "ck" or "unknown".
std::string KindFieldValue(TKvlType kind);
// The kind for a "kind" value; nothing for any other text.
std::optional<TKvlType> KindFromFieldValue(std::string_view value);

// The record the window shows for a read unit's parameters, produced by
// ShowDeviceSettings. Returns false, with the mapping's error text (the
// SplitBytes error or the bandwidth conversion error), when a value cannot be
// shown.
bool RecordFromDeviceParams(const ParamList& deviceParams, TSettingsRecord& record,
                            std::string& error);

// The record of what the controls hold, for a unit of the kind.
TSettingsRecord RecordFromControls(TKvlType kind, const TControlValues& controls);

// The controls that show the record, for BuildApplyParams of a unit of the
// kind. A value outside its field's table leaves the control as it starts
// (nothing selected for the lists).
TControlValues ControlsFromRecord(TKvlType kind, const TSettingsRecord& record);

}  // namespace kvl
