/*
 * Keeps settings as named texts in table order and converts them to and from control values.
 * Reading runs the device's parameters through ShowDeviceSettings into a recording view, and
 * RecordFromControls then picks the fields of the unit's kind. ControlsFromRecord goes the other
 * way and yields the values that BuildApplyParams takes. The field table supplies names, order,
 * kinds and choices; the position of a choice is also its control index, so its order must agree
 * with the indexes the mapping uses.
 */
#include "SettingsRecord.h"

#include <algorithm>

#include "address/Ipv4Address.h"

namespace kvl {

namespace {

// An unknown name gets the table's size, one past the last index, and so sorts after the known
// fields.
std::size_t FieldIndex(std::string_view name) {
  const std::span<const TFieldSpec> fields = FieldTable();
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == name) return i;
  return fields.size();
}

// The value of a list's item by its index, "" for none.
std::string ItemValue(std::string_view field, int index) {
  // The result of FindField is used unchecked, so the field must be in the table. An index of -1,
  // nothing selected, becomes "".
  const std::span<const TFieldChoice> choices = FindField(field)->choices;
  return index >= 0 && index < static_cast<int>(choices.size())
             ? std::string(choices[static_cast<std::size_t>(index)].value)
             : std::string();
}

// The index of a list's item by its value, -1 for none.
int ItemIndex(std::string_view field, std::string_view value) {
  // A -1 from here makes BuildApplyParams leave out the lines that depend on the choice.
  const std::span<const TFieldChoice> choices = FindField(field)->choices;
  const auto it = std::find_if(choices.begin(), choices.end(), [value](const TFieldChoice& choice) {
    return choice.value == value;
  });
  return it == choices.end() ? -1 : static_cast<int>(it - choices.begin());
}

// Blanks and control characters at both ends, as the window's static address
// boxes trim their text on every change.
std::string TrimEditText(const std::string& text) {
  // The cast matters where char is signed: bytes of non-ASCII text would be negative there and be
  // trimmed as blanks.
  const auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  const auto first = std::find_if_not(text.begin(), text.end(), isTrimmed);
  // base() gives the position just after the last kept character. For text of blanks alone, first
  // is the end and last the beginning, so the result is "".
  const auto last = std::find_if_not(text.rbegin(), text.rend(), isTrimmed).base();
  return first < last ? std::string(first, last) : std::string();
}

// Records the controls as the window holds them, trimming included.
class TWindowControlsView : public TControlValuesView {
 public:
  using TControlValuesView::TControlValuesView;
  // This and the next two are the OK's static boxes; the CK boxes, the volume and the stream
  // addresses are recorded untrimmed.
  void SetNewIpAddress(const std::string& text) override {
    TControlValuesView::SetNewIpAddress(TrimEditText(text));
  }
  void SetNewMask(const std::string& text) override {
    TControlValuesView::SetNewMask(TrimEditText(text));
  }
  void SetNewGateway(const std::string& text) override {
    TControlValuesView::SetNewGateway(TrimEditText(text));
  }
};

}  // namespace

bool TSettingsRecord::Has(std::string_view name) const {
  return std::any_of(FFields.begin(), FFields.end(),
                     [name](const TSettingsField& f) { return f.name == name; });
}

// Gives "" both for a missing field and for an empty one; Has tells them apart.
std::string TSettingsRecord::Value(std::string_view name) const {
  for (const TSettingsField& field : FFields)
    if (field.name == name) return field.value;
  return {};
}

// Replaces an existing value in place, so a name occurs once and the last value set wins.
void TSettingsRecord::Set(std::string_view name, std::string value) {
  for (TSettingsField& field : FFields) {
    if (field.name == name) {
      field.value = std::move(value);
      return;
    }
  }
  // Inserting before the first field of a higher index keeps table order whatever the order of the
  // calls. Unknown names gather at the end.
  const std::size_t index = FieldIndex(name);
  const auto place = std::find_if(FFields.begin(), FFields.end(), [index](const TSettingsField& f) {
    return FieldIndex(f.name) > index;
  });
  FFields.insert(place, TSettingsField{std::string(name), std::move(value)});
}

const std::vector<std::string_view>& SettingsFieldNames() {
  // Built at the first call and shared by later ones.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (const TFieldSpec& spec : FieldTable()) all.push_back(spec.name);
    return all;
  }();
  return names;
}

bool IsSettingsField(std::string_view name) {
  return FindField(name) != nullptr;
}

// The kinds are a bit mask, so one field can belong to several kinds. An unknown name belongs to
// none.
bool FieldBelongsToKind(std::string_view name, TKvlType kind) {
  const TFieldSpec* field = FindField(name);
  return field != nullptr && (field->kinds & KindBit(kind)) != 0;
}

