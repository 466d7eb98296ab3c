/*
 * Checks how kvlctl turns its arguments into settings, without starting a process or contacting a
 * unit. Each case passes a fresh command object to ParseCommandLine, which fills it and returns an
 * error whose message is empty on success. The tests then read the values back from the command,
 * covering number formats and ranges, the order of options and the defaults.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/ApplyCommand.h"
#include "cli/KvlctlCommandLine.h"
#include "cli/ReadCommand.h"

namespace kvl::cli {
namespace {

using std::chrono::milliseconds;

// Digits beyond the millisecond are cut, so 1.2344 gives 1234 ms. The range is checked on the
// number as written: 3600.0009 would be cut to exactly 3600000 ms, yet it is refused. Leading and
// trailing zeros do not count against it.
TEST(CommandLine, TimeoutTakesWholeAndDecimalSeconds) {
  const std::vector<std::pair<const char*, milliseconds>> accepted = {
      {"30", milliseconds(30'000)},
      {"0.5", milliseconds(500)},
      {".5", milliseconds(500)},
      {"2.", milliseconds(2'000)},
      {"0.001", milliseconds(1)},
      {"0.29", milliseconds(290)},
      {"1.2344", milliseconds(1'234)},
      {"3600", milliseconds(3'600'000)},
      {"0003600.000", milliseconds(3'600'000)},
      {"3600.0000", milliseconds(3'600'000)},
  };
  for (const auto& [text, expected] : accepted) {
    SCOPED_TRACE(text);
    TReadCommand read;
    TKvlctlCommandLine line;
    EXPECT_EQ(ParseCommandLine({"read", "--timeout", text, "10.0.0.1"}, {&read}, line).message, "");
    EXPECT_EQ(read.Arguments().stallTimeout, expected);
  }
  for (const char* text :
       {"0", "0.0009", "3600.001", "3600.0009", "3600.00000001", "10000", "-1", "+1", "1e3", "0x10",
        "abc", "", ".", "1.2.3", " 1", "1 ", "inf", "nan"}) {
    SCOPED_TRACE(text);
    TReadCommand read;
    TKvlctlCommandLine line;
    // The message repeats the text as given, so blanks and an empty value can be seen between the
    // quotes.
    EXPECT_EQ(ParseCommandLine({"read", "--timeout", text, "10.0.0.1"}, {&read}, line).message,
              std::string("--timeout: must be a number of seconds from 0.001 to 3600, such as 0.5 "
                          "or 30, not \"") +
                  text + "\"");
  }
}

// A leading zero does not mean octal: 010 is 10, not 8. The number of 23 digits does not fit in 64
// bits and must be refused, not wrapped into the range.
TEST(CommandLine, JobsTakeDecimalWholeNumbersInRange) {
  for (const auto& [text, expected] : std::vector<std::pair<const char*, std::size_t>>{
           {"1", 1}, {"010", 10}, {"512", 512}, {"0512", 512}}) {
    SCOPED_TRACE(text);
    TApplyCommand apply;
    TKvlctlCommandLine line;
    EXPECT_EQ(
        ParseCommandLine({"apply", "--plan", "plan.csv", "--jobs", text}, {&apply}, line).message,
        "");
    EXPECT_EQ(apply.PlanRun().jobs, expected);
  }
  for (const char* text :
       {"0", "513", "-1", "+1", "0x10", "1e2", "1.0", "", "abc", " 1", "99999999999999999999999"}) {
    SCOPED_TRACE(text);
    TApplyCommand apply;
    TKvlctlCommandLine line;
    EXPECT_EQ(
        ParseCommandLine({"apply", "--plan", "plan.csv", "--jobs", text}, {&apply}, line).message,
        std::string("--jobs: must be a whole number from 1 to 512, not \"") + text + "\"");
  }
}

TEST(CommandLine, ReadOptionsMayStandAroundTheAddress) {
  TReadCommand read;
  TKvlctlCommandLine line;
  EXPECT_EQ(
      ParseCommandLine({"read", "10.0.0.1", "--timeout=0.25", "--json"}, {&read}, line).message,
      "");
  EXPECT_EQ(line.action, TKvlctlCommandLine::TAction::Run);
  // The line points to the command object that was passed in, not to a copy, so the command has to
  // outlive it.
  EXPECT_EQ(line.command, &read);
  EXPECT_EQ(read.Arguments().address, "10.0.0.1");
  EXPECT_TRUE(read.Arguments().json);
  EXPECT_EQ(read.Arguments().stallTimeout, milliseconds(250));

  // A second command object shows the defaults, free of what the first parse stored.
  TReadCommand plain;
  EXPECT_EQ(ParseCommandLine({"read", "10.0.0.1"}, {&plain}, line).message, "");
  EXPECT_FALSE(plain.Arguments().json);
  EXPECT_EQ(plain.Arguments().stallTimeout, kDefaultStallTimeout);
}

TEST(CommandLine, ApplyTakesTheFieldsInOrderAndItsOptions) {
  TApplyCommand apply;
  TKvlctlCommandLine line;
  const TUsageError error =
      ParseCommandLine({"apply", "--set", "volume=40", "10.0.0.1", "--set=stream_address=239.1.1.1",
                        "--no-verify", "--verify-wait", "2.5", "--set", "volume=50"},
                       {&apply}, line);
  EXPECT_EQ(error.message, "");
  // Both values for volume are kept in the order given, with the address standing between the
  // options; the parser neither merges nor rejects repeats.
  EXPECT_EQ(apply.Fields(),
            (std::vector<TSettingsField>{
                {"volume", "40"}, {"stream_address", "239.1.1.1"}, {"volume", "50"}}));
  EXPECT_FALSE(apply.Options().verify);
  EXPECT_FALSE(apply.Options().dryRun);
  EXPECT_EQ(apply.Options().verifyWait, milliseconds(2'500));

  // Verification is on unless it is turned off, and --dry-run leaves that option as it was. An
  // apply without fields is accepted at this stage.
  TApplyCommand defaults;
  EXPECT_EQ(ParseCommandLine({"apply", "10.0.0.1", "--dry-run"}, {&defaults}, line).message, "");
  EXPECT_TRUE(defaults.Options().verify);
  EXPECT_TRUE(defaults.Options().dryRun);
  EXPECT_EQ(defaults.Options().verifyWait, kDefaultVerifyWait);
  EXPECT_TRUE(defaults.Fields().empty());
}

}  // namespace
}  // namespace kvl::cli
