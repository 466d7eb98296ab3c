#include "PageScanner.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>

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
template <typename TVisit>
void ForEachMatch(const RE2& re, std::string_view text, TVisit&& visit) {
  const re2::StringPiece subject(text);
  std::size_t start = 0;
  re2::StringPiece match;
  while (start <= text.size() &&
         re.Match(subject, start, text.size(), RE2::UNANCHORED, &match, 1)) {
    const std::size_t end = static_cast<std::size_t>(match.data() - text.data()) + match.size();
    start = match.empty() ? end + 1 : end;
    if (!visit(View(match))) return;
  }
}

// Walks the spans from each `open` to the first `close` after it, as the
// tag pattern "<input[^>]*>" and the lazy block pattern "<select.*</select>"
// match them, while `visit` returns true. With no `close` left, no later span
// exists either.
template <typename TVisit>
void ForEachTag(std::string_view text, std::string_view open, std::string_view close,
                TVisit&& visit) {
  for (std::size_t start = 0;;) {
    const std::size_t at = text.find(open, start);
    if (at == std::string_view::npos) return;
    const std::size_t end = text.find(close, at + open.size());
    if (end == std::string_view::npos) return;
    start = end + close.size();
    if (!visit(text.substr(at, start - at))) return;
  }
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The value part of the pattern chosen for a tag: value="([^>^"]+)" for a
// tag with value=", value=(\w+)\b\s+checked for a radio button, value=(\w+)\b
// otherwise.
enum class TValuePart { Quoted, CheckedRadio, Plain };

TValuePart ValuePartOf(std::string_view tag) {
  if (Contains(tag, "value=\"")) return TValuePart::Quoted;
  return Contains(tag, "type=radio") ? TValuePart::CheckedRadio : TValuePart::Plain;
}

