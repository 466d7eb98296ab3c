// The simulator's command line: its options, their checks and messages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/SimOptions.h"

namespace kvl::sim {
namespace {

TEST(SimOptions, TakesTheDocumentedOptions) {
  TSimOptions options;
  // An empty return value means that the arguments were accepted.
  ASSERT_EQ(
      ParseSimOptions({"--kind", "ck", "--address=127.000.0.9", "--port", "8080", "--port", "080",
                       "--password", "pw", "--any-password", "--restart-after-apply", ".5"},
                      options),
      "");
  EXPECT_EQ(options.kind, TDeviceKind::CK);
  // Octets with leading zeros are read as decimal and stored in the short form. The port 080
  // likewise becomes 80.
  EXPECT_EQ(options.address, "127.0.0.9");
  EXPECT_EQ(options.ports, (std::vector<int>{8080, 80}));
  EXPECT_TRUE(options.portsGiven);
  EXPECT_EQ(options.password, "pw");
  EXPECT_TRUE(options.anyPassword);
  EXPECT_EQ(options.restartSeconds, 0.5);

  // The same object is filled again, so this also checks that a parse starts from the defaults:
  // ports 8080 and 80 of the first call are gone, and portsGiven is false again.
  ASSERT_EQ(ParseSimOptions({"--fleet", "127.0.9.1-4", "--ck-every", "2"}, options), "");
  EXPECT_EQ(options.fleetAddresses.size(), 4u);
  EXPECT_EQ(options.ckEvery, 2);
  // A fleet without --port listens on two ports, a single unit on just one, as the next block
  // shows.
  EXPECT_EQ(options.ports, (std::vector<int>{kDefaultSimPort, kFleetSecondPort}));
  EXPECT_FALSE(options.portsGiven);

  ASSERT_EQ(ParseSimOptions({}, options), "");
  EXPECT_EQ(options.kind, TDeviceKind::OK);
  EXPECT_EQ(options.address, "127.0.0.1");
  EXPECT_EQ(options.ports, std::vector<int>{kDefaultSimPort});
  EXPECT_FALSE(options.password);
  EXPECT_FALSE(options.anyPassword);

  ASSERT_EQ(ParseSimOptions({"--port", "1", "--help"}, options), "");
  EXPECT_TRUE(options.help);
  ASSERT_EQ(ParseSimOptions({"--version"}, options), "");
  EXPECT_TRUE(options.version);
}

// Some values are refused for their form, not their size: 0x50 would be port 80 and 1e3 would be
// 1000 seconds, both within the limits, while 65536 and 3600.5 lie just past them.
TEST(SimOptions, RefusesBadArgumentsWithTheirReason) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--kind", "xx"}, "--kind: must be ok or ck, not \"xx\""},
      {{"--address", "1.2.3"}, "--address: must be a dotted IPv4 address, not \"1.2.3\""},
      {{"--port", "0"}, "--port: must be a number from 1 to 65535, not \"0\""},
      {{"--port", "0x50"}, "--port: must be a number from 1 to 65535, not \"0x50\""},
      {{"--port", "65536"}, "--port: must be a number from 1 to 65535, not \"65536\""},
      {{"--port", "80", "--port", "80"}, "port 80 given twice"},
      {{"--fleet", "127.0.9.1", "--ck-every", "-1"},
       "--ck-every: must be a whole number from 1, not \"-1\""},
      {{"--restart-after-apply", "1e3"}, "--restart-after-apply: must be seconds from 0 to 3600"},
      {{"--restart-after-apply", "3600.5"},
       "--restart-after-apply: must be seconds from 0 to 3600"},
      {{"--fleet", "10.0.0.1"}, "--fleet: "},
      {{"--fleet", "127.0.9.1", "--kind", "ck"}, "--fleet sets the addresses and kinds itself"},
      {{"--ck-every", "2"}, "--ck-every needs --fleet"},
      {{"--bogus"}, "unknown option: --bogus"},
      {{"stray"}, "extra argument: stray"},
      {{"--kind"}, "--kind"},
      {{"--any-password=no"}, "--any-password: takes no value"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    TSimOptions options;
    const std::string error = ParseSimOptions(args, options);
    // Only the start of the error is compared, so short entries such as "--kind" leave the rest of
    // the wording open, and a failure prints the full error.
    EXPECT_EQ(error.substr(0, message.size()), message) << error;
  }
}

}  // namespace
}  // namespace kvl::sim
