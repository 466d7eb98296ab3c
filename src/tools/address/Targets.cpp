/*
 * Turns target texts, typed or listed in files, into one list of distinct addresses or a single
 * refusal. ExpandTargets trims each text and hands it to a TExpansion, which parses it to a
 * numeric range and appends the addresses not yet seen; the lines of a named file go back through
 * the same step. The first refusal ends the run and empties the list, so a caller gets either the
 * complete result or none. The range parser and the ordering functions keep no state and can be
 * used on their own.
 */
#include "Targets.h"

#include <algorithm>
#include <unordered_set>

#include "Ipv4Address.h"
#include "common/ByteOrderMark.h"
#include "common/SmallFileReading.h"
#include "common/TextChars.h"
#include "common/TextEscape.h"

namespace kvl {

namespace {

constexpr std::uint32_t kLastHostAddress = 0xDFFFFFFF;  // 223.255.255.255
// A /16 gives 65534 hosts, which fits kMaxFleetAddresses; a /15 would give about twice that.
constexpr int kShortestPrefix = 16;
constexpr int kLongestPrefix = 32;

// The blanks around a target, a line of a target file included.
constexpr std::string_view kTargetBlanks = " \t\r\n";

// A number of one to three decimal digits, as the bytes of an address.
std::optional<unsigned> SmallNumber(std::string_view text) {
  // The length limit keeps the value at 999 or less, so it cannot overflow; tighter limits are
  // left to the callers.
  if (text.empty() || text.size() > 3) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (!IsAsciiDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

}  // namespace

// Read `range` only when the result is None: Malformed, BadPrefix and Reversed leave it as it was,
// but NotHost is found after it has been written.
TTargetProblem ParseTargetRange(std::string_view target, TAddressRange& range) {
  if (const std::size_t slash = target.find('/'); slash != std::string_view::npos) {
    const auto base = AddressValue(target.substr(0, slash));
    const auto prefix = SmallNumber(target.substr(slash + 1));
    if (!base || !prefix) return TTargetProblem::Malformed;
    const int length = static_cast<int>(*prefix);
    if (length < kShortestPrefix || length > kLongestPrefix) return TTargetProblem::BadPrefix;
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - length);
    range.first = *base & mask;
    range.last = range.first | ~mask;
    if (length <= kLongestPrefixWithBroadcast) {
      ++range.first;
      --range.last;
    }
  } else if (const std::size_t dash = target.find('-'); dash != std::string_view::npos) {
    const auto first = AddressValue(target.substr(0, dash));
    if (!first) return TTargetProblem::Malformed;
    const std::string_view end = target.substr(dash + 1);
    std::optional<std::uint32_t> last = AddressValue(end);
    if (!last) {
      const auto lastByte = SmallNumber(end);
      if (!lastByte || *lastByte > 255) return TTargetProblem::Malformed;
      last = (*first & 0xFFFFFF00u) | *lastByte;
    }
    if (*last < *first) return TTargetProblem::Reversed;
    range.first = *first;
    range.last = *last;
  } else {
    const auto address = AddressValue(target);
    if (!address) return TTargetProblem::Malformed;
    range.first = range.last = *address;
  }
  // Ranges ascend, so checking the last address covers them all.
  if (range.last > kLastHostAddress) return TTargetProblem::NotHost;
  return TTargetProblem::None;
}

// The limits are written out in both languages, so these texts must change together with the
// prefix, host and fleet size constants.
std::string TargetProblemText(TTargetProblem problem, TLanguage language) {
  const bool ru = language == TLanguage::Russian;
  switch (problem) {
    case TTargetProblem::None:
      break;
    case TTargetProblem::Malformed:
      return ru ? "не адрес и не A.B.C.D/N, A.B.C.D-E.F.G.H, A.B.C.D-H или @ФАЙЛ"
                : "not an address, A.B.C.D/N, A.B.C.D-E.F.G.H, A.B.C.D-H or @FILE";
    case TTargetProblem::NotHost:
      return ru ? "не адрес узла (первый байт должен быть не больше 223)"
                : "not a host address (the first byte must be at most 223)";
    case TTargetProblem::BadPrefix:
      return ru ? "длина префикса должна быть от 16 до 32"
                : "the prefix length must be from 16 to 32";
    case TTargetProblem::Reversed:
      return ru ? "конец диапазона стоит раньше начала" : "the range is reversed";
    case TTargetProblem::TooMany:
      return ru ? "всего больше 65536 адресов" : "more than 65536 addresses in all";
    case TTargetProblem::FileUnreadable:
      return ru ? "файл не читается" : "the file cannot be read";
    case TTargetProblem::NestedFile:
      return ru ? "файл не может называть другой файл" : "a file cannot name another file";
  }
  return {};
}

namespace {

// The reason for Unusable is passed on as stored, whichever language is asked for.
std::string FileTroubleText(const TTargetList& list, TLanguage language) {
  const bool ru = language == TLanguage::Russian;
  switch (list.fileTrouble) {
    case TTargetFileTrouble::None:
      break;
    case TTargetFileTrouble::Missing:
      return ru ? "файла нет" : "the file does not exist";
    case TTargetFileTrouble::NotText:
      return ru ? "это не текст в UTF-8" : "the file is not UTF-8 text";
    case TTargetFileTrouble::Unusable:
      return list.fileReason;
  }
  return {};
}

}  // namespace

std::string TargetRefusalText(const TTargetList& list, TLanguage language) {
  std::string text = list.target + ": " + TargetProblemText(list.problem, language);
  const std::string trouble = FileTroubleText(list, language);
  if (!trouble.empty()) text += ": " + trouble;
  return text;
}

namespace {

// Collects the addresses of the targets, each once.
class TExpansion {
 public:
  // Returns false once the list is refused, and the caller must then stop: a later target would
  // add addresses beside the recorded problem. Since a file's lines come in with inFile set, the
  // recursion through AddFile goes one level deep at most.
  bool Add(std::string_view target, const std::string& shownAs, bool inFile) {
    if (target.starts_with('@')) {
      if (inFile) return Refuse(TTargetProblem::NestedFile, shownAs);
      return AddFile(std::string(target.substr(1)), shownAs);
    }
    TAddressRange range;
    const TTargetProblem problem = ParseTargetRange(target, range);
    if (problem != TTargetProblem::None) return Refuse(problem, shownAs);
    // Checked before expanding, so that a huge range costs nothing.
    if (std::uint64_t{range.last} - range.first + 1 > kMaxFleetAddresses) {
      return Refuse(TTargetProblem::TooMany, shownAs);
    }
    for (std::uint64_t value = range.first; value <= range.last; ++value) {
      // Repeats are skipped before the limit is checked, so overlapping targets count once: a full
      // list still accepts an address it already holds.
      if (!FSeen.insert(static_cast<std::uint32_t>(value)).second) continue;
      if (FResult.addresses.size() == kMaxFleetAddresses) {
        return Refuse(TTargetProblem::TooMany, shownAs);
      }
      FResult.addresses.push_back(AddressText(static_cast<std::uint32_t>(value)));
    }
    return true;
  }

