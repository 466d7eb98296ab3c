#include "PageScanner.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstddef>
#include <memory>

#include "common/TextChars.h"

namespace kvl {

namespace {

// One input tag, from "<input" to the next ">".
const char* const InputTagPattern = "<input[^>]*>";
// A tag with an unquoted name and a quoted value; group 1 name, group 2 value.
// The second "^" of the class is an ordinary character: the value excludes it.
const char* const QuotedValuePattern = R"re(name=(\w+)\s+.*value="([^>^"]+)")re";
// A tag with unquoted name and value; group 1 name, group 2 value.
const char* const PlainValuePattern = R"re(name=(\w+)\s+.*value=(\w+)\b)re";
// A checked radio button; group 1 name, group 2 value.
const char* const CheckedRadioPattern = R"re(name=(\w+)\s+.*value=(\w+)\b\s+checked)re";
// One select element, from "<select" to the nearest "</select>" (used lazy).
const char* const SelectBlockPattern = "<select.*</select>";
// The name test of a select block; the wanted name replaces "%s".
const char* const SelectNamePattern = R"re(<select\s+.*name="?%s"?[^>]*>)re";
// The selected option of a select block; group 1 value.
const char* const SelectedOptionPattern =
    R"re(<option.*value=(\w+)\b[^>]*selected\b[^>]*>[^>]*</option>)re";

// Pages are byte strings: Latin-1 maps every byte to one character, so no page
// is rejected as invalid UTF-8, and the dot crosses line breaks.
RE2::Options ScannerOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_dot_nl(true);
  options.set_log_errors(false);
  return options;
}

// Compiled once: an RE2 object is immutable and safe to share between calls
// and threads, and compiling per call would cost more than the scan itself.
const RE2& InputTagRe() {
  static const RE2 re(InputTagPattern, ScannerOptions());
  return re;
}
const RE2& QuotedValueRe() {
  static const RE2 re(QuotedValuePattern, ScannerOptions());
  return re;
}
const RE2& PlainValueRe() {
  static const RE2 re(PlainValuePattern, ScannerOptions());
  return re;
}
const RE2& CheckedRadioRe() {
  static const RE2 re(CheckedRadioPattern, ScannerOptions());
  return re;
}
const RE2& SelectBlockRe() {
  // The prefix makes every repetition lazy, so a block ends at the first "</select>".
  static const RE2 re(std::string("(?U)") + SelectBlockPattern, ScannerOptions());
  return re;
}
const RE2& SelectedOptionRe() {
  static const RE2 re(SelectedOptionPattern, ScannerOptions());
  return re;
}

std::string_view View(const re2::StringPiece& piece) {
  return piece.data() == nullptr ? std::string_view() : std::string_view(piece);
}

// Walks the matches of `re` through `text` while `visit` returns true, each
// search starting right after the previous match (one byte further after an
// empty one).
//
// With a `prefix` that begins every match of `re`, an anchored try at the next
// occurrence of the prefix, which costs far less than a search, finds the
// match. For the tag and block patterns a failed try there means that no
// later match exists either: both only need their closing text further on.
template <typename TVisit>
void ForEachMatch(const RE2& re, std::string_view text, TVisit&& visit,
                  std::string_view prefix = {}) {
  const re2::StringPiece subject(text);
  std::size_t start = 0;
  re2::StringPiece match;
  for (;;) {
    if (start > text.size()) return;
    if (prefix.empty()) {
      if (!re.Match(subject, start, text.size(), RE2::UNANCHORED, &match, 1)) return;
    } else {
      const std::size_t at = text.find(prefix, start);
      if (at == std::string_view::npos) return;
      if (!re.Match(subject, at, text.size(), RE2::ANCHOR_START, &match, 1)) return;
    }
    const std::size_t end = static_cast<std::size_t>(match.data() - text.data()) + match.size();
    start = match.empty() ? end + 1 : end;
    if (!visit(View(match))) return;
  }
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The (name, value) that the scanner reads from one input tag. The pattern is
// chosen by the tag alone, and only the one leftmost match of it counts, so
// the result does not depend on the name being looked for.
bool MatchInputTag(std::string_view tag, std::string_view& name, std::string_view& value) {
  const RE2& re = Contains(tag, "value=\"")     ? QuotedValueRe()
                  : Contains(tag, "type=radio") ? CheckedRadioRe()
                                                : PlainValueRe();
  re2::StringPiece groups[3];
  if (!re.Match(re2::StringPiece(tag), 0, tag.size(), RE2::UNANCHORED, groups, 3)) return false;
  name = View(groups[1]);
  value = View(groups[2]);
  return true;
}

// The value of the selected option of one select block.
bool MatchSelectedOption(std::string_view block, std::string_view& value) {
  re2::StringPiece groups[2];
  if (!SelectedOptionRe().Match(re2::StringPiece(block), 0, block.size(), RE2::UNANCHORED, groups,
                                2)) {
    return false;
  }
  value = View(groups[1]);
  return true;
}

// The name test: the name put into SelectNamePattern as plain text.
std::string SelectNameTest(std::string_view name) {
  std::string pattern(SelectNamePattern);
  pattern.replace(pattern.find("%s"), 2, name);
  return pattern;
}

bool MatchesAnywhere(const RE2& re, std::string_view text) {
  return re.Match(re2::StringPiece(text), 0, text.size(), RE2::UNANCHORED, nullptr, 0);
}

bool IsWordName(std::string_view name) {
  return std::all_of(name.begin(), name.end(), IsWordChar);
}

std::string_view WordRunAt(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (end < text.size() && IsWordChar(text[end])) ++end;
  return text.substr(pos, end - pos);
}

// Calls visit with each name that reading the tag can give: group 1 of the
// tag patterns follows "name=" and is followed by white space, so it is a
// whole word run after some "name=" that ends at a white-space byte. Stops
// when visit returns false. Keeps nothing, so a huge tag costs no memory.
template <typename TVisit>
void ForEachCandidateName(std::string_view tag, TVisit&& visit) {
  for (std::size_t at = tag.find("name="); at != std::string_view::npos;
       at = tag.find("name=", at + 1)) {
    const std::string_view run = WordRunAt(tag, at + 5);
    const std::size_t end = at + 5 + run.size();
    if (!run.empty() && end < tag.size() && IsSpaceChar(tag[end]) && !visit(run)) return;
  }
}

// Calls visit with the word runs after each "name=" and "name=\"" that the
// name test of SelectNamePattern can reach: those behind the first "<select"
// followed by white space ("\s+" takes at least one byte, then ".*" may take
// anything). Stops when visit returns false.
template <typename TVisit>
void ForEachSelectNameRun(std::string_view block, TVisit&& visit) {
  std::size_t selectAt = block.find("<select");
  while (selectAt != std::string_view::npos &&
         !(selectAt + 7 < block.size() && IsSpaceChar(block[selectAt + 7]))) {
    selectAt = block.find("<select", selectAt + 1);
  }
  if (selectAt == std::string_view::npos) return;
  for (std::size_t at = block.find("name=", selectAt + 8); at != std::string_view::npos;
       at = block.find("name=", at + 1)) {
    const std::size_t after = at + 5;
    if (!visit(WordRunAt(block, after))) return;
    if (after < block.size() && block[after] == '"' && !visit(WordRunAt(block, after + 1))) return;
  }
}

}  // namespace

void GetInputValue(const std::string& name, const std::string& page, std::string& value) {
  value.clear();
  // The first tag whose chosen pattern reads the wanted name wins.
  ForEachMatch(InputTagRe(), page, [&](std::string_view tag) {
    std::string_view tagName;
    std::string_view tagValue;
    if (MatchInputTag(tag, tagName, tagValue) && tagName == name) {
      value.assign(tagValue);
      return false;
    }
    return true;
  });
}

void GetSelectValue(const std::string& name, const std::string& page, std::string& value) {
  value.clear();
  const RE2 nameTest(SelectNameTest(name), ScannerOptions());
  // Every block that passes the name test and has a selected option
  // overwrites the value: the last one in the page wins.
  ForEachMatch(SelectBlockRe(), page, [&](std::string_view block) {
    std::string_view selected;
    if (MatchesAnywhere(nameTest, block) && MatchSelectedOption(block, selected)) {
      value.assign(selected);
    }
    return true;
  });
}

struct TScannedPage::TAnswer {
  std::string name;
  std::string_view value;
  bool found = false;
  // The name test of a select name outside the callers' contract, which may
  // hold pattern syntax: the engine reads it, exactly as the single look-up does.
  std::unique_ptr<RE2> nameTest;
};

namespace {

template <typename TAnswers>
auto* FindAnswer(TAnswers& answers, std::string_view name) {
  for (auto& answer : answers) {
    if (answer.name == name) return &answer;
  }
  return static_cast<decltype(&answers.front())>(nullptr);
}

}  // namespace

TScannedPage::TScannedPage(std::string_view page, const std::vector<std::string_view>& inputNames,
                           const std::vector<std::string_view>& selectNames) {
  for (const std::string_view name : inputNames) {
    if (FindAnswer(FInputs, name) == nullptr) FInputs.push_back(TAnswer{std::string(name)});
  }
  for (const std::string_view name : selectNames) {
    if (FindAnswer(FSelects, name) != nullptr) continue;
    TAnswer answer{std::string(name)};
    if (!IsWordName(name)) {
      answer.nameTest = std::make_unique<RE2>(SelectNameTest(name), ScannerOptions());
    }
    FSelects.push_back(std::move(answer));
  }
  ScanInputs(page);
  ScanSelects(page);
}

TScannedPage::~TScannedPage() = default;

// The first tag, in page order, whose reading gives a name answers it. A tag
// is read only when one of its candidate names is still open, and then once.
void TScannedPage::ScanInputs(std::string_view page) {
  std::size_t open = FInputs.size();
  if (open == 0) return;
  ForEachMatch(
      InputTagRe(), page,
      [&](std::string_view tag) {
        bool wanted = false;
        ForEachCandidateName(tag, [&](std::string_view name) {
          const TAnswer* answer = FindAnswer(FInputs, name);
          wanted = answer != nullptr && !answer->found;
          return !wanted;
        });
        if (!wanted) return true;
        std::string_view tagName;
        std::string_view tagValue;
        if (MatchInputTag(tag, tagName, tagValue)) {
          TAnswer* answer = FindAnswer(FInputs, tagName);
          if (answer != nullptr && !answer->found) {
            answer->value = tagValue;
            answer->found = true;
            --open;
          }
        }
        return open > 0;
      },
      "<input");
}

// Every block that passes a name's test and has a selected option overwrites
// its answer: the last one in the page wins. The rest of the name test,
// "\"?[^>]*>", always succeeds: the block ends with the ">" of "</select>",
// and no ">" can stand inside the name.
void TScannedPage::ScanSelects(std::string_view page) {
  if (FSelects.empty()) return;
  std::vector<bool> passes(FSelects.size());
  ForEachMatch(
      SelectBlockRe(), page,
      [&](std::string_view block) {
        std::string_view selected;
        if (!MatchSelectedOption(block, selected)) return true;
        std::fill(passes.begin(), passes.end(), false);
        ForEachSelectNameRun(block, [&](std::string_view run) {
          for (std::size_t i = 0; i < FSelects.size(); ++i) {
            const std::string& name = FSelects[i].name;
            if (!FSelects[i].nameTest && run.substr(0, name.size()) == name) passes[i] = true;
          }
          return true;
        });
        for (std::size_t i = 0; i < FSelects.size(); ++i) {
          TAnswer& answer = FSelects[i];
          if (answer.nameTest) passes[i] = MatchesAnywhere(*answer.nameTest, block);
          if (passes[i]) answer.value = selected;
        }
        return true;
      },
      "<select");
}

std::string_view TScannedPage::InputValue(std::string_view name) const {
  const TAnswer* answer = FindAnswer(FInputs, name);
  return answer != nullptr ? answer->value : std::string_view();
}

std::string_view TScannedPage::SelectValue(std::string_view name) const {
  const TAnswer* answer = FindAnswer(FSelects, name);
  return answer != nullptr ? answer->value : std::string_view();
}

}  // namespace kvl