// The (name, value) that the scanner reads from one input tag. The pattern is
// chosen by the tag alone, and only the one leftmost match of it counts, so
// the result does not depend on the name being looked for.
bool MatchInputTag(std::string_view tag, std::string_view& name, std::string_view& value) {
  const TValuePart part = ValuePartOf(tag);
  const RE2& re = part == TValuePart::Quoted         ? QuotedValueRe()
                  : part == TValuePart::CheckedRadio ? CheckedRadioRe()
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

// What the tag patterns read, found without the engine for a page scanned
// once: the same (name, value) as MatchInputTag, which stays the reference
// for the single look-ups. Each pattern is "name=(\w+)\s+.*" and a value part.
// The word run is maximal (a word byte is no \s), the greedy ".*" takes the
// last place where the value part matches, and the engine's leftmost match
// starts at the first "name=" whose run is followed by white space with such
// a place after it.

// The value that the value part of the chosen pattern reads at `at`, if any.
// (\b always holds after a maximal word run.)
std::optional<std::string_view> ValueAt(std::string_view tag, std::size_t at, TValuePart part) {
  if (part == TValuePart::Quoted) {
    if (tag.compare(at, 7, "value=\"") != 0) return std::nullopt;
    const std::size_t start = at + 7;
    const std::size_t end = tag.find_first_of(">^\"", start);
    if (end == std::string_view::npos || end == start || tag[end] != '"') return std::nullopt;
    return tag.substr(start, end - start);
  }
  if (tag.compare(at, 6, "value=") != 0) return std::nullopt;
  const std::string_view word = WordRunAt(tag, at + 6);
  if (word.empty()) return std::nullopt;
  if (part == TValuePart::CheckedRadio) {
    std::size_t end = at + 6 + word.size();
    const std::size_t blanks = end;
    while (end < tag.size() && IsSpaceChar(tag[end])) ++end;
    if (end == blanks || tag.compare(end, 7, "checked") != 0) return std::nullopt;
  }
  return word;
}

bool ReadInputTag(std::string_view tag, std::string_view& name, std::string_view& value) {
  const TValuePart part = ValuePartOf(tag);
  // The last place where the value part matches.
  std::optional<std::string_view> lastValue;
  std::size_t lastAt = 0;
  for (std::size_t at = tag.rfind("value="); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : tag.rfind("value=", at - 1)) {
    lastValue = ValueAt(tag, at, part);
    if (lastValue) {
      lastAt = at;
      break;
    }
  }
  if (!lastValue) return false;
  for (std::size_t at = tag.find("name="); at != std::string_view::npos;
       at = tag.find("name=", at + 1)) {
    const std::string_view run = WordRunAt(tag, at + 5);
    const std::size_t end = at + 5 + run.size();
    if (run.empty() || end >= tag.size() || !IsSpaceChar(tag[end])) continue;
    // "\s+" takes at least the one blank, ".*" starts after it.
    if (lastAt < end + 1) return false;
    name = run;
    value = *lastValue;
    return true;
  }
  return false;
}

// What SelectedOptionPattern reads from a block, found without the engine.
// The greedy ".*" makes the value that of the last "value=" from which the
// rest matches: a word run, then in the same tag a "selected" that ends a
// word, the tag's ">", and text up to the next ">" that ends in "</option>".
// The leftmost match starts at the first "<option", which must come before
// that place. Each stretch between two ">" is looked at once, from the end.
bool ReadSelectedOption(std::string_view block, std::string_view& value) {
  constexpr std::string_view kOptionEnd = "</option>";
  const std::size_t option = block.find("<option");
  if (option == std::string_view::npos) return false;
  std::size_t after = std::string_view::npos;  // the ">" after this stretch's own
  for (std::size_t end = block.rfind('>'); end != std::string_view::npos;) {
    const std::size_t previous = end == 0 ? std::string_view::npos : block.rfind('>', end - 1);
    const std::size_t start = previous == std::string_view::npos ? 0 : previous + 1;
    if (after != std::string_view::npos && after >= end + kOptionEnd.size() &&
        block.compare(after + 1 - kOptionEnd.size(), kOptionEnd.size(), kOptionEnd) == 0) {
      const std::string_view tag = block.substr(start, end - start);
      std::size_t selected = std::string_view::npos;
      for (std::size_t at = tag.rfind("selected"); at != std::string_view::npos;
           at = at == 0 ? std::string_view::npos : tag.rfind("selected", at - 1)) {
        if (at + 8 == tag.size() || !IsWordChar(tag[at + 8])) {
          selected = at;
          break;
        }
      }
      for (std::size_t at = selected == std::string_view::npos ? selected : tag.rfind("value=");
           at != std::string_view::npos;
           at = at == 0 ? std::string_view::npos : tag.rfind("value=", at - 1)) {
        const std::string_view word = WordRunAt(tag, at + 6);
        if (word.empty() || at + 6 + word.size() > selected) continue;
        if (start + at < option + 7) return false;
        value = word;
        return true;
      }
    }
    after = end;
    end = previous;
  }
  return false;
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

// Answers sorted by name, each name once, for a binary search.
template <typename TAnswer>
void SortByName(std::vector<TAnswer>& answers) {
  std::sort(answers.begin(), answers.end(),
            [](const TAnswer& a, const TAnswer& b) { return a.name < b.name; });
  answers.erase(std::unique(answers.begin(), answers.end(),
                            [](const TAnswer& a, const TAnswer& b) { return a.name == b.name; }),
                answers.end());
}

template <typename TAnswers>
auto* FindAnswer(TAnswers& answers, std::string_view name) {
  const auto at = std::lower_bound(
      answers.begin(), answers.end(), name,
      [](const auto& answer, std::string_view wanted) { return answer.name < wanted; });
  return at != answers.end() && at->name == name ? &*at : nullptr;
}

}  // namespace

TScannedPage::TScannedPage(std::string_view page, const std::vector<std::string_view>& inputNames,
                           const std::vector<std::string_view>& selectNames) {
  FInputs.reserve(inputNames.size());
  for (const std::string_view name : inputNames) FInputs.emplace_back().name = name;
  SortByName(FInputs);
  FSelects.reserve(selectNames.size());
  for (const std::string_view name : selectNames) FSelects.emplace_back().name = name;
  SortByName(FSelects);
  for (TAnswer& answer : FSelects) {
    if (!IsWordName(answer.name)) {
      answer.nameTest = std::make_unique<RE2>(SelectNameTest(answer.name), ScannerOptions());
    }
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
  ForEachTag(page, "<input", ">", [&](std::string_view tag) {
    bool wanted = false;
    ForEachCandidateName(tag, [&](std::string_view name) {
      const TAnswer* answer = FindAnswer(FInputs, name);
      wanted = answer != nullptr && !answer->found;
      return !wanted;
    });
    if (!wanted) return true;
    std::string_view tagName;
    std::string_view tagValue;
    if (ReadInputTag(tag, tagName, tagValue)) {
      TAnswer* answer = FindAnswer(FInputs, tagName);
      if (answer != nullptr && !answer->found) {
        answer->value = tagValue;
        answer->found = true;
        --open;
      }
    }
    return open > 0;
  });
}

// Every block that passes a name's test and has a selected option overwrites
// its answer: the last one in the page wins. The rest of the name test,
// "\"?[^>]*>", always succeeds: the block ends with the ">" of "</select>",
// and no ">" can stand inside the name.
void TScannedPage::ScanSelects(std::string_view page) {
  if (FSelects.empty()) return;
  std::vector<bool> passes(FSelects.size());
  ForEachTag(page, "<select", "</select>", [&](std::string_view block) {
    std::string_view selected;
    if (!ReadSelectedOption(block, selected)) return true;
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
  });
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
