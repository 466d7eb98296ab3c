#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kvl {

// Raised by the conversions for a text that holds a dotted address together
// with other text, or a number above 255.
class TIpAddressError : public std::runtime_error {
 public:
  TIpAddressError();
};

inline constexpr const char* kSplitBytesErrorText = "SplitBytes: Неправильный IP-адрес!";

// "255.255.255.255": no dotted address, leading zeros included, is longer.
inline constexpr std::size_t kMaxDottedAddressLength = 15;

inline constexpr std::uint32_t MulticastFirstIp = 0xE0000100;  // 224.0.1.0
inline constexpr std::uint32_t MulticastLastIp = 0xEFFFFFFF;   // 239.255.255.255

// A mask longer than this leaves no network or broadcast address apart from
// the hosts (/31 and /32).
inline constexpr int kLongestPrefixWithBroadcast = 30;

// The number of leading one bits of a mask: 24 for 255.255.255.0.
int PrefixLength(std::uint32_t mask);

// The checks never raise.
bool IsNetMask(const std::string& text);
bool IsIpAddress(const std::string& text);
bool IsHostIpAddress(const std::string& text);
bool IsSameNetwork(const std::string& address, const std::string& mask, const std::string& gateway);

// The conversions yield zeros for a text without any dotted address and raise
// TIpAddressError for a malformed one.
void SplitBytes(const std::string& text, std::uint8_t& b1, std::uint8_t& b2, std::uint8_t& b3,
                std::uint8_t& b4);
std::uint32_t IpToLongWord(const std::string& text);
bool IsMulticastIp(const std::string& text);
void SplitIpToStrings(const std::string& text, std::string& s1, std::string& s2, std::string& s3,
                      std::string& s4);

// The value of a dotted address (leading zeros read as decimal), or nothing
// for a text that is not exactly one dotted address. Never raises.
std::optional<std::uint32_t> AddressValue(std::string_view text);
// The canonical text of an address: decimal numbers without leading zeros.
std::string AddressText(std::uint32_t value);

}  // namespace kvl
