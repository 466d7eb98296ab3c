/*
 * Tests the parsing of timeouts and of the read command. Timeouts are checked against a table of
 * accepted texts and a list of refused ones, the read command with two lines parsed one after the
 * other into the same object.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace kvl::cli {
namespace {

using std::chrono::milliseconds;

// Digits past the millisecond are cut off: "1.2345" gives 1234 ms. The range runs from 1 ms to
// 3600 s, so "0.0009" and "3600.001" are refused.
TEST(CommandLine, TimeoutTakesWholeAndDecimalSeconds) {
  const std::vector<std::pair<const char*, milliseconds>> accepted = {
      {"30", milliseconds(30'000)},      {"0.5", milliseconds(500)},
      {".5", milliseconds(500)},         {"2.", milliseconds(2'000)},
      {"0.001", milliseconds(1)},        {"1.2345", milliseconds(1'234)},
      {"3600", milliseconds(3'600'000)}, {"0003600.000", milliseconds(3'600'000)},
  };
  for (const auto& [text, expected] : accepted) {
    SCOPED_TRACE(text);
    milliseconds timeout{0};
    EXPECT_TRUE(ParseTimeoutSeconds(text, timeout));
    EXPECT_EQ(timeout, expected);
  }
  for (const char* text : {"0", "0.0009", "3600.001", "10000", "-1", "+1", "1e3", "0x10", "abc", "",
                           ".", "1.2.3", " 1", "1 ", "inf", "nan"}) {
    SCOPED_TRACE(text);
    // The 7 is a marker: a refused text must leave the caller's value untouched.
    milliseconds timeout{7};
    EXPECT_FALSE(ParseTimeoutSeconds(text, timeout));
    EXPECT_EQ(timeout, milliseconds(7));
  }
}

TEST(CommandLine, ReadOptionsMayStandAroundTheAddress) {
  TCommandLine line;
  EXPECT_EQ(ParseCommandLine({"read", "10.0.0.1", "--timeout=0.25", "--json"}, line), "");
  EXPECT_EQ(line.command, TCommand::Read);
  EXPECT_EQ(line.read.address, "10.0.0.1");
  EXPECT_TRUE(line.read.json);
  EXPECT_EQ(line.read.stallTimeout, milliseconds(250));

  // The line still holds json and 250 ms from the first parse; both must return to their defaults.
  EXPECT_EQ(ParseCommandLine({"read", "10.0.0.1"}, line), "");
  EXPECT_FALSE(line.read.json);
  EXPECT_EQ(line.read.stallTimeout, kDefaultStallTimeout);
}

}  // namespace
}  // namespace kvl::cli
