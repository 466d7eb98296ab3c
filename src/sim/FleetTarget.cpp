/*
 * Turns the text of a fleet target into sorted loopback addresses, and converts single addresses
 * between dotted text and numbers. The notation itself is expanded by ExpandTargets; what is added
 * here are the limits of a simulated fleet.
 */
#include "FleetTarget.h"

#include <algorithm>

#include "address/Ipv4Address.h"
#include "address/Targets.h"

namespace kvl::sim {

std::optional<std::uint32_t> ParseDottedAddress(const std::string& text) {
  if (!kvl::IsIpAddress(text)) return std::nullopt;
  return kvl::IpToLongWord(text);
}

std::string DottedAddress(std::uint32_t address) {
  return kvl::AddressText(address);
}

// The result is gathered in a local vector and handed over at the end, so after an error
// `addresses` is empty, never half filled.
std::string ParseFleetTarget(const std::string& text, std::vector<std::uint32_t>& addresses) {
  addresses.clear();
  // The notation of kvlctl's fleet targets, one target and no file.
  if (text.starts_with('@')) return "a fleet target is one target, not a file: " + text;
  const kvl::TTargetList list = kvl::ExpandTargets({text});
  if (!list.Ok()) return list.message;
  if (list.addresses.size() > kMaxFleetUnits) {
    return "the target " + text + " holds " + std::to_string(list.addresses.size()) +
           " addresses; a simulated fleet holds at most " + std::to_string(kMaxFleetUnits);
  }
  std::vector<std::uint32_t> values;
  values.reserve(list.addresses.size());
  for (const std::string& address : list.addresses) {
    // The dereference relies on ExpandTargets listing valid addresses when Ok() holds.
    const std::uint32_t value = *kvl::AddressValue(address);
    if (!IsLoopbackAddress(value)) {
      return "a simulated fleet lives on loopback (127.0.0.0/8) only, not at " + text;
    }
    values.push_back(value);
  }
  std::sort(values.begin(), values.end());
  addresses = std::move(values);
  return {};
}

}  // namespace kvl::sim
