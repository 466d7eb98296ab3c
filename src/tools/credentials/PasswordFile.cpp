#include "PasswordFile.h"

#include <cstdlib>

#include "common/ByteOrderMark.h"
#include "common/TextEscape.h"
#include "exchange/SmallFileReading.h"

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

std::string PasswordFilePath() {
  if (const char* chosen = std::getenv("KVL_PASSWORD_FILE"); chosen && *chosen) return chosen;
  const char* tail = "kvl-configurator/passwords";
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    return std::string(xdg) + "/" + tail;
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.config/" + tail;
  return {};
}

bool PasswordFileChosen() {
  const char* chosen = std::getenv("KVL_PASSWORD_FILE");
  return chosen != nullptr && *chosen != '\0';
}

TPasswordFile ReadPasswordFile() {
  const std::string path = PasswordFilePath();
  if (path.empty()) return {};
  return ReadPasswordFileAt(path, PasswordFileChosen());
}

TPasswordFile ReadPasswordFileAt(const std::string& path, bool mustExist, std::string* text) {
  const TSmallFileResult file = ReadSmallFile(path, kMaxPasswordFileBytes);
  switch (file.status) {
    case TSmallFileStatus::Missing:
      if (mustExist) return Refused(path, FileRefused(path, "файла нет"));
      return {path, {}, {}};
    case TSmallFileStatus::Unusable:
      return Refused(path, FileRefused(path, file.reason));
    case TSmallFileStatus::Read:
      break;
  }
  if ((file.mode & kSharedBits) != 0) {
    return Refused(path, FileRefused(path,
                                     "его могут читать или менять другие пользователи "
                                     "(выполните chmod 600 " +
                                         EscapeText(path) + ")"));
  }
  const std::string_view body = WithoutByteOrderMark(file.bytes);
  if (!IsUtf8Text(body)) return Refused(path, FileRefused(path, "текст не в кодировке UTF-8"));
  if (text != nullptr) *text = body;
  return ParsePasswordText(path, body);
}

TPasswordFile ParsePasswordText(const std::string& path, std::string_view text) {
  TPasswordFile file;
  file.path = path;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    if (line.empty() || line.starts_with('#')) continue;
    std::size_t targetEnd = 0;
    while (targetEnd < line.size() && !IsBlank(line[targetEnd])) ++targetEnd;
    TPasswordEntry entry;
    entry.target = std::string(line.substr(0, targetEnd));
    entry.line = number;
    std::size_t passwordStart = targetEnd;
    while (passwordStart < line.size() && IsBlank(line[passwordStart])) ++passwordStart;
    // The password is never quoted in a message; the target is.
    if (passwordStart == line.size()) {
      return Refused(
          path, LineRefused(path, number, EscapeText(entry.target) + ": после адреса нет пароля"));
    }
    if (const TTargetProblem problem = ParseTargetRange(entry.target, entry.range);
        problem != TTargetProblem::None) {
      return Refused(
          path,
          LineRefused(path, number, EscapeText(entry.target) + ": " + TargetProblemText(problem)));
    }
    entry.password = std::string(line.substr(passwordStart));
    file.entries.push_back(std::move(entry));
  }
  return file;
}

std::string PasswordEntryProblem(std::string_view password, TLanguage language) {
  const bool english = language == TLanguage::English;
  if (password.empty()) return english ? "the password is empty" : "пароль пуст";
  if (password.size() > kMaxPasswordBytes) {
    return english ? "the password is longer than " + std::to_string(kMaxPasswordBytes) + " bytes"
                   : "пароль длиннее " + std::to_string(kMaxPasswordBytes) + " байт";
  }
  if (IsBlank(password.front())) {
    return english ? "the password starts with a blank" : "пароль начинается с пробела";
  }
  if (!IsUtf8Text(password)) {
    return english ? "the password is not UTF-8 text" : "пароль не текст UTF-8";
  }
  for (const char c : password) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return english ? "the password holds a control character"
                     : "в пароле есть управляющий символ";
    }
  }
  return {};
}

}  // namespace kvl
