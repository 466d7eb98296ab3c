/*
 * Compares the answers of one TScannedPage, built for many names at once, with those of
 * GetInputValue and GetSelectValue, which take one name per call. Two generators build pages from
 * a seeded random engine, NamesFor picks the names to ask for out of each page, and
 * ExpectSameAnswers puts every name to both ways of reading. The engine is passed by reference, so
 * each page continues where the last one stopped, and an added or removed draw changes the pages
 * after it. TFound gathers the non-empty answers over all rounds for the minimum counts at the end
 * of each test.
 */
#include "reading/PageScanner.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The scanned page must answer every look-up as the single look-ups do. Pages
// are built at random from the pieces that the scanner's patterns react to,
// so that near misses (missing blanks, quotes, closing tags, repeated
// attributes, odd bytes) are frequent.
namespace kvl {
namespace {

using namespace std::string_literals;

const std::vector<std::string>& Pieces() {
  // Built once, at the first call, and then handed out by reference. The NUL piece needs its s
  // suffix: from a plain literal the string would end at the NUL and be empty.
  static const std::vector<std::string> pieces = {"<input",
                                                  "<input ",
                                                  "<INPUT ",
                                                  " name=",
                                                  "name=",
                                                  "name=\"",
                                                  "fieldname=",
                                                  " value=",
                                                  "value=",
                                                  "value=\"",
                                                  "\"",
                                                  ">",
                                                  "<",
                                                  " ",
                                                  "  ",
                                                  "\t",
                                                  "\n",
                                                  "\r\n",
                                                  "\f",
                                                  "\v",
                                                  "\0"s,
                                                  "\xE9",
                                                  "\xFF",
                                                  "^",
                                                  "-",
                                                  ".",
                                                  "=",
                                                  "type=radio",
                                                  "type=\"radio\"",
                                                  " checked",
                                                  "checked",
                                                  "<select",
                                                  "<select ",
                                                  "<select\n",
                                                  "<selectx",
                                                  "</select>",
                                                  "</SELECT>",
                                                  "<option",
                                                  "<option ",
                                                  "</option>",
                                                  " selected",
                                                  "selected",
                                                  "selectedx",
                                                  "B0",
                                                  "B4",
                                                  "B48",
                                                  "B486",
                                                  "B4860",
                                                  "b486",
                                                  "A",
                                                  "1",
                                                  "2",
                                                  "10",
                                                  "192.168.0.10",
                                                  "_",
                                                  "x"};
  return pieces;
}

// The skeleton of an input tag and of a select block, walked in order with
// pieces skipped and random pieces put in: mostly near misses, with whole
// elements often enough.
std::string PieceSoup(std::mt19937& random) {
  // The 24 pieces make one complete input tag followed by one complete select block. The values
  // stand in the order the scanner wants them, name before value and value before checked or
  // selected, so a run without skips gives a readable element.
  static const std::vector<std::string> skeleton = {
      "<input ", "type=radio ", "name=",     "B486",     " ",         "value=",
      "\"",      "1",           "\"",        " checked", ">",         "<select ",
      "name=",   "\"",          "B486",      "\"",       ">",         "<option ",
      "value=",  "1",           " selected", ">A",       "</option>", "</select>"};
  const std::vector<std::string>& pieces = Pieces();
  // Up to 80 steps, so a page may be empty or go through the skeleton several times.
  std::uniform_int_distribution<std::size_t> steps(0, 80);
  std::uniform_int_distribution<std::size_t> pickPiece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string page;
  // Starting at a random piece lets pages begin in the middle of an element.
  std::size_t next = std::uniform_int_distribution<std::size_t>(0, skeleton.size() - 1)(random);
  for (std::size_t n = steps(random); n > 0; --n) {
    // Of 100 rolls, 0 to 19 put in a random piece and stay at the same skeleton place, 20 to 34
    // skip a skeleton piece, and 35 to 99 append it. So about 65 percent of the steps follow the
    // skeleton.
    const int roll = percent(random);
    if (roll < 20) {
      page += pieces[pickPiece(random)];
      continue;
    }
    if (roll >= 35) page += skeleton[next];
    next = (next + 1) % skeleton.size();
  }
  return page;
}

// Well-formed elements, then a few bytes changed, dropped or repeated.
std::string MutatedElements(std::mt19937& random) {
  // Most names are prefixes of one another, because a select block is matched by the beginning of
  // its name: a block named B4860 also answers for B486.
  const std::vector<std::string> names = {"B0", "B4", "B48", "B486", "B4860", "A", "W511"};
  const std::vector<std::string> values = {"1", "2", "\"3\"", "\"\"", "\"a b\"", "4.5", "x\xE9"};
  // The scanner does not take a vertical tab as white space, and the empty gap joins its
  // neighbours, so some elements are near misses before a byte is changed.
  const std::vector<std::string> gaps = {" ", "\n", "\v", "", "\t\t"};
  std::uniform_int_distribution<std::size_t> elements(1, 8);
  // Returns a copy. The calls below pass braced lists, whose temporary vector is gone at the end
  // of the statement, so a reference into it would dangle.
  auto one = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };
  std::string page;
  for (std::size_t n = elements(random); n > 0; --n) {
    page += one({"text ", "\n", "<br>", "<td>", ""});
    if (chance(60)) {
      page += "<input" + one(gaps) + (chance(30) ? "type=radio " : "") + "name=" + one(names) +
              one(gaps) + (chance(20) ? "id=a " : "") + "value=" + one(values) +
              (chance(40) ? one(gaps) + "checked" : "") + ">";
    } else {
      page += "<select" + one(gaps) + "name=" + (chance(20) ? "\"" : "") + one(names) +
              (chance(20) ? "\"" : "") + ">";
      // Zero to three options, each selected with a chance of 40 percent, so blocks with none and
      // with several selected options both occur.
      for (std::size_t k = std::uniform_int_distribution<std::size_t>(0, 3)(random); k > 0; --k) {
        page += "<option value=" + one(values) + (chance(40) ? one(gaps) + "selected" : "") + ">" +
                one({"A", "Б", ""}) + (chance(90) ? "</option>" : "") + one(gaps);
      }
      if (chance(90)) page += "</select>";
    }
  }
  std::uniform_int_distribution<std::size_t> mutations(0, 3);
  // The test for an empty page guards the size() - 1 below, which would wrap round to a huge
  // index.
  for (std::size_t n = mutations(random); n > 0 && !page.empty(); --n) {
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, page.size() - 1)(random);
    switch (std::uniform_int_distribution<int>(0, 2)(random)) {
      case 0:
        page.erase(at, 1);
        break;
      case 1:
        // Repeats up to 12 bytes in place, enough to double a whole name=B486; substr stops at the
        // end of the page and makes a copy, so the insertion does not read from the string it
        // changes.
        page.insert(at, page.substr(at, 12));
        break;
      default:
        // Each choice is one byte long, and the s suffix keeps the NUL one byte as well.
        page[at] = one({">", "\"", " ", "\0"s, "<"})[0];
        break;
    }
  }
  return page;
}

