#include "ParamOutput.h"

#include <cstdint>
#include <cstdio>

namespace kvl::cli {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `bytes`, 0 when
// the first byte does not start one (stray continuation, overlong form,
// surrogate, beyond U+10FFFF or cut short).
std::size_t Utf8SequenceLength(std::string_view bytes) {
  auto at = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return i < bytes.size() && at(i) >= low && at(i) <= high;
  };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(1, low, high) && continuation(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

std::uint32_t DecodeUtf8(std::string_view sequence) {
  auto at = [&sequence](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(sequence[i]));
  };
  switch (sequence.size()) {
    case 1:
      return at(0);
    case 2:
      return ((at(0) & 0x1F) << 6) | (at(1) & 0x3F);
    case 3:
      return ((at(0) & 0x0F) << 12) | ((at(1) & 0x3F) << 6) | (at(2) & 0x3F);
    default:
      return ((at(0) & 0x07) << 18) | ((at(1) & 0x3F) << 12) | ((at(2) & 0x3F) << 6) |
             (at(3) & 0x3F);
  }
}

bool IsControlCharacter(std::uint32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

void AppendJsonCharacter(std::string& out, std::uint32_t codePoint, std::string_view utf8) {
  if (codePoint == '"') {
    out += "\\\"";
  } else if (codePoint == '\\') {
    out += "\\\\";
  } else if (IsControlCharacter(codePoint)) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(codePoint));
    out += escaped;
  } else {
    out += utf8;
  }
}

}  // namespace

std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::string_view rest = bytes.substr(i);
    const std::size_t length = Utf8SequenceLength(rest);
    if (length > 0) {
      const std::string_view sequence = rest.substr(0, length);
      AppendJsonCharacter(out, DecodeUtf8(sequence), sequence);
      i += length;
    } else {
      // A byte outside valid UTF-8 is read as the character of its code
      // (0x80 to 0xFF), which UTF-8 writes in two bytes.
      const auto byte = static_cast<unsigned char>(rest[0]);
      const char utf8[2] = {static_cast<char>(0xC0 | (byte >> 6)),
                            static_cast<char>(0x80 | (byte & 0x3F))};
      AppendJsonCharacter(out, byte, std::string_view(utf8, 2));
      ++i;
    }
  }
  out += '"';
  return out;
}

std::string FormatParamLines(const ParamList& params) {
  std::string out;
  for (int i = 0; i < params.Count(); ++i) {
    out += params.LineAt(i);
    out += '\n';
  }
  return out;
}

std::string FormatParamJson(const ParamList& params) {
  if (params.Count() == 0) return "{}\n";
  std::string out = "{\n";
  for (int i = 0; i < params.Count(); ++i) {
    out += "  " + JsonString(params.NameAt(i)) + ": " + JsonString(params.ValueAt(i));
    out += i + 1 < params.Count() ? ",\n" : "\n";
  }
  out += "}\n";
  return out;
}

}  // namespace kvl::cli
