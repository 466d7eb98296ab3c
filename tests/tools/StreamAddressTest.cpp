/*
 * Checks how a stream URL is sorted by scheme and IPv4 address into a kind. One table drives a
 * single loop, which compares the return value and both output arguments of `ParseStreamAddress`
 * for each row. A refused text is expected to give false, `skNone` and an empty address.
 */
#include "address/StreamAddress.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

struct TStreamCase {
  const char* text;
  TStreamAddressKind kind;
  const char* address;
};

TEST(StreamAddress, Classification) {
  const TStreamCase cases[] = {
      {"rtp://0.0.0.0:4444", skUnicast, "0.0.0.0"},
      {"rtp://0.0.0.0:5555", skUnicast, "0.0.0.0"},
      {"rtp://0.0.0.0:99999999", skUnicast, "0.0.0.0"},
      {"rtp://239.1.2.3:4444", skMulticast, "239.1.2.3"},
      {"rtp://224.0.1.0:1", skMulticast, "224.0.1.0"},
      {"rtp://224.0.0.5:4444", skNone, ""},
      {"rtp://240.0.0.1:4444", skNone, ""},
      {"rtp://192.168.1.20:4444", skNone, ""},
      {"brtp://192.168.1.20:4444", skRequest, "192.168.1.20"},
      {"brtp://0.0.0.0:4444", skRequest, "0.0.0.0"},
      {"brtp://239.1.2.3:4444", skNone, ""},
      {"brtp://010.0.0.1:4444", skRequest, "010.0.0.1"},
      {"http://192.168.1.20:80", skHttp, "192.168.1.20"},
      {"http://239.1.2.3:80", skNone, ""},
      {"rtp://00.0.0.0:4444", skNone, ""},
      {"rtp://1.2.3.256:4444", skNone, ""},
      {"RTP://0.0.0.0:4444", skNone, ""},
      {"HTTP://192.168.1.20:80", skNone, ""},
      {"rtp://0.0.0.0", skNone, ""},
      {"rtp://0.0.0.0:", skNone, ""},
      {"rtp:/0.0.0.0:4444", skNone, ""},
      {" rtp://0.0.0.0:4444", skNone, ""},
      {"rtp://0.0.0.0:4444 ", skNone, ""},
      {"rtp://0.0.0.0:4444\n", skNone, ""},
      {"rtp://0.0.0.0:44a", skNone, ""},
      {"rtp://1234.0.0.0:4444", skNone, ""},
      {"rtp://0.0.0.0.0:4444", skNone, ""},
      {"://0.0.0.0:4444", skNone, ""},
      {"udp://239.1.2.3:4444", skNone, ""},
      {"", skNone, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Both outputs start with wrong values, so a refusal that left them untouched would fail the
    // checks.
    TStreamAddressKind kind = skHttp;
    std::string address = "stale";
    EXPECT_EQ(ParseStreamAddress(c.text, kind, address), c.kind != skNone);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(address, c.address);
  }
}

}  // namespace
}  // namespace kvl
