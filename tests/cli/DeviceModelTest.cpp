// The simulated device's pages, read back with the configurator's own scanner.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reading/DeviceReader.h"
#include "reading/PageScanner.h"
#include "sim/DeviceModel.h"

namespace kvl::sim {
namespace {

// What the configurator reads from the settings page for a name.
std::string Scanned(const TDeviceModel& model, const std::string& name) {
  const std::string page = model.SettingsPage();
  std::string value;
  const auto& list = ReadingList();
  // The reading list decides which scanner applies, as the page writes selects and inputs
  // differently. A name that is not in the list is read as an input.
  const auto entry = std::find_if(list.begin(), list.end(),
                                  [&](const TReadingEntry& e) { return e.name == name; });
  if (entry != list.end() && entry->source == TParamSource::Select) {
    GetSelectValue(name, page, value);
  } else {
    GetInputValue(name, page, value);
  }
  return value;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // The search goes on one character after each match, so overlapping matches count too: "aa"
  // occurs twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The parameter is the kind of device, so each TEST_P below runs once for OK and once for CK.
class DeviceModelKinds : public ::testing::TestWithParam<TDeviceKind> {};

TEST_P(DeviceModelKinds, SettingsPageCarriesEveryReadParameterReadably) {
  const TDeviceModel model(GetParam());
  // The settings of the page are exactly the 55 parameters of a read.
  std::vector<std::string> readNames;
  for (const TReadingEntry& entry : ReadingList()) readNames.push_back(entry.name);
  std::vector<std::string> pageNames = model.ElementNames();
  // The order of the elements is not under test. Comparing the sorted lists whole makes a missing,
  // an extra and a repeated name fail alike.
  std::sort(readNames.begin(), readNames.end());
  std::sort(pageNames.begin(), pageNames.end());
  EXPECT_EQ(pageNames, readNames);

  const std::string page = model.SettingsPage();
  for (const TReadingEntry& entry : ReadingList()) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(Scanned(model, entry.name), model.Value(entry.name).value());
    // The character after the name closes the match: "name=B5 " is not found in "name=B505 ", so a
    // longer name cannot stand in for a shorter one.
    const std::string tag = entry.source == TParamSource::Select
                                ? "<select name=" + std::string(entry.name) + ">"
                                : "name=" + std::string(entry.name) + " ";
    EXPECT_NE(page.find(tag), std::string::npos);
  }
  // Exactly one option selected in each of the ten selects, one radio button checked.
  EXPECT_EQ(Occurrences(page, "<select "), 10u);
  EXPECT_EQ(Occurrences(page, " selected>"), 10u);
  EXPECT_EQ(Occurrences(page, " checked>"), 1u);
  EXPECT_NE(page.find("<title>"), std::string::npos);
}

TEST_P(DeviceModelKinds, StatusPageShowsOnlyItsOwnKind) {
  const TDeviceModel model(GetParam());
  std::string kind;
  // The page is judged by what DetectKvlType makes of it, not by its wording.
  DetectKvlType(model.StatusPage(), kind);
  EXPECT_EQ(kind, GetParam() == TDeviceKind::OK ? "KVLOK" : "KVLCK");
}

INSTANTIATE_TEST_SUITE_P(BothKinds, DeviceModelKinds,
                         ::testing::Values(TDeviceKind::OK, TDeviceKind::CK),
                         [](const ::testing::TestParamInfo<TDeviceKind>& info) {
                           // Gives the runs the suffixes OK and CK, where gtest would otherwise
                           // number them.
                           return std::string(info.param == TDeviceKind::OK ? "OK" : "CK");
                         });

// Both kinds carry the same names, as the test above shows, but not the same defaults: B505 is 24
// on CK and 16 on OK. Tests below rely on some of these values, such as 192 for B0 and 7 for B527
// on CK.
TEST(DeviceModel, DefaultsAreThoseOfAConfiguredDevice) {
  const TDeviceModel ok(TDeviceKind::OK);
  const TDeviceModel ck(TDeviceKind::CK);
  const std::vector<std::pair<std::string, std::string>> okValues = {
      {"B0", "192"},
      {"B3", "10"},
      {"N8B2", "255"},
      {"N8B3", "0"},
      {"B4", "192"},
      {"B7", "1"},
      {"B244", "75"},
      {"S700", "rtp://0.0.0.0:5555"},
      {"S800", "rtp://239.1.2.3:4444"},
      {"S900", ""},
      {"B277b7", "1"}};
  const std::vector<std::pair<std::string, std::string>> ckValues = {
      {"B505", "24"}, {"B527", "7"},          {"S944", "0.0.0.0"}, {"W511", "4444"},
      {"B528", "6"},  {"S1042", "239.0.0.5"}, {"W513", "4444"},    {"B486", "1"}};
  for (const auto& [name, value] : okValues) EXPECT_EQ(Scanned(ok, name), value) << name;
  for (const auto& [name, value] : ckValues) EXPECT_EQ(Scanned(ck, name), value) << name;
}

// One value posted to a new OK device. After a refusal `read` is the default that must have
// survived, as 16 for B505.
struct TSetCase {
  const char* name;
  std::string value;
  TSetResult result;
  std::string read;  // what the scanner reads afterwards
};

TEST(DeviceModel, SetValueChangesWhatThePageShowsWithinItsGrammar) {
  // Text settings take blanks, line breaks and bytes that are not valid UTF-8, but refuse
  // characters such as the quote and '>'. Settings with fixed choices compare the text, not the
  // number, so B505 refuses "024". The two long S900 values sit on either side of the limit:
  // kMaxTextValueLength passes, one character more is refused.
  const std::vector<TSetCase> cases = {
      {"B0", "10", TSetResult::Changed, "10"},
      {"B0", "192", TSetResult::Unchanged, "192"},
      {"S900", "a b&c \xE9 \xD1\x8F\\", TSetResult::Changed, "a b&c \xE9 \xD1\x8F\\"},
      {"S900", "line\nbreak", TSetResult::Changed, "line\nbreak"},
      {"S800", "", TSetResult::Changed, ""},
      {"S800", "x\"y", TSetResult::Refused, "rtp://239.1.2.3:4444"},
      {"S800", "a>b", TSetResult::Refused, "rtp://239.1.2.3:4444"},
      {"S800", "a^b", TSetResult::Refused, "rtp://239.1.2.3:4444"},
      {"S800", "<select name=B505", TSetResult::Refused, "rtp://239.1.2.3:4444"},
      {"B277b7", "0", TSetResult::Changed, "0"},
      {"B277b7", "2", TSetResult::Refused, "1"},
      {"B277b7", "", TSetResult::Refused, "1"},
      {"B505", "40", TSetResult::Changed, "40"},
      {"B505", "99", TSetResult::Refused, "16"},
      {"B505", "024", TSetResult::Refused, "16"},
      {"B527", "5", TSetResult::Refused, "0"},
      {"B527", "6", TSetResult::Changed, "6"},
      {"B486", "1", TSetResult::Changed, "1"},
      {"B486", "2", TSetResult::Refused, "0"},
      {"S900", std::string(kMaxTextValueLength, 'x'), TSetResult::Changed,
       std::string(kMaxTextValueLength, 'x')},
      {"S900", std::string(kMaxTextValueLength + 1, 'x'), TSetResult::Refused, ""},
      {"B505", "9 9", TSetResult::Refused, "16"},
      {"B505", "1.5", TSetResult::Refused, "16"},
      {"B505", "", TSetResult::Refused, "16"},
      {"b0", "1", TSetResult::NotASetting, "192"},
  };
  for (const TSetCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    // Each case needs a model of its own: if the first one's 10 stayed in B0, posting 192 in the
    // second would be Changed instead of Unchanged.
    TDeviceModel model(TDeviceKind::OK);
    EXPECT_EQ(model.SetValue(c.name, c.value), c.result);
    // Names are case-sensitive, so "b0" is no setting. B0 is read in its place, to show that it
    // still holds 192.
    EXPECT_EQ(Scanned(model, c.name == std::string("b0") ? "B0" : c.name), c.read);
    // A change has to move the selection, not add a second one, and a refusal must not lose it, so
    // the count stays at ten.
    EXPECT_EQ(Occurrences(model.SettingsPage(), " selected>"), 10u);
  }
}

// A unit offers a fixed set of options: posting others again and again never
// grows its page.
TEST(DeviceModel, UnknownOptionsNeverReachThePage) {
  TDeviceModel model(TDeviceKind::CK);
  // The size is taken before the loop, so even one stored option out of the 200 different texts
  // would show as growth.
  const std::size_t size = model.SettingsPage().size();
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(model.SetValue("B527", "x" + std::to_string(i)), TSetResult::Refused);
  }
  EXPECT_EQ(model.SettingsPage().size(), size);
  EXPECT_EQ(Scanned(model, "B527"), "7");
}

TEST(DeviceModel, ApplyChangesSettingsAndCountsTheRest) {
  TDeviceModel model(TDeviceKind::OK);
  // B0 is posted twice: the later 11 wins, yet the name is listed once in `changed`. B244 already
  // holds 75, so it is neither changed nor ignored. The six ignored fields are L, a, W283, B504,
  // P1 and DevModel.
  const TApplySummary summary = model.Apply({{"L", "uiradvanced.html"},
                                             {"a", "pw"},
                                             {"B277b7", "0"},
                                             {"B0", "10"},
                                             {"B244", "75"},
                                             {"B0", "11"},
                                             {"W283", "65480"},
                                             {"B504", "2"},
                                             {"P1", "pw"},
                                             {"DevModel", "other"}});
  EXPECT_EQ(summary.changed, (std::vector<std::string>{"B277b7", "B0"}));
  EXPECT_EQ(summary.ignored, 6);
  EXPECT_TRUE(summary.refused.empty());
  EXPECT_EQ(Scanned(model, "B0"), "11");
  EXPECT_EQ(Scanned(model, "B277b7"), "0");
  // The text posted under a and P1 must not turn up anywhere in the page.
  EXPECT_EQ(model.SettingsPage().find("pw"), std::string::npos);
}

TEST(DeviceModel, FormWithARefusedValueChangesNothing) {
  TDeviceModel model(TDeviceKind::CK);
  const std::string before = model.SettingsPage();
  const TApplySummary summary =
      model.Apply({{"B0", "10"}, {"B505", "99"}, {"S1042", "a\"b"}, {"B528", "3"}, {"X", "1"}});
  EXPECT_EQ(summary.refused, (std::vector<std::string>{"B505", "S1042"}));
  EXPECT_TRUE(summary.changed.empty());
  // Comparing whole pages also catches a change to a setting that the form did not name.
  EXPECT_EQ(model.SettingsPage(), before);
}

}  // namespace
}  // namespace kvl::sim
