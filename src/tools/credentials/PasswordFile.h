#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "address/Targets.h"
#include "common/Language.h"

namespace kvl {

// A password file beyond this size is refused rather than read.
inline constexpr std::size_t kMaxPasswordFileBytes = std::size_t{1} << 20;

// One line of the password file: a target in the scan's syntax and the
// password of the units it holds.
struct TPasswordEntry {
  TAddressRange range;
  std::string password;

  // Whether the entry names exactly this one address (not a network or range).
  bool NamesOnly(std::uint32_t address) const {
    return range.first == address && range.last == address;
  }
};

// One entry where the file's text holds it, for a rewrite that keeps every
// other byte: its line is text[begin, end), the line break included.
struct TPasswordLine {
  TAddressRange range;
  std::string_view password;
  std::size_t begin = 0;
  std::size_t end = 0;

  bool NamesOnly(std::uint32_t address) const {
    return range.first == address && range.last == address;
  }
};

// The password file as read for one command or one connect.
struct TPasswordFile {
  std::string path;  // empty when there is no file to read (no home folder)
  std::vector<TPasswordEntry> entries;
  // Names the file (and the line of a malformed one) and the reason, never a
  // password; empty when usable.
  std::string error;

  bool Usable() const { return error.empty(); }
};

// KVL_PASSWORD_FILE when set, else $XDG_CONFIG_HOME/kvl-configurator/passwords
// (~/.config/... when unset); empty without a home folder.
std::string PasswordFilePath();

// Whether the path came from KVL_PASSWORD_FILE, which must then name a file.
bool PasswordFileChosen();

// Reads the file at PasswordFilePath(). One entry a line: a target, one or
// more blanks, the password to the end of the line (a trailing CR dropped);
// blank lines and "#" comments skipped, a byte order mark too. Refused, with
// the file named: a file that group or others may read or write, not a
// regular file, over kMaxPasswordFileBytes, not UTF-8, or a malformed line
// (then with its number). A missing default file has no entries; a missing
// chosen one is refused. Never blocks; never writes anything.
TPasswordFile ReadPasswordFile();

// The same for a given path; a missing file is refused when mustExist.
TPasswordFile ReadPasswordFileAt(const std::string& path, bool mustExist);

// The file's text (without a byte order mark) after every check of the file
// itself, for a rewrite; a missing file, when allowed, has no text.
struct TPasswordFileText {
  std::string text;
  std::string error;  // names the file; "" when it can be used
};
TPasswordFileText ReadPasswordFileText(const std::string& path, bool mustExist);

// The entries of a file's text (after the checks of the file itself).
TPasswordFile ParsePasswordText(const std::string& path, std::string_view text);

// Gives each entry of the text to `onEntry` in file order, without copying
// it. "" or the refusal of the first malformed line, which names the file and
// the line's number and quotes at most its first word, and that only when it
// is an address or a range: a malformed line is often a password alone.
std::string ScanPasswordText(const std::string& path, std::string_view text,
                             const std::function<void(const TPasswordLine&)>& onEntry);

// A password longer than this is refused: a unit's text settings hold at
// most 255 bytes.
inline constexpr std::size_t kMaxPasswordBytes = 255;

// Why a password cannot be written as an entry ("" when it can): an entry
// keeps the password to the end of its line, so it must be UTF-8 without
// control characters, not empty and not start with a blank; nor may it be
// longer than kMaxPasswordBytes.
std::string PasswordEntryProblem(std::string_view password,
                                 TLanguage language = TLanguage::English);

}  // namespace kvl
