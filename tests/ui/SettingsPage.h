#pragma once

#include <string>
#include <utility>
#include <vector>

#include "reading/DeviceReader.h"

namespace kvl::test {

// The 55 device parameters in the order a read stores them.
const std::vector<std::string>& ReadingOrder();

// A settings page "uiadvanced.html" written the way the device writes it: text
// inputs with quoted values, the spoken-address radio group with unquoted values
// and select blocks with one selected option. A value set to "" is written so
// that it reads back empty; a name never set is absent from the page.
class TSettingsPage {
 public:
  // Typical values of an OK unit with a static address 192.168.1.10/24.
  static TSettingsPage Ok();
  // Typical values of a CK unit with a static address 192.168.1.50/16.
  static TSettingsPage Ck();

  TSettingsPage& Set(const std::string& name, const std::string& value);
  // The four values of a dotted text into `first` and the three names after it
  // in the reading order (B0..B3, N8B0..N8B3, B4..B7).
  TSettingsPage& SetDotted(const std::string& first, const std::string& dotted);
  std::string Value(const std::string& name) const;

  std::string Html() const;

 private:
  std::vector<std::pair<std::string, std::string>> FValues;
};

// A status page carrying the marker of the kind; none for kvlUnknown.
std::string StatusPage(TKvlType kind);

}  // namespace kvl::test
