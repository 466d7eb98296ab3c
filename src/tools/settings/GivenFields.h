#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "SettingsRecord.h"
#include "common/Language.h"

namespace kvl {

// Every value a user gives must reach the unit and read back as given, or be
// refused before anything is sent: a value that the post would drop or that
// the unit would show otherwise is no success to report later.

// Every rule line is kvlctl's English by default; the windows ask for Russian.

// The names of the given fields, for the rules below.
using TGivenNames = std::set<std::string, std::less<>>;

// The rule lines shared by the checks of a given set and of a merged record.
std::string HostIpRule(const std::string& ip, TLanguage language = TLanguage::English);
std::string MaskRule(const std::string& mask, TLanguage language = TLanguage::English);
std::string GatewayRule(const std::string& ip, const std::string& mask, const std::string& gateway,
                        TLanguage language = TLanguage::English);
std::string DhcpRule(std::string_view name, TLanguage language = TLanguage::English);
// A given field that a unit of the kind does not have.
std::string NotOfKindRule(std::string_view name, TKvlType kind,
                          TLanguage language = TLanguage::English);
// The stream address that the chosen stream type or connection takes; "" when
// it takes this one.
std::string StreamAddressRule(std::string_view choiceField, std::string_view choice,
                              const std::string& address, TLanguage language = TLanguage::English);
// A static ip that no unit can be reached at: 0.0.0.0, or the network or
// broadcast address of its mask (up to /30, as /31 and /32 have neither).
std::string ReachableIpRule(const std::string& ip, const std::string& mask,
                            TLanguage language = TLanguage::English);

// The rules that the given fields break among themselves, whatever the unit
// holds (a later field of the same name wins): fields of two kinds, a given
// kind without some given field, dhcp with an address, an ip, mask or gateway
// that no unit takes, a stream address that the given stream type or
// connection does not take. Checked for a whole plan before any traffic.
// Returns the first rule broken, one line; "" when none.
std::string CheckGivenTogether(const std::vector<TSettingsField>& given,
                               TLanguage language = TLanguage::English);

// The rules of the merged record of a unit of the kind that keep every given
// value deliverable: an empty choice that the form cannot post, a stream
// address that the kept stream type or connection drops, a kept gateway that
// a new ip or mask puts outside the network, an unreachable static ip.
// "" when none is broken.
std::string UndeliverableRule(TKvlType kind, const TSettingsRecord& unit,
                              const TSettingsRecord& merged, const TGivenNames& given,
                              TLanguage language = TLanguage::English);

// The first given field (a later one of the same name wins) that the unit
// would show otherwise after the post, as one line; "" when every one reads
// back as given. Addresses compare by value ("010.0.0.1" is 10.0.0.1).
std::string GivenNotShown(const TSettingsRecord& expected, const std::vector<TSettingsField>& given,
                          TLanguage language = TLanguage::English);

}  // namespace kvl
