#include "FormEncoding.h"

#include <string_view>

namespace kvl {

namespace {

// Escaped besides blanks, control characters and bytes of 127 and above; "_"
// and "~" belong here too, although many encoders leave them alone.
constexpr std::string_view kReservedCharacters = "\"#%&+/:;<=>?@[\\]^_`{|}~";

bool MustEscape(unsigned char byte) {
  return byte <= 32 || byte >= 127 ||
         kReservedCharacters.find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace

std::string UrlEncode(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (MustEscape(byte)) {
      out += '%';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

std::string EncodeFormData(const ParamList& params) {
  std::string body;
  for (int i = 0; i < params.Count(); ++i) {
    const std::string_view line = params.LineAt(i);
    const std::size_t equals = line.find('=');
    // A line without "=" has no name, just like "=value".
    if (equals == std::string_view::npos || equals == 0) continue;
    if (!body.empty()) body += '&';
    body += UrlEncode(line.substr(0, equals));
    body += '=';
    body += UrlEncode(line.substr(equals + 1));
  }
  return body;
}

}  // namespace kvl
