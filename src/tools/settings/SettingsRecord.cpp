#include "SettingsRecord.h"

#include <algorithm>
#include <array>

#include "address/Ipv4Address.h"

namespace kvl {

namespace {

enum TKindMask : unsigned { kOk = 1, kCk = 2, kAll = 7 };

struct TFieldSpec {
  std::string_view name;
  unsigned kinds;
};

constexpr std::array<TFieldSpec, 11> kFields = {{
    {kFieldKind, kAll},
    {kFieldNetwork, kOk},
    {kFieldIp, kOk | kCk},
    {kFieldMask, kOk | kCk},
    {kFieldGateway, kOk | kCk},
    {kFieldSpokenIp, kOk},
    {kFieldVolume, kOk},
    {kFieldStreamType, kOk},
    {kFieldStreamAddress, kOk | kCk},
    {kFieldConnection, kCk},
    {kFieldBandwidth, kCk},
}};

// The items of the window's lists, by index, as record values.
constexpr std::array<std::string_view, 3> kStreamTypes = {"unicast", "multicast", "request"};
constexpr std::array<std::string_view, 3> kConnections = {"request", "unicast+request",
                                                          "multicast+request"};
constexpr std::array<std::string_view, 7> kBandwidths = {"64",  "96",  "128", "160",
                                                         "192", "256", "320"};

unsigned KindBit(TKvlType kind) {
  switch (kind) {
    case kvlOK:
      return kOk;
    case kvlCK:
      return kCk;
    default:
      return 4;
  }
}

std::size_t FieldIndex(std::string_view name) {
  for (std::size_t i = 0; i < kFields.size(); ++i)
    if (kFields[i].name == name) return i;
  return kFields.size();
}

template <std::size_t N>
std::string ItemValue(const std::array<std::string_view, N>& items, int index) {
  return index >= 0 && index < static_cast<int>(N) ? std::string(items[index]) : std::string();
}

template <std::size_t N>
int ItemIndex(const std::array<std::string_view, N>& items, std::string_view value) {
  const auto it = std::find(items.begin(), items.end(), value);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

// Blanks and control characters at both ends, as the window's static address
// boxes trim their text on every change.
std::string TrimEditText(const std::string& text) {
  const auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  const auto first = std::find_if_not(text.begin(), text.end(), isTrimmed);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), isTrimmed).base();
  return first < last ? std::string(first, last) : std::string();
}

// Records the controls as the window holds them, trimming included.
class TWindowControlsView : public TControlValuesView {
 public:
  using TControlValuesView::TControlValuesView;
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

std::string TSettingsRecord::Value(std::string_view name) const {
  for (const TSettingsField& field : FFields)
    if (field.name == name) return field.value;
  return {};
}

void TSettingsRecord::Set(std::string_view name, std::string value) {
  for (TSettingsField& field : FFields) {
    if (field.name == name) {
      field.value = std::move(value);
      return;
    }
  }
  const std::size_t index = FieldIndex(name);
  const auto place = std::find_if(FFields.begin(), FFields.end(), [index](const TSettingsField& f) {
    return FieldIndex(f.name) > index;
  });
  FFields.insert(place, TSettingsField{std::string(name), std::move(value)});
}

const std::vector<std::string_view>& SettingsFieldNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (const TFieldSpec& spec : kFields) all.push_back(spec.name);
    return all;
  }();
  return names;
}

bool IsSettingsField(std::string_view name) {
  return FieldIndex(name) < kFields.size();
}

bool FieldBelongsToKind(std::string_view name, TKvlType kind) {
  const std::size_t index = FieldIndex(name);
  return index < kFields.size() && (kFields[index].kinds & KindBit(kind)) != 0;
}

std::vector<std::string_view> SettingsFieldNamesOf(TKvlType kind) {
  std::vector<std::string_view> names;
  for (const TFieldSpec& spec : kFields)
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

std::optional<TKvlType> KindFromFieldValue(std::string_view value) {
  for (TKvlType kind : {kvlOK, kvlCK, kvlUnknown})
    if (KindFieldValue(kind) == value) return kind;
  return std::nullopt;
}

bool RecordFromDeviceParams(const ParamList& deviceParams, TSettingsRecord& record,
                            std::string& error) {
  const TKvlType kind = KvlTypeFromParams(deviceParams);
  if (kind == kvlUnknown) {
    record = RecordFromControls(kind, {});
    error.clear();
    return true;
  }
  // The mapping fills in "S800" from "S700"; the caller's list stays as read.
  ParamList params = deviceParams;
  TControlValues controls;
  TWindowControlsView view(controls);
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
  if (kind == kvlOK) {
    record.Set(kFieldNetwork, c.ipAddressStatic ? "static" : "dhcp");
    record.Set(kFieldIp, c.newIpAddress);
    record.Set(kFieldMask, c.newMask);
    record.Set(kFieldGateway, c.newGateway);
    record.Set(kFieldSpokenIp, c.sonicIp ? "yes" : "no");
    record.Set(kFieldVolume, c.volume);
    record.Set(kFieldStreamType, ItemValue(kStreamTypes, c.streamType));
    record.Set(kFieldStreamAddress, c.streamIpAddress);
  } else if (kind == kvlCK) {
    record.Set(kFieldIp, c.newIpAddressCK);
    record.Set(kFieldMask, c.newMaskCK);
    record.Set(kFieldGateway, c.newGatewayCK);
    record.Set(kFieldStreamAddress, c.streamIpAddressCK);
    record.Set(kFieldConnection, ItemValue(kConnections, c.streamConnTypeCK));
    record.Set(kFieldBandwidth, ItemValue(kBandwidths, c.streamBitrateCK));
  }
  return record;
}

TControlValues ControlsFromRecord(TKvlType kind, const TSettingsRecord& r) {
  TControlValues c;
  if (kind == kvlOK) {
    c.ipAddressStatic = r.Value(kFieldNetwork) == "static";
    c.newIpAddress = r.Value(kFieldIp);
    c.newMask = r.Value(kFieldMask);
    c.newGateway = r.Value(kFieldGateway);
    c.sonicIp = r.Value(kFieldSpokenIp) == "yes";
    c.volume = r.Value(kFieldVolume);
    c.streamType = ItemIndex(kStreamTypes, r.Value(kFieldStreamType));
    c.streamIpAddress = r.Value(kFieldStreamAddress);
  } else if (kind == kvlCK) {
    c.newIpAddressCK = r.Value(kFieldIp);
    c.newMaskCK = r.Value(kFieldMask);
    c.newGatewayCK = r.Value(kFieldGateway);
    c.streamIpAddressCK = r.Value(kFieldStreamAddress);
    c.streamConnTypeCK = ItemIndex(kConnections, r.Value(kFieldConnection));
    c.streamBitrateCK = ItemIndex(kBandwidths, r.Value(kFieldBandwidth));
  }
  return c;
}

}  // namespace kvl
