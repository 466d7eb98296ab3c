// The loopback targets of a simulated fleet.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/FleetTarget.h"

namespace kvl::sim {
namespace {

// One row type serves both outcomes: a nonzero count comes with the first and last address
// expected, and a refused row leaves both empty because they are not looked at.
struct TTargetCase {
  const char* target;
  std::size_t count;  // 0: refused
  const char* first;
  const char* last;
};

TEST(FleetTarget, ExpandsLoopbackTargetsAndRefusesOthers) {
  const std::vector<TTargetCase> cases = {
      {"127.0.0.1", 1, "127.0.0.1", "127.0.0.1"},
      {"127.0.6.0/24", 254, "127.0.6.1", "127.0.6.254"},
      {"127.0.6.77/24", 254, "127.0.6.1", "127.0.6.254"},
      {"127.0.4.0/22", 1022, "127.0.4.1", "127.0.7.254"},
      {"127.0.6.8/30", 2, "127.0.6.9", "127.0.6.10"},
      {"127.0.6.8/31", 2, "127.0.6.8", "127.0.6.9"},
      {"127.0.6.8/32", 1, "127.0.6.8", "127.0.6.8"},
      {"127.1.2.250-127.1.3.4", 11, "127.1.2.250", "127.1.3.4"},
      {"127.0.6.10-20", 11, "127.0.6.10", "127.0.6.20"},
      {"127.0.6.10-10", 1, "127.0.6.10", "127.0.6.10"},
      {"127.0.16.0/20", 4094, "127.0.16.1", "127.0.31.254"},
      // Refused: not loopback, too large, reversed, malformed.
      {"10.0.0.1", 0, "", ""},
      {"126.255.255.255-127.0.0.1", 0, "", ""},
      {"127.255.255.254-128.0.0.1", 0, "", ""},
      {"127.0.0.0/8", 0, "", ""},
      {"127.0.0.0/15", 0, "", ""},
      {"127.0.0.0/19", 0, "", ""},
      {"127.0.0.0/33", 0, "", ""},
      {"127.0.6.20-10", 0, "", ""},
      {"127.0.6.20-127.0.6.19", 0, "", ""},
      {"127.0.6.1-256", 0, "", ""},
      {"127.0.6", 0, "", ""},
      {"127.0.6.1/", 0, "", ""},
      {"127.0.6.1-", 0, "", ""},
      {"", 0, "", ""},
      {"localhost", 0, "", ""},
  };
  for (const TTargetCase& c : cases) {
    SCOPED_TRACE(c.target);
    std::vector<std::uint32_t> addresses;
    const std::string error = ParseFleetTarget(c.target, addresses);
    if (c.count == 0) {
      EXPECT_NE(error, "");
      EXPECT_TRUE(addresses.empty());
      continue;
    }
    EXPECT_EQ(error, "");
    // A wrong count has to stop the test here, because front() and back() are undefined on an
    // empty vector.
    ASSERT_EQ(addresses.size(), c.count);
    EXPECT_EQ(DottedAddress(addresses.front()), c.first);
    EXPECT_EQ(DottedAddress(addresses.back()), c.last);
  }
}

TEST(FleetTarget, SaysWhyATargetIsRefused) {
  std::vector<std::uint32_t> addresses;
  EXPECT_NE(ParseFleetTarget("192.168.1.0/24", addresses).find("loopback"), std::string::npos);
  EXPECT_NE(ParseFleetTarget("127.0.6.9-3", addresses).find("reversed"), std::string::npos);
  // A /16 spans 65536 addresses, far over the limit, while the /20 in the table above passes with
  // 4094.
  EXPECT_NE(ParseFleetTarget("127.0.0.0/16", addresses).find("at most 4096"), std::string::npos);
}

}  // namespace
}  // namespace kvl::sim
