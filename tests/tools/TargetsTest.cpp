/*
 * Checks how target texts (single addresses, prefixes, ranges and @files) become one ordered list
 * of addresses without duplicates. Most tests pass their texts to `ExpandTargets` and look at the
 * list, or at the problem, target and message of a refusal. A refusal applies to the whole call,
 * so the addresses of earlier good targets are dropped too. Splitting typed text and sorting
 * addresses are tested on their own, and the file tests share a fixture that owns one temporary
 * file.
 */
#include "address/Targets.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kvl {
namespace {

struct TTargetCase {
  std::vector<std::string> targets;
  TTargetProblem problem;
  // Together with the two ends, the count pins down a long expansion without listing it; it is 0
  // for refusals and for empty input.
  std::size_t count;
  std::string first;
  std::string last;
};

TEST(Targets, AcceptedAndRefusedForms) {
  using P = TTargetProblem;
  const std::vector<TTargetCase> cases = {
      {{"192.168.1.7"}, P::None, 1, "192.168.1.7", "192.168.1.7"},
      {{" 010.0.0.09 "}, P::None, 1, "10.0.0.9", "10.0.0.9"},
      {{"192.168.1.77/24"}, P::None, 254, "192.168.1.1", "192.168.1.254"},
      {{"10.1.2.3/16"}, P::None, 65534, "10.1.0.1", "10.1.255.254"},
      {{"10.0.0.0/22"}, P::None, 1022, "10.0.0.1", "10.0.3.254"},
      {{"10.0.0.4/30"}, P::None, 2, "10.0.0.5", "10.0.0.6"},
      {{"10.0.0.5/31"}, P::None, 2, "10.0.0.4", "10.0.0.5"},
      {{"10.0.0.5/32"}, P::None, 1, "10.0.0.5", "10.0.0.5"},
      {{"10.0.0.250-10.0.1.5"}, P::None, 12, "10.0.0.250", "10.0.1.5"},
      {{"10.0.0.0-10.0.255.255"}, P::None, 65536, "10.0.0.0", "10.0.255.255"},
      {{"10.0.0.7-7"}, P::None, 1, "10.0.0.7", "10.0.0.7"},
      {{"10.0.0.1-20"}, P::None, 20, "10.0.0.1", "10.0.0.20"},
      // Duplicates are kept once, in the order of their first occurrence.
      {{"10.0.0.5-6", "10.0.0.1-10", "10.0.0.6"}, P::None, 10, "10.0.0.5", "10.0.0.10"},
      {{"223.255.255.255"}, P::None, 1, "223.255.255.255", "223.255.255.255"},
      {{}, P::None, 0, "", ""},

      {{"10.0.0.1", "10.0.0"}, P::Malformed, 0, "", ""},
      {{"10.0.0.256"}, P::Malformed, 0, "", ""},
      {{"10.0.0.1-256"}, P::Malformed, 0, "", ""},
      {{"10.0.0.1-"}, P::Malformed, 0, "", ""},
      {{"10.0.0.1/"}, P::Malformed, 0, "", ""},
      {{"10.0.0.1/24/8"}, P::Malformed, 0, "", ""},
      {{"host.example"}, P::Malformed, 0, "", ""},
      {{""}, P::Malformed, 0, "", ""},
      {{"10.0.0.0/15"}, P::BadPrefix, 0, "", ""},
      {{"10.0.0.0/33"}, P::BadPrefix, 0, "", ""},
      {{"10.0.0.9-10.0.0.1"}, P::Reversed, 0, "", ""},
      {{"10.0.0.9-3"}, P::Reversed, 0, "", ""},
      {{"224.0.0.1"}, P::NotHost, 0, "", ""},
      {{"223.255.255.250-224.0.0.2"}, P::NotHost, 0, "", ""},
      {{"10.0.0.0-10.1.0.0"}, P::TooMany, 0, "", ""},
      {{"10.0.0.0/16", "10.1.0.0/16"}, P::TooMany, 0, "", ""},
  };
  for (const TTargetCase& c : cases) {
    const std::string shown = ::testing::PrintToString(c.targets);
    const TTargetList list = ExpandTargets(c.targets);
    EXPECT_EQ(list.problem, c.problem) << shown << ": " << list.message;
    EXPECT_EQ(list.Ok(), c.problem == TTargetProblem::None) << shown;
    // Fatal, because `front()` and `back()` below must not run on an empty list.
    ASSERT_EQ(list.addresses.size(), c.count) << shown;
    if (c.count == 0) continue;
    EXPECT_EQ(list.addresses.front(), c.first) << shown;
    EXPECT_EQ(list.addresses.back(), c.last) << shown;
  }
}

// The second and third targets are both wrong, and the report is about the second: the first
// refusal wins.
TEST(Targets, RefusalNamesTheTarget) {
  const TTargetList list = ExpandTargets({"10.0.0.1", "10.0.0.9-10.0.0.1", "bad"});
  EXPECT_EQ(list.target, "10.0.0.9-10.0.0.1");
  EXPECT_EQ(list.message, "10.0.0.9-10.0.0.1: the range is reversed");
  EXPECT_EQ(TargetRefusalText(list, TLanguage::Russian),
            "10.0.0.9-10.0.0.1: конец диапазона стоит раньше начала");
  EXPECT_TRUE(list.addresses.empty());
}

// The /30 yields only .1 and .2, since .3 is its broadcast address; .3 is listed because it was
// given by itself, and first. The last range adds nothing new.
TEST(Targets, ExpandsNoDuplicatesAcrossForms) {
  const TTargetList list = ExpandTargets({"10.0.0.3", "10.0.0.0/30", "10.0.0.1-3"});
  EXPECT_EQ(list.addresses, (std::vector<std::string>{"10.0.0.3", "10.0.0.1", "10.0.0.2"}));
}

class TargetFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned. Binary mode keeps `\r\n` and `\n` exactly as the test wrote them.
    std::ofstream(FPath, std::ios::binary) << text;
    return FPath.string();
  }
  void TearDown() override { std::filesystem::remove(FPath); }

  // The process id keeps test processes running at the same time from sharing a file. Tests within
  // one process reuse the name, which is why `TearDown` removes it.
  std::filesystem::path FPath = std::filesystem::temp_directory_path() /
                                ("kvl-targets-" + std::to_string(::getpid()) + ".txt");
};

