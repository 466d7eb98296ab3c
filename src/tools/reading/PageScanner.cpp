#include "PageScanner.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstddef>

#include "TextChars.h"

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

// The names that reading a tag can give: group 1 of the tag patterns follows
// "name=" and is followed by white space, so it is a whole word run after some
// "name=" that ends at a white-space byte. Sorted, without repeats.
std::vector<std::string_view> CandidateNamesOf(std::string_view tag) {
  std::vector<std::string_view> names;
  for (std::size_t at = tag.find("name="); at != std::string_view::npos;
       at = tag.find("name=", at + 1)) {
    const std::string_view run = WordRunAt(tag, at + 5);
    const std::size_t end = at + 5 + run.size();
    if (!run.empty() && end < tag.size() && IsSpaceChar(tag[end])) names.push_back(run);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// The word runs after each "name=" and "name=\"" that the name test of
// SelectNamePattern can reach: those behind the first "<select" followed by
// white space ("\s+" takes at least one byte, then ".*" may take anything).
std::vector<std::string_view> NameRunsOf(std::string_view block) {
  std::vector<std::string_view> runs;
  std::size_t selectAt = block.find("<select");
  while (selectAt != std::string_view::npos &&
         !(selectAt + 7 < block.size() && IsSpaceChar(block[selectAt + 7]))) {
    selectAt = block.find("<select", selectAt + 1);
  }
  if (selectAt == std::string_view::npos) return runs;
  for (std::size_t at = block.find("name=", selectAt + 8); at != std::string_view::npos;
       at = block.find("name=", at + 1)) {
    const std::size_t after = at + 5;
    runs.push_back(WordRunAt(block, after));
    if (after < block.size() && block[after] == '"') runs.push_back(WordRunAt(block, after + 1));
  }
  return runs;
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

// The rest of the name test, "\"?[^>]*>", always succeeds: the block ends
// with the ">" of "</select>", and no ">" can stand inside the name.
bool TScannedPage::TSelectBlock::PassesNameTest(std::string_view name) const {
  return std::any_of(NameRuns.begin(), NameRuns.end(),
                     [&](std::string_view run) { return run.substr(0, name.size()) == name; });
}

TScannedPage::TScannedPage(std::string_view page) {
  ForEachMatch(
      InputTagRe(), page,
      [&](std::string_view tag) {
        const std::vector<std::string_view> names = CandidateNamesOf(tag);
        if (names.empty()) return true;  // no reading of this tag can name anything
        TInputTag input;
        input.Text = tag;
        // Read now a tag that several look-ups may need, so that none is read twice.
        if (names.size() > 1) {
          input.Read = true;
          input.Matched = MatchInputTag(tag, input.Name, input.Value);
        }
        for (const std::string_view name : names) {
          FInputCandidates.emplace_back(name, FInputs.size());
        }
        FInputs.push_back(input);
        return true;
      },
      "<input");
  std::sort(FInputCandidates.begin(), FInputCandidates.end());
  ForEachMatch(
      SelectBlockRe(), page,
      [&](std::string_view block) {
        std::string_view selected;
        if (MatchSelectedOption(block, selected)) {
          FSelects.push_back(TSelectBlock{block, selected, NameRunsOf(block)});
        }
        return true;
      },
      "<select");
}

std::string TScannedPage::InputValue(std::string_view name) const {
  auto it = std::lower_bound(FInputCandidates.begin(), FInputCandidates.end(), name,
                             [](const std::pair<std::string_view, std::size_t>& entry,
                                std::string_view wanted) { return entry.first < wanted; });
  // The candidates of one name stand in page order.
  for (; it != FInputCandidates.end() && it->first == name; ++it) {
    const TInputTag& tag = FInputs[it->second];
    std::string_view tagName = tag.Name;
    std::string_view tagValue = tag.Value;
    const bool matched = tag.Read ? tag.Matched : MatchInputTag(tag.Text, tagName, tagValue);
    if (matched && tagName == name) return std::string(tagValue);
  }
  return std::string();
}

std::string TScannedPage::SelectValue(std::string_view name) const {
  if (IsWordName(name)) {
    for (auto it = FSelects.rbegin(); it != FSelects.rend(); ++it) {
      if (it->PassesNameTest(name)) return std::string(it->Selected);
    }
    return std::string();
  }
  // A name outside the callers' contract may hold pattern syntax: let the
  // engine read it, exactly as the single look-up does.
  const RE2 nameTest(SelectNameTest(name), ScannerOptions());
  for (auto it = FSelects.rbegin(); it != FSelects.rend(); ++it) {
    if (MatchesAnywhere(nameTest, it->Text)) return std::string(it->Selected);
  }
  return std::string();
}

}  // namespace kvl