  TTargetList Take() { return std::move(FResult); }

 private:
  // A target file gets the rules of a plan file: a regular file of bounded
  // size (never a FIFO, a terminal or /dev/zero), UTF-8 text, a byte order
  // mark skipped.
  bool AddFile(const std::string& path, const std::string& shownAs) {
    TSmallFileResult file = ReadSmallFile(path, kMaxTargetFileBytes);
    switch (file.status) {
      case TSmallFileStatus::Read:
        break;
      case TSmallFileStatus::Missing:
        return RefuseFile(TTargetFileTrouble::Missing, shownAs);
      case TSmallFileStatus::Unusable:
        return RefuseFile(TTargetFileTrouble::Unusable, shownAs, file.reason);
    }
    std::string_view text = WithoutByteOrderMark(file.bytes);
    if (!IsUtf8Text(text)) {
      return RefuseFile(TTargetFileTrouble::NotText, shownAs);
    }
    int number = 0;
    while (!text.empty()) {
      // A last line without a newline ends at the end of the text; the second min keeps
      // remove_prefix from going past it.
      const std::size_t end = std::min(text.find('\n'), text.size());
      const std::string_view line = text.substr(0, end);
      text.remove_prefix(std::min(end + 1, text.size()));
      // Counted before blank and "#" lines are skipped, so the number shown is the line's place in
      // the file.
      ++number;
      const std::string_view target = Trimmed(line, kTargetBlanks);
      if (target.empty() || target.starts_with('#')) continue;
      const std::string where = path + ':' + std::to_string(number) + ": " + std::string(target);
      if (!Add(target, where, true)) return false;
    }
    return true;
  }

  bool Refuse(TTargetProblem problem, const std::string& shownAs) {
    FResult.addresses.clear();
    FResult.problem = problem;
    FResult.target = shownAs;
    // Built last, because it reads the problem, target and file trouble set before it.
    FResult.message = TargetRefusalText(FResult, TLanguage::English);
    return false;
  }

  bool RefuseFile(TTargetFileTrouble trouble, const std::string& shownAs, std::string reason = {}) {
    FResult.fileTrouble = trouble;
    FResult.fileReason = std::move(reason);
    return Refuse(TTargetProblem::FileUnreadable, shownAs);
  }

  TTargetList FResult;
  std::unordered_set<std::uint32_t> FSeen;
};

}  // namespace

// An empty list of targets succeeds with no addresses, while a blank target is refused as
// malformed.
TTargetList ExpandTargets(const std::vector<std::string>& targets) {
  TExpansion expansion;
  for (const std::string& target : targets) {
    const std::string_view trimmed = Trimmed(target, kTargetBlanks);
    if (!expansion.Add(trimmed, std::string(trimmed), false)) break;
  }
  return expansion.Take();
}

std::vector<std::string> SplitTargetText(std::string_view text) {
  std::vector<std::string> targets;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find_first_of(" \t\r\n,", start), text.size());
    if (end > start) targets.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return targets;
}

bool AddressLess(std::string_view a, std::string_view b) {
  const auto valueA = AddressValue(a);
  const auto valueB = AddressValue(b);
  if (valueA && valueB) return *valueA < *valueB;
  // With one address among the two, `a` comes first exactly when it is that address.
  if (valueA || valueB) return valueA.has_value();
  return a < b;
}

// Stable, so different spellings of one address keep their given order.
void SortAddresses(std::vector<std::string>& addresses) {
  std::stable_sort(addresses.begin(), addresses.end(),
                   [](const std::string& a, const std::string& b) { return AddressLess(a, b); });
}

}  // namespace kvl
