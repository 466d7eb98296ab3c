#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Language.h"

namespace kvl {

// A fleet run never covers more addresses than this (a /16 and a little).
inline constexpr std::size_t kMaxFleetAddresses = 65536;

// A target file larger than this is refused unread (65,536 addresses a line
// take about 1 MiB).
inline constexpr std::size_t kMaxTargetFileBytes = std::size_t{4} << 20;

enum class TTargetProblem {
  None,
  Malformed,       // not one of the accepted forms
  NotHost,         // an address outside the host range (first byte above 223)
  BadPrefix,       // "/N" with N outside 16 .. 32
  Reversed,        // a range whose end lies before its start
  TooMany,         // more than kMaxFleetAddresses addresses in all
  FileUnreadable,  // "@FILE" that is no regular file of UTF-8 text up to kMaxTargetFileBytes
  NestedFile,      // "@FILE" named inside a file
};

// Why a target file could not be read.
enum class TTargetFileTrouble {
  None,
  Missing,   // no file at the path
  NotText,   // not UTF-8 text
  Unusable,  // something there cannot be read as a small file; see fileReason
};

// The addresses of a list of targets, or why the list was refused. Each
// target is one of:
//   A.B.C.D            one address
//   A.B.C.D/N          the network of A.B.C.D with prefix length N (16..32);
//                      up to /30 without its network and broadcast addresses
//   A.B.C.D-E.F.G.H    every address from the first to the second
//   A.B.C.D-H          the same with only the last byte of the end given
//   @FILE              the targets of a text file, one a line; blank lines
//                      and lines starting with "#" are skipped, and so is
//                      a byte order mark
struct TTargetList {
  // Canonical dotted decimal ("010" becomes "10"), each address once, in the
  // order of its first occurrence. Empty when refused.
  std::vector<std::string> addresses;
  TTargetProblem problem = TTargetProblem::None;
  // The refused target as given (for a file line: "FILE:LINE: target").
  std::string target;
  TTargetFileTrouble fileTrouble = TTargetFileTrouble::None;
  std::string fileReason;  // for Unusable, in the user's words
  // TargetRefusalText in English, e.g. "10.0.0.9-10.0.0.1: the range is reversed".
  std::string message;

  bool Ok() const { return problem == TTargetProblem::None; }
};

// The addresses of one target other than "@FILE", first to last as numbers.
struct TAddressRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;

  bool Holds(std::uint32_t address) const { return first <= address && address <= last; }
};

// Parses one target other than "@FILE" (which is Malformed here) into its
// range, without expanding it: the password file names units this way.
TTargetProblem ParseTargetRange(std::string_view target, TAddressRange& range);

// The problem in words, as ExpandTargets' messages give it.
std::string TargetProblemText(TTargetProblem problem, TLanguage language = TLanguage::English);

// A line naming the refused target and the problem, in the language of the
// front end that shows it.
std::string TargetRefusalText(const TTargetList& list, TLanguage language);

// Everything is checked and expanded before the caller sends a byte.
TTargetList ExpandTargets(const std::vector<std::string>& targets);

// The targets of a text typed in one field: separated by blanks or commas.
std::vector<std::string> SplitTargetText(std::string_view text);

// Numeric order of dotted addresses ("10.0.0.9" before "10.0.0.10"); texts
// that are not addresses follow all addresses, in text order.
bool AddressLess(std::string_view a, std::string_view b);
void SortAddresses(std::vector<std::string>& addresses);

}  // namespace kvl
