/*
 * Builds the settings page a fake unit serves. OkUnitValues gives the raw parameters by name, and
 * SettingsPageOf walks ReadingList() and writes one form control for each listed name that has a
 * value, so the controls follow the reader's order and its source for each name.
 */
#pragma once

#include <map>
#include <string>

#include "reading/DeviceReader.h"

namespace kvl::test {

// The values of an OK unit as the simulator starts, with changes.
inline std::map<std::string, std::string> OkUnitValues(
    const std::map<std::string, std::string>& changes = {}) {
  // An address takes four entries, one a byte and the first byte first: B0 to B3 for the unit,
  // N8B0 to N8B3 for the mask, B4 to B7 for the gateway.
  std::map<std::string, std::string> values = {{"B277b7", "1"},
                                               {"B0", "192"},
                                               {"B1", "168"},
                                               {"B2", "1"},
                                               {"B3", "10"},
                                               {"N8B0", "255"},
                                               {"N8B1", "255"},
                                               {"N8B2", "255"},
                                               {"N8B3", "0"},
                                               {"B4", "192"},
                                               {"B5", "168"},
                                               {"B6", "1"},
                                               {"B7", "1"},
                                               {"B244", "75"},
                                               {"S700", "rtp://0.0.0.0:5555"},
                                               {"B505", "16"},
                                               {"S800", "rtp://239.1.2.3:4444"}};
  // A change replaces the value of a name above or adds a new name: B244 given as 40 turns the 75
  // into 40.
  for (const auto& [name, value] : changes) values[name] = value;
  return values;
}

// A unit's settings page from its values, selects where the device has them.
inline std::string SettingsPageOf(const std::map<std::string, std::string>& values) {
  std::string page = "<html><body><form action=setup.cgi method=post>\n";
  for (const TReadingEntry& entry : ReadingList()) {
    const auto it = values.find(entry.name);
    // A listed name without a value gets no control, so a map that lacks it gives a page that
    // lacks it too.
    if (it == values.end()) continue;
    if (entry.source == TParamSource::Input) {
      page += "<input type=text name=" + it->first + " value=\"" + it->second + "\">\n";
    } else {
      // The value stands unquoted here, so it must hold no space.
      page += "<select name=" + it->first + "><option value=" + it->second +
              " selected>x</option></select>\n";
    }
  }
  return page + "</form></body></html>\n";
}

}  // namespace kvl::test
