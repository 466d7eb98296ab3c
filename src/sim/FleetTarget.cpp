#include "FleetTarget.h"

#include <algorithm>
#include <charconv>

#include "Ipv4Address.h"
#include "TextChars.h"

namespace kvl::sim {

namespace {

std::optional<unsigned> ParseSmallNumber(const std::string& text, unsigned limit) {
  if (text.empty() || text.size() > 3 ||
      !std::all_of(text.begin(), text.end(), kvl::IsAsciiDigit)) {
    return std::nullopt;
  }
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > limit) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint32_t> ParseDottedAddress(const std::string& text) {
  if (!kvl::IsIpAddress(text)) return std::nullopt;
  return kvl::IpToLongWord(text);
}

std::string DottedAddress(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::string ParseFleetTarget(const std::string& text, std::vector<std::uint32_t>& addresses) {
  addresses.clear();
  const std::string malformed = "\"" + text +
                                "\" is not a target (A.B.C.D, A.B.C.D/N with N from 16 to 32, "
                                "A.B.C.D-E.F.G.H or A.B.C.D-H)";
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  const std::size_t slash = text.find('/');
  const std::size_t dash = text.find('-');
  if (slash != std::string::npos) {
    const std::optional<std::uint32_t> base = ParseDottedAddress(text.substr(0, slash));
    const std::optional<unsigned> bits = ParseSmallNumber(text.substr(slash + 1), 32);
    if (!base || !bits || *bits < 16) return malformed;
    const std::uint32_t mask = *bits == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> *bits);
    first = *base & mask;
    last = first | ~mask;
    if (*bits <= 30) {
      ++first;
      --last;
    }
  } else if (dash != std::string::npos) {
    const std::optional<std::uint32_t> start = ParseDottedAddress(text.substr(0, dash));
    const std::string end = text.substr(dash + 1);
    if (!start) return malformed;
    first = *start;
    if (const std::optional<std::uint32_t> full = ParseDottedAddress(end)) {
      last = *full;
    } else if (const std::optional<unsigned> lastByte = ParseSmallNumber(end, 255)) {
      last = (first & 0xFFFFFF00u) | *lastByte;
    } else {
      return malformed;
    }
    if (last < first) return "the range " + text + " runs backwards";
  } else {
    const std::optional<std::uint32_t> single = ParseDottedAddress(text);
    if (!single) return malformed;
    first = last = *single;
  }
  if (!IsLoopbackAddress(first) || !IsLoopbackAddress(last)) {
    return "a simulated fleet lives on loopback (127.0.0.0/8) only, not at " + text;
  }
  if (last - first >= kMaxFleetUnits) {
    return "the target " + text + " holds " + std::to_string(std::uint64_t{last} - first + 1) +
           " addresses; a simulated fleet holds at most " + std::to_string(kMaxFleetUnits);
  }
  for (std::uint32_t address = first;; ++address) {
    addresses.push_back(address);
    if (address == last) break;
  }
  return {};
}

}  // namespace kvl::sim
