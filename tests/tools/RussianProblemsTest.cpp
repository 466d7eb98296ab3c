// The problems of plans and changes as the fleet window shows them: in
// Russian, with only the field names, the values a plan file writes and the
// offending input left in Latin letters. kvlctl keeps its English (the other
// tests of these checks hold it word for word).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fleet/FleetPlan.h"
#include "settings/FieldTable.h"
#include "settings/GivenFields.h"
#include "settings/RecordCheck.h"
#include "support/ScratchFiles.h"
#include "support/UnitRecords.h"

namespace kvl {
namespace {

using test::kCkUnit;
using test::kOkUnit;
using test::RecordOf;

// Empty ip and mask make network=static fail, and the empty stream_type makes a given
// stream_address fail for want of a type.
const TSettingsRecord kOkDhcpUnit = RecordOf({{"kind", "ok"},
                                              {"network", "dhcp"},
                                              {"ip", ""},
                                              {"mask", ""},
                                              {"gateway", ""},
                                              {"spoken_ip", "no"},
                                              {"volume", "75"},
                                              {"stream_type", ""},
                                              {"stream_address", "0.0.0.0"}});

// The runs of Latin letters (with '_', as in stream_address) of a text.
std::vector<std::string> LatinWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // The added space ends the last word; without it a text ending in a letter would lose that word.
  for (const char c : text + ' ') {
    // Any other byte ends a word. The bytes of Cyrillic letters in UTF-8 all lie outside these
    // ranges, so Russian text never counts as Latin, and "unicast+request" gives the two words
    // "unicast" and "request".
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // gathered.
      word.clear();
    }
  }
  return words;
}

// The words a Russian problem may hold without being English: the plan's
// column names and written values, and the abbreviations the windows use.
std::set<std::string> PlanWords() {
  std::set<std::string> words = {"device", "CSV", "JSON", "UTF", "DHCP"};
  for (const TFieldSpec& field : FieldTable()) {
    // Names and choices are split by the same function as the messages, so that a value such as
    // "unicast+request" allows the separate words that the check will see.
    for (const std::string& word : LatinWords(std::string(field.name))) words.insert(word);
    for (const TFieldChoice& choice : field.choices)
      for (const std::string& word : LatinWords(std::string(choice.value))) words.insert(word);
  }
  return words;
}

// Joins all messages, so each one in a plan is checked for stray English; a plan without problems
// gives an empty text, which the test treats as a mistake in the case.
std::string PlanProblems(const TFleetPlan& plan) {
  std::string text;
  for (const TPlanProblem& problem : plan.problems) text += problem.message + '\n';
  return text;
}

// The problem is a function of the language, so that the same input can be run once in English and
// once in Russian.
struct TProblemCase {
  const char* kind;
  std::string input;  // what the user gave: its words may stand in the problem
  std::function<std::string(TLanguage)> problem;
};

TProblemCase Plan(const char* kind, std::string text) {
  // The text is captured by value because the function runs long after this call has returned.
  return {kind, text,
          [text](TLanguage language) { return PlanProblems(ParsePlan(text, language)); }};
}

TProblemCase Merge(const char* kind, const TSettingsRecord& unit,
                   std::vector<TSettingsField> given) {
  std::string input;
  for (const TSettingsField& field : given) input += field.name + '=' + field.value + ' ';
  // The given fields are copied but the unit is held by reference: it must outlive the case, so
  // pass a namespace-scope record and not a temporary.
  return {kind, input, [&unit, given](TLanguage language) {
            return MergeUserFields(unit, given, language).message;
          }};
}

TProblemCase File(const char* kind, std::string path) {
  // The file is read anew on each call, so it must still be there when the cases run. The path is
  // also the input, which lets a message quote the words in it.
  return {kind, path,
          [path](TLanguage language) { return PlanProblems(LoadPlanFile(path, language)); }};
}