std::vector<std::string_view> SettingsFieldNamesOf(TKvlType kind) {
  std::vector<std::string_view> names;
  for (const TFieldSpec& spec : FieldTable())
    if ((spec.kinds & KindBit(kind)) != 0) names.push_back(spec.name);
  return names;
}

std::string KindFieldValue(TKvlType kind) {
  switch (kind) {
    case kvlOK:
      return "ok";
    case kvlCK:
      return "ck";
    default:
      return "unknown";
  }
}

// Tries the texts of KindFieldValue, so the two directions cannot drift apart. The text "unknown"
// gives kvlUnknown; text that matches no kind gives nullopt.
std::optional<TKvlType> KindFromFieldValue(std::string_view value) {
  for (TKvlType kind : {kvlOK, kvlCK, kvlUnknown})
    if (KindFieldValue(kind) == value) return kind;
  return std::nullopt;
}

bool RecordFromDeviceParams(const ParamList& deviceParams, TSettingsRecord& record,
                            std::string& error) {
  const TKvlType kind = KvlTypeFromParams(deviceParams);
  // Succeeds with a record that holds the kind alone. The mapping is not run, so a malformed
  // address cannot fail it.
  if (kind == kvlUnknown) {
    record = RecordFromControls(kind, {});
    error.clear();
    return true;
  }
  // The mapping fills in "S800" from "S700"; the caller's list stays as read.
  ParamList params = deviceParams;
  TControlValues controls;
  TWindowControlsView view(controls);
  // The record is assigned only after the mapping has finished, so on failure the caller's record
  // stays as it was and only the error text is set.
  try {
    ShowDeviceSettings(params, view);
  } catch (const TIpAddressError& e) {
    error = e.what();
    return false;
  } catch (const TConvertError& e) {
    error = e.what();
    return false;
  }
  record = RecordFromControls(kind, controls);
  error.clear();
  return true;
}

TSettingsRecord RecordFromControls(TKvlType kind, const TControlValues& c) {
  TSettingsRecord record;
  record.Set(kFieldKind, KindFieldValue(kind));
  // An OK and a CK have separate address controls but share the field names ip, mask, gateway and
  // stream address; the kind decides which set is read.
  if (kind == kvlOK) {
    record.Set(kFieldNetwork, c.ipAddressStatic ? "static" : "dhcp");
    record.Set(kFieldIp, c.newIpAddress);
    record.Set(kFieldMask, c.newMask);
    record.Set(kFieldGateway, c.newGateway);
    record.Set(kFieldSpokenIp, c.sonicIp ? "yes" : "no");
    record.Set(kFieldVolume, c.volume);
    record.Set(kFieldStreamType, ItemValue(kFieldStreamType, c.streamType));
    record.Set(kFieldStreamAddress, c.streamIpAddress);
  } else if (kind == kvlCK) {
    record.Set(kFieldIp, c.newIpAddressCK);
    record.Set(kFieldMask, c.newMaskCK);
    record.Set(kFieldGateway, c.newGatewayCK);
    record.Set(kFieldStreamAddress, c.streamIpAddressCK);
    record.Set(kFieldConnection, ItemValue(kFieldConnection, c.streamConnTypeCK));
    record.Set(kFieldBandwidth, ItemValue(kFieldBandwidth, c.streamBitrateCK));
  }
  return record;
}

// A field missing from the record comes through as "" or -1, replacing even the default volume of
// "75". The other kind's controls keep their defaults, and an unknown kind leaves all at default.
TControlValues ControlsFromRecord(TKvlType kind, const TSettingsRecord& r) {
  TControlValues c;
  if (kind == kvlOK) {
    // Text other than "static", empty included, counts as dhcp.
    c.ipAddressStatic = r.Value(kFieldNetwork) == "static";
    c.newIpAddress = r.Value(kFieldIp);
    c.newMask = r.Value(kFieldMask);
    c.newGateway = r.Value(kFieldGateway);
    c.sonicIp = r.Value(kFieldSpokenIp) == "yes";
    c.volume = r.Value(kFieldVolume);
    c.streamType = ItemIndex(kFieldStreamType, r.Value(kFieldStreamType));
    c.streamIpAddress = r.Value(kFieldStreamAddress);
  } else if (kind == kvlCK) {
    c.newIpAddressCK = r.Value(kFieldIp);
    c.newMaskCK = r.Value(kFieldMask);
    c.newGatewayCK = r.Value(kFieldGateway);
    c.streamIpAddressCK = r.Value(kFieldStreamAddress);
    c.streamConnTypeCK = ItemIndex(kFieldConnection, r.Value(kFieldConnection));
    c.streamBitrateCK = ItemIndex(kFieldBandwidth, r.Value(kFieldBandwidth));
  }
  return c;
}

std::string SettingsFieldListText(TKvlType kind) {
  std::string list;
  for (std::string_view name : SettingsFieldNamesOf(kind)) {
    if (!list.empty()) list += ", ";
    list += name;
  }
  return list;
}

}  // namespace kvl
