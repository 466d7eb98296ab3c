/*
 * Settles which device password to use, taking the first source that gives one: the environment,
 * the INI file, the built-in default. The file's text passes the size, byte order mark and UTF-8
 * steps before a line scan looks for the key, and only the value found is unescaped. A missing
 * file or key leads to the default, while an unusable file ends in an error.
 */
#include "DevicePassword.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/ByteOrderMark.h"
#include "common/SmallFileReading.h"
#include "common/TextChars.h"
#include "common/TextEscape.h"

namespace kvl {

namespace {

// The blanks around a key or value of an INI line.
constexpr std::string_view kIniBlanks = " \t\r";

// Three bytes are the longest form needed, since the caller reads at most four hex digits. Code
// 0x416 takes the middle branch and gives D0 96.
void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A value as the INI format of the settings library writes it: optionally in
// double quotes, with backslash escapes, and a leading "@" doubled.
std::string UnescapeIniValue(std::string_view raw) {
  std::string_view v = Trimmed(raw, kIniBlanks);
  // The length check keeps a lone quote from counting as both the opening and the closing one.
  const bool quoted = v.size() >= 2 && v.front() == '"' && v.back() == '"';
  if (quoted) v = v.substr(1, v.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    // A backslash that ends the value has nothing to escape and stays as it is.
    if (c != '\\' || i + 1 == v.size()) {
      out += c;
      continue;
    }
    const char e = v[++i];
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '0':
        out += '\0';
        break;
      case 'x': {
        unsigned code = 0;
        std::size_t digits = 0;
        // Stops after four digits, so "\x00416" gives "A" followed by a plain "6".
        while (i + 1 < v.size() && digits < 4 && HexDigitValue(v[i + 1]) >= 0) {
          code = code * 16 + static_cast<unsigned>(HexDigitValue(v[++i]));
          ++digits;
        }
        AppendUtf8(out, code);
        break;
      }
      default:
        out += e;
        break;
    }
  }
  // Done after unescaping, and drops one character only: "@@ab" becomes "@ab", while "@ab" stays.
  if (out.rfind("@@", 0) == 0) out.erase(0, 1);
  return out;
}

// The key DevicePassword of the [General] section (or of no section).
std::optional<std::string> PasswordFromIni(std::string_view text) {
  // True from the start, so that keys above the first section header count.
  bool general = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The last line may lack a line break; taking all that is left then ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::string_view t = Trimmed(line, kIniBlanks);
    if (t.empty() || t.front() == ';' || t.front() == '#') continue;
    if (t.front() == '[') {
      general = t == "[General]";
      continue;
    }
    if (!general) continue;
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) continue;
    // The first matching key wins. The value starts after the first "=", so later "=", ";" or "#"
    // characters belong to the password.
    if (Trimmed(t.substr(0, eq), kIniBlanks) == "DevicePassword")
      return UnescapeIniValue(t.substr(eq + 1));
  }
  return std::nullopt;
}

TPasswordSetting RefusedSetting(const std::string& path, const std::string& reason) {
  return {{}, "Файл настроек " + path + " нельзя использовать: " + reason};
}

}  // namespace

std::string ConfigFilePath() {
  const char* tail = "kvl-configurator/kvl-configurator.ini";
#ifdef _WIN32
  if (const char* appData = std::getenv("APPDATA"); appData && *appData)
    return std::string(appData) + "\\kvl-configurator\\kvl-configurator.ini";
  return {};
#else
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    return std::string(xdg) + "/" + tail;
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.config/" + tail;
  return {};
#endif
}

TPasswordSetting ReadPasswordSetting() {
  // An empty variable counts as unset. A set one is used verbatim, without INI unescaping, and the
  // file is not looked at.
  if (const char* env = std::getenv("KVL_DEVICE_PASSWORD"); env && *env) return {env, {}};
  const std::string path = ConfigFilePath();
  if (path.empty()) return {kDefaultDevicePassword, {}};
  const TSmallFileResult file = ReadSmallFile(path, kMaxConfigFileBytes);
  switch (file.status) {
    case TSmallFileStatus::Missing:
      return {kDefaultDevicePassword, {}};
    case TSmallFileStatus::Unusable:
      return RefusedSetting(path, file.reason);
    case TSmallFileStatus::Read:
      break;
  }
  const std::string_view text = WithoutByteOrderMark(file.bytes);
  if (!IsUtf8Text(text)) return RefusedSetting(path, "текст не в кодировке UTF-8");
  // A key with an empty value still counts as found and gives an empty password, not the default.
  if (auto fromFile = PasswordFromIni(text)) return {std::move(*fromFile), {}};
  return {kDefaultDevicePassword, {}};
}

}  // namespace kvl
