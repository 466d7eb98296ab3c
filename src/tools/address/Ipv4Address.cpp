#include "Ipv4Address.h"

#include <array>
#include <optional>
#include <string_view>

#include "common/TextChars.h"

namespace kvl {

TIpAddressError::TIpAddressError() : std::runtime_error(kSplitBytesErrorText) {}

namespace {

// The first (leftmost) match of (\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3}) in a
// text. A group followed by a dot must take its whole digit run (a shorter one
// would be followed by a digit), so it matches only runs of one to three
// digits; the last group takes up to three digits greedily.
struct TDottedMatch {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::array<std::string_view, 4> groups;
};

// The end of the digit run that starts at `pos`.
std::size_t DigitRunEnd(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsAsciiDigit(text[pos])) ++pos;
  return pos;
}

// Groups two to four from `pos`, just after the first group's dot; the end of
// the match, or nothing.
std::optional<std::size_t> MatchLastGroups(std::string_view text, std::size_t pos,
                                           TDottedMatch& m) {
  for (int g = 1; g < 4; ++g) {
    const std::size_t runEnd = DigitRunEnd(text, pos);
    const std::size_t run = runEnd - pos;
    if (g < 3) {
      if (run < 1 || run > 3 || runEnd >= text.size() || text[runEnd] != '.') return std::nullopt;
      m.groups[g] = text.substr(pos, run);
      pos = runEnd + 1;
    } else {
      if (run < 1) return std::nullopt;
      const std::size_t taken = run < 3 ? run : 3;
      m.groups[g] = text.substr(pos, taken);
      pos += taken;
    }
  }
  return pos;
}

// Linear in the text: the first group can only end a digit run that a dot
// follows, and starts at most three digits before that dot; what follows the
// dot does not depend on where in the run the match starts, so each run is
// tried once.
std::optional<TDottedMatch> FindDottedAddress(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!IsAsciiDigit(text[pos])) {
      ++pos;
      continue;
    }
    const std::size_t runEnd = DigitRunEnd(text, pos);
    if (runEnd < text.size() && text[runEnd] == '.') {
      TDottedMatch m;
      m.begin = runEnd - pos > 3 ? runEnd - 3 : pos;
      m.groups[0] = text.substr(m.begin, runEnd - m.begin);
      if (const auto end = MatchLastGroups(text, runEnd + 1, m)) {
        m.end = *end;
        return m;
      }
    }
    pos = runEnd;
  }
  return std::nullopt;
}

unsigned GroupValue(std::string_view digits) {
  unsigned v = 0;
  for (char c : digits) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

// Both checks: the text is exactly one dotted address with every number up to
// 255, and the first number at most `firstLimit`.
bool IsDottedAddress(std::string_view text, unsigned firstLimit) {
  // Longer text cannot be one address; refusing it unread keeps a long run of
  // digits cheap.
  if (text.size() > kMaxDottedAddressLength) return false;
  const auto m = FindDottedAddress(text);
  if (!m || m->begin != 0 || m->end != text.size()) return false;
  for (int g = 0; g < 4; ++g) {
    const unsigned v = GroupValue(m->groups[g]);
    if (v > 255 || (g == 0 && v > firstLimit)) return false;
  }
  return true;
}

constexpr std::array<const char*, 33> NetMaskTable = {
    "0.0.0.0",         "128.0.0.0",       "192.0.0.0",       "224.0.0.0",       "240.0.0.0",
    "248.0.0.0",       "252.0.0.0",       "254.0.0.0",       "255.0.0.0",       "255.128.0.0",
    "255.192.0.0",     "255.224.0.0",     "255.240.0.0",     "255.248.0.0",     "255.252.0.0",
    "255.254.0.0",     "255.255.0.0",     "255.255.128.0",   "255.255.192.0",   "255.255.224.0",
    "255.255.240.0",   "255.255.248.0",   "255.255.252.0",   "255.255.254.0",   "255.255.255.0",
    "255.255.255.128", "255.255.255.192", "255.255.255.224", "255.255.255.240", "255.255.255.248",
    "255.255.255.252", "255.255.255.254", "255.255.255.255",
};

}  // namespace

bool IsNetMask(const std::string& text) {
  for (auto it = NetMaskTable.rbegin(); it != NetMaskTable.rend(); ++it)
    if (text == *it) return true;
  return false;
}

bool IsIpAddress(const std::string& text) {
  return IsDottedAddress(text, 255);
}

bool IsHostIpAddress(const std::string& text) {
  return IsDottedAddress(text, 223);
}

void SplitBytes(const std::string& text, std::uint8_t& b1, std::uint8_t& b2, std::uint8_t& b3,
                std::uint8_t& b4) {
  b1 = b2 = b3 = b4 = 0;
  const auto m = FindDottedAddress(text);
  if (!m) return;
  if (m->begin != 0 || m->end != text.size()) throw TIpAddressError();
  std::array<std::uint8_t, 4> bytes{};
  for (int g = 0; g < 4; ++g) {
    const unsigned v = GroupValue(m->groups[g]);
    if (v > 255) throw TIpAddressError();
    bytes[g] = static_cast<std::uint8_t>(v);
  }
  b1 = bytes[0];
  b2 = bytes[1];
  b3 = bytes[2];
  b4 = bytes[3];
}

std::uint32_t IpToLongWord(const std::string& text) {
  std::uint8_t b1, b2, b3, b4;
  SplitBytes(text, b1, b2, b3, b4);
  return (std::uint32_t{b1} << 24) | (std::uint32_t{b2} << 16) | (std::uint32_t{b3} << 8) |
         std::uint32_t{b4};
}

bool IsSameNetwork(const std::string& address, const std::string& mask,
                   const std::string& gateway) {
  if (!IsHostIpAddress(address) || !IsNetMask(mask) || !IsHostIpAddress(gateway)) return false;
  const std::uint32_t a = IpToLongWord(address);
  const std::uint32_t m = IpToLongWord(mask);
  const std::uint32_t g = IpToLongWord(gateway);
  return (g & m) == (a & m);
}

bool IsMulticastIp(const std::string& text) {
  const std::uint32_t v = IpToLongWord(text);
  return v >= MulticastFirstIp && v <= MulticastLastIp;
}

void SplitIpToStrings(const std::string& text, std::string& s1, std::string& s2, std::string& s3,
                      std::string& s4) {
  std::uint8_t b1, b2, b3, b4;
  SplitBytes(text, b1, b2, b3, b4);
  s1 = std::to_string(b1);
  s2 = std::to_string(b2);
  s3 = std::to_string(b3);
  s4 = std::to_string(b4);
}

std::optional<std::uint32_t> AddressValue(std::string_view text) {
  if (!IsDottedAddress(text, 255)) return std::nullopt;
  return IpToLongWord(std::string(text));
}

int PrefixLength(std::uint32_t mask) {
  int length = 0;
  while (length < 32 && (mask & (0x80000000u >> length)) != 0) ++length;
  return length;
}

std::string AddressText(std::uint32_t value) {
  return std::to_string(value >> 24) + '.' + std::to_string((value >> 16) & 0xFF) + '.' +
         std::to_string((value >> 8) & 0xFF) + '.' + std::to_string(value & 0xFF);
}

}  // namespace kvl
