/*
 * Brings the password setting and the password file together and answers which passwords to try
 * for an address. FEntries is set by both constructors, even to an empty list, because For reads
 * through it without a null check.
 */
#include "DevicePasswords.h"

#include "address/Ipv4Address.h"
#include "exchange/DevicePassword.h"

namespace kvl {

TDevicePasswords::TDevicePasswords()
    : FSetting(kDefaultDevicePassword),
      FEntries(std::make_shared<const std::vector<TPasswordEntry>>()) {}

TDevicePasswords::TDevicePasswords(std::string setting, std::vector<TPasswordEntry> entries)
    : FSetting(std::move(setting)),
      FEntries(std::make_shared<const std::vector<TPasswordEntry>>(std::move(entries))) {}

std::vector<std::string> TDevicePasswords::For(std::string_view address) const {
  std::vector<std::string> candidates;
  // An address that does not parse matches no entry and so gets the setting.
  if (const auto value = AddressValue(address)) {
    for (const TPasswordEntry& entry : *FEntries) {
      if (entry.range.Holds(*value)) candidates.push_back(entry.password);
    }
  }
  if (candidates.empty()) candidates.push_back(FSetting);
  return candidates;
}

TPasswordSources LoadDevicePasswords() {
  TPasswordSetting setting = ReadPasswordSetting();
  // The setting is checked first; if it is refused, the file is not read at all.
  if (!setting.Usable()) return {std::nullopt, std::move(setting.error)};
  TPasswordFile file = ReadPasswordFile();
  if (!file.Usable()) return {std::nullopt, std::move(file.error)};
  return {TDevicePasswords(std::move(setting.password), std::move(file.entries)), {}};
}

}  // namespace kvl
