#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvl::sim {

// A simulated fleet holds at most this many units (a /20 of loopback).
inline constexpr std::size_t kMaxFleetUnits = 4096;

// The loopback addresses of a fleet target, in ascending order, in the
// notation of kvlctl's fleet targets (Targets.h) without "@FILE":
//   A.B.C.D          one address;
//   A.B.C.D/N        N from 16 to 32; up to /30 without the network and
//                    broadcast addresses;
//   A.B.C.D-E.F.G.H  an inclusive range;
//   A.B.C.D-H        the same with only the last byte given.
// Every address must lie in 127.0.0.0/8. Returns the error text, empty when
// the target is valid.
std::string ParseFleetTarget(const std::string& text, std::vector<std::uint32_t>& addresses);

// A dotted address (four decimal numbers up to 255); nothing for any other text.
std::optional<std::uint32_t> ParseDottedAddress(const std::string& text);
// Written without leading zeros.
std::string DottedAddress(std::uint32_t address);

inline bool IsLoopbackAddress(std::uint32_t address) {
  return (address >> 24) == 127;
}

}  // namespace kvl::sim
