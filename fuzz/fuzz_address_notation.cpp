// The address checks and conversions must agree with each other on any text,
// raise nothing but TIpAddressError, and the stream notation must raise
// nothing at all. Input: one text; split at line feeds it also gives the
// address, mask and gateway of a network test.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "address/Ipv4Address.h"
#include "address/StreamAddress.h"

namespace {

// Stops on the first broken rule: abort is what makes the fuzzer keep the input. The text is
// printed as a C string, so a zero byte inside it cuts the message short.
void Require(bool condition, const char* what, const std::string& text) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s, for the text \"%s\"\n", what, text.c_str());
  std::abort();
}

bool IsContiguousMask(std::uint32_t value) {
  const std::uint32_t inverted = ~value;
  return (inverted & (inverted + 1)) == 0;
}

std::uint32_t Compose(const std::uint8_t (&bytes)[4]) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

void CheckAddressText(const std::string& text) {
  const bool ip = kvl::IsIpAddress(text);
  const bool host = kvl::IsHostIpAddress(text);
  const bool mask = kvl::IsNetMask(text);
  Require(!host || ip, "a host address is an address", text);
  Require(!mask || ip, "a mask is an address", text);

  // Ones to begin with, so that zeros found later must have been written by SplitBytes itself.
  std::uint8_t bytes[4] = {1, 1, 1, 1};
  bool raised = false;
  try {
    kvl::SplitBytes(text, bytes[0], bytes[1], bytes[2], bytes[3]);
  } catch (const kvl::TIpAddressError&) {
    raised = true;
  }
  const std::uint32_t value = Compose(bytes);
  // A text may be invalid without raising; the bytes must be zero in that case as well.
  if (raised || !ip) Require(value == 0, "SplitBytes yields zeros unless the text is valid", text);

  if (raised) {
    Require(!ip, "SplitBytes raises only for an invalid address", text);
    bool longWordRaised = false;
    try {
      kvl::IpToLongWord(text);
    } catch (const kvl::TIpAddressError&) {
      longWordRaised = true;
    }
    Require(longWordRaised, "IpToLongWord raises where SplitBytes does", text);
    bool stringsRaised = false;
    // Letters no byte could be written as, so even a partial write before the exception shows.
    std::string parts[4] = {"a", "b", "c", "d"};
    try {
      kvl::SplitIpToStrings(text, parts[0], parts[1], parts[2], parts[3]);
    } catch (const kvl::TIpAddressError&) {
      stringsRaised = true;
    }
    Require(stringsRaised, "SplitIpToStrings raises where SplitBytes does", text);
    Require(parts[0] == "a" && parts[1] == "b" && parts[2] == "c" && parts[3] == "d",
            "SplitIpToStrings keeps its outputs when it raises", text);
    return;
  }

  // Reached by invalid texts too, if SplitBytes did not raise for them; their value is 0.
  Require(kvl::IpToLongWord(text) == value, "IpToLongWord composes SplitBytes", text);
  Require(
      kvl::IsMulticastIp(text) == (value >= kvl::MulticastFirstIp && value <= kvl::MulticastLastIp),
      "IsMulticastIp tests the range", text);
  std::string parts[4];
  kvl::SplitIpToStrings(text, parts[0], parts[1], parts[2], parts[3]);
  for (int i = 0; i < 4; ++i) {
    Require(parts[i] == std::to_string(bytes[i]), "SplitIpToStrings writes the bytes", text);
  }
  if (!ip) return;

  Require(host == (bytes[0] < 224), "a host address has a first number below 224", text);
  // std::to_string writes no leading zeros, so each address has one canonical form, the only one a
  // mask may be written in.
  const std::string canonical = parts[0] + "." + parts[1] + "." + parts[2] + "." + parts[3];
  Require(kvl::IsIpAddress(canonical) && kvl::IpToLongWord(canonical) == value,
          "the canonical form is the same address", text);
  Require(mask == (text == canonical && IsContiguousMask(value)),
          "a mask is a contiguous mask in canonical form", text);

  // The address in the stream notation the device uses.
  kvl::TStreamAddressKind kind = kvl::skNone;
  std::string address;
  // The outputs are compared only after a successful parse.
  const bool request = kvl::ParseStreamAddress("brtp://" + text + ":4444", kind, address);
  Require(request == host && (!request || (kind == kvl::skRequest && address == text)),
          "brtp:// reads host addresses", text);
  // Compared as text: another spelling of the zero address must not be read as unicast.
  const bool receive = kvl::ParseStreamAddress("rtp://" + text + ":4444", kind, address);
  Require(receive == (text == "0.0.0.0" || kvl::IsMulticastIp(text)),
          "rtp:// reads 0.0.0.0 and multicast addresses", text);
}

// No exception is caught here, so one raised by the parser ends the run as a failure.
void CheckStreamText(const std::string& text) {
  // Both outputs start with values that a failed parse has to replace.
  kvl::TStreamAddressKind kind = kvl::skHttp;
  std::string address = "stale";
  const bool recognised = kvl::ParseStreamAddress(text, kind, address);
  if (!recognised) {
    Require(kind == kvl::skNone && address.empty(), "a failed parse clears its outputs", text);
    return;
  }
  const char* scheme = kind == kvl::skRequest ? "brtp://"
                       : kind == kvl::skHttp  ? "http://"
                                              : "rtp://";
  const std::string head = scheme + address + ":";
  Require(kind != kvl::skNone && text.compare(0, head.size(), head) == 0,
          "the text is scheme, address and port", text);
  // The prefix was checked just above, so the start lies within the text and substr cannot throw.
  const std::string port = text.substr(head.size());
  Require(!port.empty() && port.find_first_not_of("0123456789") == std::string::npos,
          "the port is digits", text);
  Require(kvl::IsIpAddress(address), "the address is valid", text);
  switch (kind) {
    case kvl::skUnicast:
      Require(address == "0.0.0.0", "unicast is 0.0.0.0", text);
      break;
    case kvl::skMulticast:
      Require(kvl::IsMulticastIp(address), "multicast is in the range", text);
      break;
    default:
      Require(kvl::IsHostIpAddress(address), "request and http need a host address", text);
      break;
  }
}

void CheckNetwork(const std::string& address, const std::string& mask, const std::string& gateway) {
  const bool same = kvl::IsSameNetwork(address, mask, gateway);
  const bool valid =
      kvl::IsHostIpAddress(address) && kvl::IsNetMask(mask) && kvl::IsHostIpAddress(gateway);
  const std::string all = address + "|" + mask + "|" + gateway;
  Require(!same || valid, "only valid texts lie in one network", all);
  // The conversions below raise for an invalid address, so they wait for valid texts.
  if (!valid) return;
  const std::uint32_t m = kvl::IpToLongWord(mask);
  Require(same == ((kvl::IpToLongWord(address) & m) == (kvl::IpToLongWord(gateway) & m)),
          "one network under the mask", all);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckAddressText(text);
  CheckStreamText(text);
  const std::size_t first = text.find('\n');
  const std::size_t second =
      first == std::string::npos ? std::string::npos : text.find('\n', first + 1);
  if (second != std::string::npos) {
    CheckNetwork(text.substr(0, first), text.substr(first + 1, second - first - 1),
                 text.substr(second + 1));
  }
  return 0;
}