TEST_F(TargetFile, ReadsOneTargetALineSkippingBlanksAndComments) {
  const std::string path =
      Write("# site A\r\n10.0.0.1-3\r\n\r\n   \n  # comment\n10.0.1.0/30\n10.0.0.2\n");
  const TTargetList list = ExpandTargets({"10.0.0.9", "@" + path});
  ASSERT_TRUE(list.Ok()) << list.message;
  EXPECT_EQ(list.addresses, (std::vector<std::string>{"10.0.0.9", "10.0.0.1", "10.0.0.2",
                                                      "10.0.0.3", "10.0.1.1", "10.0.1.2"}));
}

TEST_F(TargetFile, BadLineIsNamedWithFileAndLine) {
  const std::string path = Write("10.0.0.1\n\n10.0.0.0/8\n");
  const TTargetList list = ExpandTargets({"@" + path});
  EXPECT_EQ(list.problem, TTargetProblem::BadPrefix);
  EXPECT_EQ(list.target, path + ":3: 10.0.0.0/8");
  EXPECT_TRUE(list.addresses.empty());
}

TEST_F(TargetFile, NestedFileIsRefused) {
  const std::string path = Write("@other.txt\n");
  EXPECT_EQ(ExpandTargets({"@" + path}).problem, TTargetProblem::NestedFile);
}

TEST(Targets, UnreadableFileIsAnErrorNamingIt) {
  const struct {
    std::string path;
    std::string english;
    std::string russian;
  } cases[] = {
      {"/nonexistent/kvl-hosts.txt", "the file cannot be read: the file does not exist",
       "файл не читается: файла нет"},
      {"/tmp", "the file cannot be read: это каталог, а не файл",
       "файл не читается: это каталог, а не файл"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const TTargetList list = ExpandTargets({"@" + c.path});
    EXPECT_EQ(list.problem, TTargetProblem::FileUnreadable);
    EXPECT_EQ(list.message, "@" + c.path + ": " + c.english);
    EXPECT_EQ(TargetRefusalText(list, TLanguage::Russian), "@" + c.path + ": " + c.russian);
  }
}

TEST(Targets, SplitsTextAtBlanksAndCommas) {
  // Neighbouring separators, such as the double comma followed by a tab, must not produce empty
  // targets, which `ExpandTargets` would refuse as malformed.
  EXPECT_EQ(SplitTargetText(" 10.0.0.1, 10.0.0.0/24,,\t@hosts.txt\n10.0.1.1-9 "),
            (std::vector<std::string>{"10.0.0.1", "10.0.0.0/24", "@hosts.txt", "10.0.1.1-9"}));
  EXPECT_TRUE(SplitTargetText(" ,\n ").empty());
}

TEST(Targets, SortsAddressesNumerically) {
  std::vector<std::string> addresses = {"10.0.0.10", "not an address", "9.255.255.255",
                                        "10.0.0.9",  "010.0.0.011",    "10.0.0.2"};
  SortAddresses(addresses);
  EXPECT_EQ(addresses, (std::vector<std::string>{"9.255.255.255", "10.0.0.2", "10.0.0.9",
                                                 "10.0.0.10", "010.0.0.011", "not an address"}));
}

}  // namespace
}  // namespace kvl
