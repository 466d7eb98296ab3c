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
  Refused,      // not a value the unit offers, or one its page cannot carry
};

struct TFormField {
  std::string name;
  std::string value;

  bool operator==(const TFormField&) const = default;
};

// What one posted form did to the page. A form with a refused field
// changes nothing.
struct TApplySummary {
  std::vector<std::string> changed;  // element names, in posted order
  int ignored = 0;                   // fields whose name is no setting of the page
  std::vector<std::string> refused;  // names of fields whose value was refused, in posted order
};

// A text setting of a unit holds at most this many bytes; longer ones are
// refused, which also bounds the size of its page.
inline constexpr std::size_t kMaxTextValueLength = 255;

// The settings of a simulated device as its two pages show them. Every value
// stays readable by the configurator's page scanner: values the grammar cannot
// carry are refused instead of being written into the page, and so is every
// radio or select value other than those the unit offers.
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
  // What SetValue would answer, Changed standing for Unchanged too.
  TSetResult Check(std::string_view name, std::string_view value) const;
  // Applies the fields in order; a name posted twice ends with its last value.
  // With any field refused nothing is applied.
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