TEST(RussianProblems, EveryProblemOfAPlanOrAChangeIsWordedInRussian) {
  // Each entry is built to meet at least one problem. In the last one the byte E9 would open a
  // three-byte UTF-8 sequence, but a newline follows it, so the file is not valid UTF-8.
  std::vector<TProblemCase> cases = {
      Plan("unknown column", "device,colour\n10.0.0.1,red\n"),
      Plan("column twice", "device,volume,volume\n10.0.0.1,4,5\n"),
      Plan("no device column", "volume\n40\n"),
      Plan("row width", "device,volume\n10.0.0.1\n"),
      Plan("no units", "device,volume\n"),
      Plan("device no host address", "device\n300.1.1.1\n"),
      Plan("device twice", "device\n10.0.0.1\n10.0.0.1\n"),
      Plan("ip twice", "device,ip\n10.0.0.1,10.0.0.9\n10.0.0.2,10.0.0.9\n"),
      Plan("quoting", "device,volume\n10.0.0.1,\"4\"0\n"),
      Plan("no device in a row", "[{\"volume\": \"40\"}]"),
      Plan("not an object", "[1]"),
      Plan("not a string", "[{\"device\": \"10.0.0.1\", \"volume\": 40}]"),
      Plan("key twice", "[{\"device\": \"10.0.0.1\", \"device\": \"10.0.0.2\"}]"),
      Plan("not JSON", "[{\"device\": }]"),
      Plan("one object", "{\"device\": \"10.0.0.1\"}"),
      Plan("field of the other kind", "device,kind,volume\n10.0.0.1,ck,40\n"),
      Plan("fields of two kinds", "device,volume,bandwidth\n10.0.0.1,40,128\n"),
      Plan("address under dhcp", "device,network,ip\n10.0.0.1,dhcp,10.0.0.5\n"),
      Plan("no host ip", "device,ip\n10.0.0.1,224.0.0.1\n"),
      Plan("bad mask", "device,mask\n10.0.0.1,255.0.255.0\n"),
      Plan("ip 0.0.0.0", "device,ip\n10.0.0.1,0.0.0.0\n"),
      Plan("network address", "device,ip,mask\n10.0.0.1,10.0.0.0,255.255.255.0\n"),
      Plan("broadcast address", "device,ip,mask\n10.0.0.1,10.0.0.255,255.255.255.0\n"),
      Plan("gateway off the network",
           "device,ip,mask,gateway\n10.0.0.1,10.0.0.5,255.255.255.0,10.0.1.1\n"),
      Plan("unicast with an address",
           "device,stream_type,stream_address\n10.0.0.1,unicast,10.1.1.1\n"),
      Plan("request connection with an address",
           "device,connection,stream_address\n10.0.0.1,request,10.1.1.1\n"),
      Plan("multicast without a group",
           "device,stream_type,stream_address\n10.0.0.1,multicast,10.1.1.1\n"),
      Plan("request without a host",
           "device,connection,stream_address\n10.0.0.1,unicast+request,239.1.1.1\n"),
      {"unknown field", "colour=red",
       [](TLanguage language) { return CheckFieldValue("colour", "red", language); }},
      Merge("kind differs", kCkUnit, {{"kind", "ok"}}),
      Merge("not of the unit's kind", kCkUnit, {{"volume", "40"}}),
      Merge("static without an address", kOkDhcpUnit, {{"network", "static"}}),
      Merge("empty choice", kCkUnit, {{"connection", ""}}),
      Merge("stream address without a type", kOkDhcpUnit, {{"stream_address", "10.0.0.7"}}),
      Merge("kept gateway off the network", kOkUnit, {{"ip", "10.0.0.5"}}),
      File("missing file", "/nonexistent/plan.csv"),
      File("directory", "/tmp"),
      File("not UTF-8", test::WriteScratchFile("latin1-plan.csv", "device\n10.0.0.1 \xE9\n")),
  };
  // What each field takes, in its own words.
  for (const TFieldSpec& field : FieldTable()) {
    const std::string name(field.name);
    cases.push_back(Plan(field.name.data(), "device," + name + "\n10.0.0.1,wrong\n"));
  }
  cases.push_back({"unit shows otherwise", "gateway=0.0.0.0", [](TLanguage language) {
                     return GivenNotShown(kOkUnit, {{"gateway", "0.0.0.0"}}, language);
                   }});

  const std::set<std::string> planWords = PlanWords();
  for (const TProblemCase& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string english = c.problem(TLanguage::English);
    const std::string russian = c.problem(TLanguage::Russian);
    // Without a message the word check below would pass with nothing to look at. ASSERT ends the
    // whole test, so later cases do not run.
    ASSERT_FALSE(english.empty()) << "the case meets no problem";
    // Catches an untranslated message made up only of allowed words, which the word check alone
    // would let through.
    EXPECT_NE(russian, english);
    const std::vector<std::string> given = LatinWords(c.input);
    for (const std::string& word : LatinWords(russian)) {
      // Whole words are compared and case counts: "CSV" is allowed everywhere, but "csv" only
      // where the input holds it, as in the path of the missing file.
      EXPECT_TRUE(planWords.count(word) > 0 || std::count(given.begin(), given.end(), word) > 0)
          << "\"" << word << "\" in: " << russian;
    }
  }
}

// The test above shows only that no English is left; this one holds the Russian wording itself for
// two problems.
TEST(RussianProblems, AValueOutsideItsTableNamesTheFieldAndWhatItTakes) {
  EXPECT_EQ(CheckFieldValue("volume", "abc", TLanguage::Russian),
            "volume: ожидается целое число от 0 до 100, а не \"abc\"");
  // Called without a language, the check answers in English.
  EXPECT_EQ(CheckFieldValue("volume", "abc"),
            "volume: wants an integer from 0 to 100, not \"abc\"");
  const TFleetPlan plan =
      ParsePlan("device,ip\n10.0.0.1,10.0.0.9\n10.0.0.2,10.0.0.9\n", TLanguage::Russian);
  // One problem for the pair, not one for each row; the check also guards the index below.
  ASSERT_EQ(plan.problems.size(), 1u);
  EXPECT_EQ(plan.problems[0].row, 3u);
  EXPECT_EQ(plan.problems[0].message, "ip 10.0.0.9 задан дважды (впервые в строке 2)");
}

}  // namespace
}  // namespace kvl
