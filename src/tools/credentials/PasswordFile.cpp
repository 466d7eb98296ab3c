/*
 * Finds the password file, checks it and parses its "target password" lines. The path leads
 * through ReadPasswordFileText, which refuses unsuitable files, to ScanPasswordText, which reports
 * each entry to a callback, and ParsePasswordText collects those into a list. An error travels as
 * a non-empty string, and one bad line refuses the whole file. PasswordEntryProblem checks a new
 * password against what such a line can hold.
 */
#include "PasswordFile.h"

#include <cstdlib>

#include "common/ByteOrderMark.h"
#include "common/SmallFileReading.h"
#include "common/TextEscape.h"

namespace kvl {

namespace {

// Read or write for group or others; execute bits say nothing about secrecy.
constexpr unsigned kSharedBits = 066;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string FileRefused(const std::string& path, const std::string& reason) {
  return "Файл паролей " + EscapeText(path) + " нельзя использовать: " + reason;
}

std::string LineRefused(const std::string& path, int line, const std::string& reason) {
  return "Файл паролей " + EscapeText(path) + ", строка " + std::to_string(line) + ": " + reason;
}

TPasswordFile Refused(const std::string& path, std::string error) {
  TPasswordFile file;
  file.path = path;
  file.error = std::move(error);
  return file;
}

}  // namespace

// The first variable that is set and not empty wins: KVL_PASSWORD_FILE, then XDG_CONFIG_HOME, then
// HOME. With none of them the path is empty, and ReadPasswordFile returns a default result.
std::string PasswordFilePath() {
  if (const char* chosen = std::getenv("KVL_PASSWORD_FILE"); chosen && *chosen) return chosen;
  const char* tail = "kvl-configurator/passwords";
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    return std::string(xdg) + "/" + tail;
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.config/" + tail;
  return {};
}

// Must test the variable just as PasswordFilePath does, since the answer decides whether a missing
// file is an error: a file chosen by name has to exist, the default one need not.
bool PasswordFileChosen() {
  const char* chosen = std::getenv("KVL_PASSWORD_FILE");
  return chosen != nullptr && *chosen != '\0';
}

TPasswordFile ReadPasswordFile() {
  const std::string path = PasswordFilePath();
  if (path.empty()) return {};
  return ReadPasswordFileAt(path, PasswordFileChosen());
}

TPasswordFileText ReadPasswordFileText(const std::string& path, bool mustExist) {
  TSmallFileResult file = ReadSmallFile(path, kMaxPasswordFileBytes);
  switch (file.status) {
    case TSmallFileStatus::Missing:
      if (mustExist) return {{}, FileRefused(path, "файла нет")};
      return {};
    case TSmallFileStatus::Unusable:
      return {{}, FileRefused(path, file.reason)};
    case TSmallFileStatus::Read:
      break;
  }
  // Mode 0640 leaves 040 under the mask and is refused; 0600 and 0711 leave 0 and pass.
  if ((file.mode & kSharedBits) != 0) {
    return {
        {},
        FileRefused(path, "его могут читать или менять другие пользователи (выполните chmod 600 " +
                              EscapeText(path) + ")")};
  }
  const std::string_view body = WithoutByteOrderMark(file.bytes);
  if (!IsUtf8Text(body)) return {{}, FileRefused(path, "текст не в кодировке UTF-8")};
  // The body is a view into the local file.bytes, so it is copied before that goes away.
  return {std::string(body), {}};
}

TPasswordFile ReadPasswordFileAt(const std::string& path, bool mustExist) {
  const TPasswordFileText file = ReadPasswordFileText(path, mustExist);
  if (!file.error.empty()) return Refused(path, file.error);
  return ParsePasswordText(path, file.text);
}

TPasswordFile ParsePasswordText(const std::string& path, std::string_view text) {
  TPasswordFile file;
  file.path = path;
  file.error = ScanPasswordText(path, text, [&file](const TPasswordLine& line) {
    // The line's password is only a view into the text; the entry needs its own copy to outlive
    // it.
    file.entries.push_back({line.range, std::string(line.password)});
  });
  // Lines before the bad one were already added, so they are dropped: a refused file yields no
  // entries.
  if (!file.Usable()) file.entries.clear();
  return file;
}

// Calls onEntry as it goes, so entries before a bad line have been reported when the error
// returns; the caller must discard them. The views and offsets refer to `text`, which has to stay
// alive while they are used.
std::string ScanPasswordText(const std::string& path, std::string_view text,
                             const std::function<void(const TPasswordLine&)>& onEntry) {
  int number = 0;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t newline = text.find('\n', begin);
    // The line feed belongs to its line, so begin and end cover all its bytes: after a first line
    // "#x\n" the next one begins at 3. A last line without a line feed ends at the text's end.
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    std::string_view line = text.substr(begin, end - begin);
    // Blank lines and comments count too, so the number in a message matches what an editor shows.
    ++number;
    // The line feed goes first, or the carriage return of a CRLF ending would not be last and
    // would stay in the password.
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    if (!line.empty() && !line.starts_with('#')) {
      std::size_t targetEnd = 0;
      while (targetEnd < line.size() && !IsBlank(line[targetEnd])) ++targetEnd;
      const std::string_view target = line.substr(0, targetEnd);
      TPasswordLine entry;
      // The word is quoted only once it parsed: a line without an address is
      // often the password alone.
      if (const TTargetProblem problem = ParseTargetRange(target, entry.range);
          problem != TTargetProblem::None) {
        return LineRefused(path, number, TargetProblemText(problem, TLanguage::Russian));
      }
      std::size_t passwordStart = targetEnd;
      while (passwordStart < line.size() && IsBlank(line[passwordStart])) ++passwordStart;
      if (passwordStart == line.size()) {
        return LineRefused(path, number, EscapeText(target) + ": после адреса нет пароля");
      }
      // Everything up to the line's end is the password, with inner and trailing blanks and any
      // "#": "ADDRESS  a b " gives "a b ".
      entry.password = line.substr(passwordStart);
      entry.begin = begin;
      entry.end = end;
      onEntry(entry);
    }
    begin = end;
  }
  return {};
}

std::string PasswordEntryProblem(std::string_view password, TLanguage language) {
  const bool english = language == TLanguage::English;
  // Tested before front() is called below, which needs at least one character.
  if (password.empty()) return english ? "the password is empty" : "пароль пуст";
  // The limit counts bytes, not characters: a Cyrillic letter takes two in UTF-8.
  if (password.size() > kMaxPasswordBytes) {
    return english ? "the password is longer than " + std::to_string(kMaxPasswordBytes) + " bytes"
                   : "пароль длиннее " + std::to_string(kMaxPasswordBytes) + " байт";
  }
  // ScanPasswordText skips the blanks after the target, so a leading one would be lost on reading.
  if (IsBlank(password.front())) {
    return english ? "the password starts with a blank" : "пароль начинается с пробела";
  }
  if (!IsUtf8Text(password)) {
    return english ? "the password is not UTF-8 text" : "пароль не текст UTF-8";
  }
  for (const char c : password) {
    // This covers the line feed, which would split the entry in two, and also a tab inside the
    // password.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return english ? "the password holds a control character"
                     : "в пароле есть управляющий символ";
    }
  }
  return {};
}

}  // namespace kvl