// Names worth asking for: every word run after a "name=" in the page and its
// prefixes, a few fixed ones, and names outside the word-character contract.
std::set<std::string> NamesFor(const std::string& page) {
  // Names such as B.* and B4|A mean something else as a pattern than as plain text, so they show
  // whether one of the two ways treats a name differently.
  std::set<std::string> names = {"",     "B0",   "B48", "B486", "B4860", "b486",
                                 "W511", "B4.6", "B.*", "(",    "B4|A",  "\xE9"};
  for (std::size_t at = page.find("name="); at != std::string::npos;
       at = page.find("name=", at + 1)) {
    // Skips the five characters of name= and then an opening quote. The search also stops inside
    // fieldname=, which the scanner accepts as a name too.
    std::size_t begin = at + 5;
    if (begin < page.size() && page[begin] == '"') ++begin;
    std::size_t end = begin;
    // isalnum is undefined for a negative char, and bytes from 0x80 up may be negative, hence the
    // cast.
    while (end < page.size() &&
           (std::isalnum(static_cast<unsigned char>(page[end])) != 0 || page[end] == '_')) {
      ++end;
    }
    // B486 adds B, B4, B48 and B486. An empty run adds nothing, and the set drops repeats.
    for (std::size_t length = 1; length <= end - begin; ++length) {
      names.insert(page.substr(begin, length));
    }
  }
  return names;
}

struct TFound {
  int inputs = 0;
  int selects = 0;
};

// Returns void because the ASSERT macros leave the function with a plain return.
void ExpectSameAnswers(const std::string& page, TFound& found) {
  const auto names = NamesFor(page);
  // All names at once: the answers of one scan must not disturb each other.
  const std::vector<std::string_view> wanted(names.begin(), names.end());
  // The views in wanted point into the strings of names, which therefore has to stay unchanged
  // while the scanned page is in use.
  const TScannedPage scanned(page, wanted, wanted);
  for (const std::string& name : names) {
    std::string single;
    GetInputValue(name, page, single);
    ASSERT_EQ(scanned.InputValue(name), single) << "input " << name << " in page: " << page;
    found.inputs += single.empty() ? 0 : 1;
    GetSelectValue(name, page, single);
    ASSERT_EQ(scanned.SelectValue(name), single) << "select " << name << " in page: " << page;
    found.selects += single.empty() ? 0 : 1;
  }
}

// Beside the equality, the pages must reach values of both kinds often, or the
// comparison proves little.
TEST(PageScannerDifferentialTest, PieceSoupPages) {
  std::mt19937 random(20240611);
  TFound found;
  for (int round = 0; round < 3000; ++round) {
    // An ASSERT inside the helper ends only the helper. This wrapper ends the test too, at the
    // first page that differs, instead of reporting thousands more.
    ASSERT_NO_FATAL_FAILURE(ExpectSameAnswers(PieceSoup(random), found));
  }
  std::printf("soup %d %d\n", found.inputs, found.selects);
  // Much lower than for the mutated pages, since random pieces seldom form a whole element.
  EXPECT_GT(found.inputs, 50);
  EXPECT_GT(found.selects, 50);
}

TEST(PageScannerDifferentialTest, MutatedElementPages) {
  std::mt19937 random(77);
  TFound found;
  for (int round = 0; round < 3000; ++round) {
    ASSERT_NO_FATAL_FAILURE(ExpectSameAnswers(MutatedElements(random), found));
  }
  std::printf("mut %d %d\n", found.inputs, found.selects);
  // These pages start from mostly whole elements with at most three changes, so far more values
  // must be found.
  EXPECT_GT(found.inputs, 1000);
  EXPECT_GT(found.selects, 1000);
}

}  // namespace
}  // namespace kvl
