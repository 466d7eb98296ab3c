/*
 * Checks the IPv4 address routines against tables of texts and, in the last test, against an RE2
 * pattern run over random texts. The tables share one rule: a text without four dotted numbers
 * counts as no address and gives zeros, while a text that holds such a pattern but has extra
 * characters or a part above 255 makes the splitting and converting routines throw
 * TIpAddressError. The yes-or-no checks for address, host, mask and network answer false in both
 * situations. The last test works the same rule out from the regular expression match and compares
 * the outcomes.
 */
#include "address/Ipv4Address.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>

#include <cstdint>
#include <string>

namespace kvl {
namespace {

struct TAddressCase {
  const char* text;
  bool isIp;
  bool isHost;
  bool isMask;
};

TEST(Ipv4Address, Checks) {
  const TAddressCase cases[] = {
      {"0.0.0.0", true, true, true},           {"255.255.255.255", true, false, true},
      {"255.255.255.0", true, false, true},    {"255.255.255.000", true, false, false},
      {"255.255.255.0 ", false, false, false}, {"255.0.255.0", true, false, false},
      {"010.1.1.1", true, true, false},        {"010.001.000.009", true, true, false},
      {"192.168.1.2", true, true, false},      {"192.168.1.20", true, true, false},
      {"223.255.255.255", true, true, false},  {"224.0.0.0", true, false, true},
      {"224.0.0.1", true, false, false},       {"127.0.0.1", true, true, false},
      {"1.2.3.0", true, true, false},          {"1.2.3.255", true, true, false},
      {" 1.2.3.4", false, false, false},       {"1.2.3.4 ", false, false, false},
      {"1.2.3.4.5", false, false, false},      {"1234.5.6.7", false, false, false},
      {"1.2.3.4567", false, false, false},     {"1.2.3.256", false, false, false},
      {"192.168.1.256", false, false, false},  {"192.168.1", false, false, false},
      {"192.168.1.2.3", false, false, false},  {"1.2.3", false, false, false},
      {"a.b.c.d", false, false, false},        {"", false, false, false},
      {"1..2.3", false, false, false},         {"+1.2.3.4", false, false, false},
      {"１.2.3.4", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsIpAddress(c.text), c.isIp);
    EXPECT_EQ(IsHostIpAddress(c.text), c.isHost);
    EXPECT_EQ(IsNetMask(c.text), c.isMask);
  }
}

TEST(Ipv4Address, AllContiguousMasksAndNoOthers) {
  for (int prefix = 0; prefix <= 32; ++prefix) {
    // Shifting a 32-bit value by 32 is undefined in C++, so prefix 0 is handled apart. Prefix 24
    // shifts by 8 and gives 0xFFFFFF00, which becomes 255.255.255.0.
    const std::uint32_t m = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    const std::string text = std::to_string(m >> 24) + "." + std::to_string((m >> 16) & 255) + "." +
                             std::to_string((m >> 8) & 255) + "." + std::to_string(m & 255);
    EXPECT_TRUE(IsNetMask(text)) << text;
  }
  // 253 is binary 11111101, so a zero stands between ones; the next text starts with zeros and has
  // the ones after them.
  EXPECT_FALSE(IsNetMask("255.255.255.253"));
  EXPECT_FALSE(IsNetMask("0.255.255.255"));
}

struct TSplitCase {
  const char* text;
  bool raises;
  // The bytes expected after the call, also when it throws.
  std::uint8_t b[4];
};

TEST(Ipv4Address, SplitBytes) {
  const TSplitCase cases[] = {
      {"192.168.1.10", false, {192, 168, 1, 10}},
      {"010.001.000.009", false, {10, 1, 0, 9}},
      {"0.0.0.0", false, {0, 0, 0, 0}},
      {"255.255.255.255", false, {255, 255, 255, 255}},
      {"", false, {0, 0, 0, 0}},
      {"1.2.3", false, {0, 0, 0, 0}},
      {"a.b.c.d", false, {0, 0, 0, 0}},
      {"...", false, {0, 0, 0, 0}},
      {" 1.2.3.4", true, {0, 0, 0, 0}},
      {"1.2.3.4 ", true, {0, 0, 0, 0}},
      {"1.2.3.4.5", true, {0, 0, 0, 0}},
      {"1234.5.6.7", true, {0, 0, 0, 0}},
      {"1.2.3.256", true, {0, 0, 0, 0}},
      {"300.1.1.1", true, {0, 0, 0, 0}},
      {"192.168.1.300", true, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // No row expects a 7, so an output that the routine left untouched shows up.
    std::uint8_t b1 = 7, b2 = 7, b3 = 7, b4 = 7;
    if (c.raises) {
      // EXPECT_THROW would not give access to the message, which is compared too.
      try {
        SplitBytes(c.text, b1, b2, b3, b4);
        ADD_FAILURE() << "no error raised";
      } catch (const TIpAddressError& e) {
        EXPECT_STREQ(e.what(), "SplitBytes: Неправильный IP-адрес!");
      }
    } else {
      EXPECT_NO_THROW(SplitBytes(c.text, b1, b2, b3, b4));
    }
    EXPECT_EQ(b1, c.b[0]);
    EXPECT_EQ(b2, c.b[1]);
    EXPECT_EQ(b3, c.b[2]);
    EXPECT_EQ(b4, c.b[3]);
  }
}

TEST(Ipv4Address, Conversions) {
  // The first part is the highest byte: 192, 168, 1 and 10 are C0, A8, 01 and 0A.
  EXPECT_EQ(IpToLongWord("192.168.1.10"), 0xC0A8010Au);
  EXPECT_EQ(IpToLongWord("1.0.0.0"), 1u << 24);
  EXPECT_EQ(IpToLongWord("0.0.0.0"), 0u);
  EXPECT_EQ(IpToLongWord("..."), 0u);
  EXPECT_THROW(IpToLongWord("300.0.0.1"), TIpAddressError);

  std::string s1 = "x", s2 = "x", s3 = "x", s4 = "x";
  // Leading zeros are dropped and the part stays decimal: 010 gives 10, not 8.
  SplitIpToStrings("010.1.1.1", s1, s2, s3, s4);
  EXPECT_EQ(s1 + "|" + s2 + "|" + s3 + "|" + s4, "10|1|1|1");
  SplitIpToStrings("", s1, s2, s3, s4);
  EXPECT_EQ(s1 + "|" + s2 + "|" + s3 + "|" + s4, "0|0|0|0");
  // Unlike SplitBytes, which clears its outputs before the error leaves it, this routine must keep
  // the caller's strings when it throws.
  s1 = s2 = s3 = s4 = "kept";
  EXPECT_THROW(SplitIpToStrings("192.168.1.300", s1, s2, s3, s4), TIpAddressError);
  EXPECT_EQ(s1 + "|" + s2 + "|" + s3 + "|" + s4, "kept|kept|kept|kept");
}

TEST(Ipv4Address, Multicast) {
  const std::pair<const char*, bool> cases[] = {
      {"224.0.0.255", false}, {"224.0.1.0", true}, {"239.255.255.255", true}, {"240.0.0.0", false},
      {"0.0.0.0", false},     {"", false},         {"239.1.2.3", true},       {"abc", false},
  };
  for (const auto& [text, multicast] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(IsMulticastIp(text), multicast);
  }
  EXPECT_THROW(IsMulticastIp("239.1.2.3 "), TIpAddressError);
}

TEST(Ipv4Address, SameNetwork) {
  struct TCase {
    const char* address;
    const char* mask;
    const char* gateway;
    bool same;
  };
  const TCase cases[] = {
      {"192.168.1.10", "255.255.255.0", "192.168.1.1", true},
      {"192.168.1.10", "255.255.255.0", "192.168.2.1", false},
      {"192.168.1.10", "0.0.0.0", "10.9.8.7", true},
      {"192.168.1.10", "255.255.255.255", "192.168.1.10", true},
      {"192.168.1.10", "255.255.255.255", "192.168.1.11", false},
      {"192.168.1.10", "255.255.255.0", "", false},
      {"192.168.1.10", "255.255.255.0", "224.0.0.1", false},
      {"192.168.1.10", "255.0.255.0", "192.168.1.1", false},
      {"224.1.1.1", "0.0.0.0", "192.168.1.1", false},
      {"192.168.1.10 ", "255.255.255.0", "192.168.1.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " / " + c.mask + " / " + c.gateway);
    EXPECT_EQ(IsSameNetwork(c.address, c.mask, c.gateway), c.same);
  }
}

// The address routines against the dotted-address pattern run by a regular
// expression engine: search for the leftmost match, then compare it with the
// whole text. Random texts over digits, dots and a blank.
TEST(Ipv4Address, ValueAndCanonicalText) {
  EXPECT_EQ(AddressValue("10.0.0.010"), 0x0A00000Au);
  // A refused text gives an empty result instead of an exception, so callers must test it before
  // reading the value.
  EXPECT_FALSE(AddressValue("10.0.0.1 "));
  EXPECT_FALSE(AddressValue("10.0.0.256"));
  EXPECT_EQ(AddressText(0xC0A80101u), "192.168.1.1");
  EXPECT_EQ(AddressText(*AddressValue("010.000.0.09")), "10.0.0.9");
}

TEST(Ipv4Address, AgreesWithThePatternOnRandomTexts) {
  const RE2 pattern(R"((\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3}))");
  // The fixed seed repeats the same texts in each run, so a failure can be reproduced.
  std::mt19937 random(2026);
  // Four of the 17 characters are dots, which makes four-part texts frequent enough. The array
  // also holds the closing NUL, hence the minus one where it is indexed.
  const char alphabet[] = "0123456789....  9";
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // Lengths run from 0 to 15, and 15 is the length of the longest address, 255.255.255.255.
    const int length = static_cast<int>(random() % 16);
    for (int k = 0; k < length; ++k) text += alphabet[random() % (sizeof alphabet - 1)];
    SCOPED_TRACE("\"" + text + "\"");

    re2::StringPiece whole, g[4];
    const bool found =
        RE2::PartialMatch(text, "(" + pattern.pattern() + ")", &whole, &g[0], &g[1], &g[2], &g[3]);
    bool raises = false;
    std::uint8_t expected[4] = {0, 0, 0, 0};
    if (found) {
      raises = whole.size() != text.size();
      for (int k = 0; k < 4 && !raises; ++k) {
        // The pattern allows at most three digits, so the number is at most 999 and stoi cannot
        // overflow.
        const int v = std::stoi(std::string(g[k]));
        if (v > 255) raises = true;
        // A part such as 300 would be stored as 44, but raises is already set then, so the loop
        // stops and the array is cleared.
        expected[k] = static_cast<std::uint8_t>(v);
      }
      if (raises) std::fill(std::begin(expected), std::end(expected), 0);
    }
    EXPECT_EQ(IsIpAddress(text), found && !raises);

    // Left without values on purpose of the check below, which reads them only after a call that
    // did not throw; such a call must set all four, even for a text without an address.
    std::uint8_t b[4];
    bool raised = false;
    try {
      SplitBytes(text, b[0], b[1], b[2], b[3]);
    } catch (const TIpAddressError&) {
      raised = true;
    }
    EXPECT_EQ(raised, raises);
    if (!raised) {
      for (int k = 0; k < 4; ++k) EXPECT_EQ(b[k], expected[k]);
    }
  }
}

}  // namespace
}  // namespace kvl
