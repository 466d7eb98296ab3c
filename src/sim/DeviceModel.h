#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvl::sim {

enum class TDeviceKind { OK, CK };

enum class TElementKind { Text, Radio, Select };

// One radio button of a group or one option of a select.
struct TChoice {
  std::string value;
  std::string label;
};

// A named form element of the settings page and the value it shows: the text
// of an input, the value of the checked radio button or of the selected option.
struct TElement {
  TElementKind kind = TElementKind::Text;
  std::string name;
  std::string value;
  std::vector<TChoice> choices;
};

enum class TSetResult {
  Changed,
  Unchanged,
  NotASetting,  // no setting of the page has this name
  Refused,      // the page grammar cannot carry the value
};

struct TFormField {
  std::string name;
  std::string value;

  bool operator==(const TFormField&) const = default;
};

// What one posted form did to the page.
struct TApplySummary {
  std::vector<std::string> changed;  // element names, in posted order
  int ignored = 0;                   // fields whose name is no setting of the page
  int refused = 0;                   // fields whose value the page cannot carry
};

// The settings of a simulated device as its two pages show them. Every value
// stays readable by the configurator's page scanner: values the grammar cannot
// carry are refused instead of being written into the page.
class TDeviceModel {
 public:
  explicit TDeviceModel(TDeviceKind kind);

  TDeviceKind Kind() const { return FKind; }

  // "uiadvanced.html": every element in the grammar the configurator reads.
  std::string SettingsPage() const;
  // "status": carries the marker of the device kind.
  std::string StatusPage() const;

  // Names are matched exactly, letter case included.
  TSetResult SetValue(std::string_view name, std::string_view value);
  // Applies the fields in order; a name posted twice ends with its last value.
  TApplySummary Apply(const std::vector<TFormField>& fields);

  // The value the page shows for the element; nothing when it is not on the page.
  std::optional<std::string> Value(std::string_view name) const;
  // Every element name of the page, in page order.
  std::vector<std::string> ElementNames() const;

 private:
  TElement* Find(std::string_view name);
  const TElement* Find(std::string_view name) const;

  TDeviceKind FKind;
  std::vector<TElement> FElements;
};

}  // namespace kvl::sim
