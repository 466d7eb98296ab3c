#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PasswordFile.h"

namespace kvl {

// The passwords to try on each unit: every entry of the password file whose
// target holds the unit's address, in file order, else the setting
// (KVL_DEVICE_PASSWORD, the INI file, the factory default). Immutable, so
// that the worker threads of a fleet run share one; a copy shares the
// entries, so that each unit's options may hold one whatever the file's size
// (50,000 entries are some megabytes).
class TDevicePasswords {
 public:
  // The factory default for every unit.
  TDevicePasswords();
  // `setting` for every unit no entry holds.
  explicit TDevicePasswords(std::string setting, std::vector<TPasswordEntry> entries = {});

  // Never empty: the entries that hold the address, else the setting.
  std::vector<std::string> For(std::string_view address) const;

 private:
  std::string FSetting;
  std::shared_ptr<const std::vector<TPasswordEntry>> FEntries;
};

// Both sources read once for one command or one connect, or why they cannot
// be used (the message names the file; never a password).
struct TPasswordSources {
  std::optional<TDevicePasswords> passwords;
  std::string error;
};

// ReadPasswordSetting and ReadPasswordFile together; either refusal refuses.
TPasswordSources LoadDevicePasswords();

}  // namespace kvl
