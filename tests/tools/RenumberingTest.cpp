/*
 * Checks the handing out of consecutive addresses to a list of units: the start address and mask
 * set the range, the list sets the order, and a map of held addresses blocks those in use by other
 * units. A refusal names the problem and the address it met, and gives no addresses at all, so a
 * caller never gets a partly numbered list.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fleet/Renumbering.h"

namespace kvl {
namespace {

const std::vector<std::string> kThreeUnits = {"10.0.0.7", "10.0.0.3", "10.0.0.9"};

TEST(RenumberingTest, GivesConsecutiveAddressesInTheUnitsOrder) {
  const TRenumbering result = NumberConsecutively("192.168.5.20", "255.255.255.0", kThreeUnits, {});
  ASSERT_TRUE(result.Ok());
  EXPECT_EQ(result.addresses,
            std::vector<std::string>({"192.168.5.20", "192.168.5.21", "192.168.5.22"}));
}

TEST(RenumberingTest, AUnitMayKeepItsOwnAddressButNotTakeAnothers) {
  const std::map<std::string, std::string> held = {{"10.0.0.3", "10.0.0.3"},
                                                   {"10.0.0.9", "10.0.0.9"}};
  // 10.0.0.3 would go to the unit at 10.0.0.9 while its own unit holds it.
  TRenumbering result = NumberConsecutively("10.0.0.1", "255.255.255.0", kThreeUnits, held);
  EXPECT_EQ(result.problem, TRenumberProblem::Taken);
  EXPECT_EQ(result.address, "10.0.0.3");
  EXPECT_EQ(result.holder, "10.0.0.3");
  EXPECT_TRUE(result.addresses.empty());

  // The same address is held here too, but by the very unit that receives it, so it is no
  // collision.
  result =
      NumberConsecutively("10.0.0.7", "255.255.255.0", {"10.0.0.7"}, {{"10.0.0.7", "10.0.0.7"}});
  ASSERT_TRUE(result.Ok());
  EXPECT_EQ(result.addresses, std::vector<std::string>({"10.0.0.7"}));
}

TEST(RenumberingTest, RefusesARangePastTheNetworkOrAStartThatIsNoUnitAddress) {
  struct TCase {
    const char* first;
    const char* mask;
    TRenumberProblem problem;
    const char* address;
  };
  const TCase cases[] = {
      {"192.168.5.253", "255.255.255.0", TRenumberProblem::PastNetwork, "192.168.5.255"},
      {"10.1.1.126", "255.255.255.128", TRenumberProblem::PastNetwork, "10.1.1.127"},
      {"172.16.255.254", "255.255.0.0", TRenumberProblem::PastNetwork, "172.16.255.255"},
      {"192.168.5.0", "255.255.255.0", TRenumberProblem::BadStart, "192.168.5.0"},
      {"192.168.5.300", "255.255.255.0", TRenumberProblem::BadStart, "192.168.5.300"},
      {"192.168.5.10", "255.0.255.0", TRenumberProblem::BadStart, "192.168.5.10"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.first);
    const TRenumbering result = NumberConsecutively(c.first, c.mask, kThreeUnits, {});
    EXPECT_EQ(result.problem, c.problem);
    EXPECT_EQ(result.address, c.address);
    EXPECT_TRUE(result.addresses.empty());
  }
  // The last host address of the network is still given.
  EXPECT_TRUE(NumberConsecutively("192.168.5.252", "255.255.255.0", kThreeUnits, {}).Ok());
}

}  // namespace
}  // namespace kvl
