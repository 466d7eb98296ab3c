/*
 * Hands out a run of consecutive addresses, one per unit, and stops at the first one that cannot
 * be given, reporting the reason and that address.
 */
#include "Renumbering.h"

#include <cstdint>
#include <optional>

#include "address/Ipv4Address.h"

namespace kvl {

TRenumbering NumberConsecutively(std::string_view first, std::string_view mask,
                                 const std::vector<std::string>& units,
                                 const std::map<std::string, std::string>& held) {
  TRenumbering result;
  const std::optional<std::uint32_t> start = AddressValue(first);
  const std::optional<std::uint32_t> maskValue = AddressValue(mask);
  if (!start || !maskValue || !IsNetMask(std::string(mask)) ||
      !IsHostIpAddress(std::string(first))) {
    result.problem = TRenumberProblem::BadStart;
    result.address = std::string(first);
    return result;
  }
  const std::uint32_t network = *start & *maskValue;
  const std::uint32_t broadcast = network | ~*maskValue;
  if (*start == network) {
    result.problem = TRenumberProblem::BadStart;
    result.address = std::string(first);
    return result;
  }
  std::vector<std::string> addresses;
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Counted in 64 bits, so that a long range cannot wrap round to 0.0.0.0;
    // it stops at the broadcast address at the latest.
    const std::uint64_t value = std::uint64_t{*start} + i;
    // The value rises by one from at most the broadcast address, so the first to fail is the
    // broadcast address itself, the one reported.
    if (value >= broadcast) {
      result.problem = TRenumberProblem::PastNetwork;
      result.address = AddressText(broadcast);
      return result;
    }
    std::string address = AddressText(static_cast<std::uint32_t>(value));
    // The lookup compares text, so the keys of held must be spelled as AddressText writes them.
    const auto holder = held.find(address);
    if (holder != held.end() && holder->second != units[i]) {
      result.problem = TRenumberProblem::Taken;
      result.address = std::move(address);
      result.holder = holder->second;
      return result;
    }
    addresses.push_back(std::move(address));
  }
  // Filled only once every unit has its address, so a refusal never leaves a partial list.
  result.addresses = std::move(addresses);
  return result;
}

}  // namespace kvl
