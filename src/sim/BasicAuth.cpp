/*
 * Takes the password out of a Basic authorization header. BasicAuthPassword() checks the scheme,
 * trims the spaces and decodes the rest with DecodeBase64(). Malformed input at either stage gives
 * nothing, which differs from an empty password.
 */
#include "BasicAuth.h"

#include <cstdint>

#include "common/TextChars.h"

namespace kvl::sim {

namespace {

// Gives -1 for a character outside the alphabet, "=" included.
int Base64DigitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text) {
  // Padding is removed only from a text of full length: "QQ==" becomes "QQ", while "QQ=" keeps its
  // "=" and fails at that digit.
  if (text.size() % 4 == 0 && !text.empty()) {
    if (text.back() == '=') text.remove_suffix(1);
    if (text.back() == '=') text.remove_suffix(1);
  }
  // One digit alone cannot carry a whole byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string decoded;
  std::uint32_t bits = 0;
  int bitCount = 0;
  for (char c : text) {
    const int digit = Base64DigitValue(c);
    if (digit < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(digit);
    bitCount += 6;
    // Each digit adds 6 bits and a byte is taken once 8 are there. "QUI" has the digits 16, 20 and
    // 8: after the second, 12 bits give "A" and leave 4; after the third, 10 bits give "B" and
    // leave 2, which are dropped.
    if (bitCount >= 8) {
      bitCount -= 8;
      decoded += static_cast<char>((bits >> bitCount) & 0xFF);
    }
  }
  return decoded;
}

std::optional<std::string> BasicAuthPassword(std::string_view headerValue) {
  const std::size_t space = headerValue.find(' ');
  if (space == std::string_view::npos ||
      !kvl::EqualsIgnoringAsciiCase(headerValue.substr(0, space), "Basic")) {
    return std::nullopt;
  }
  std::string_view encoded = headerValue.substr(space);
  while (!encoded.empty() && encoded.front() == ' ') encoded.remove_prefix(1);
  while (!encoded.empty() && encoded.back() == ' ') encoded.remove_suffix(1);
  const std::optional<std::string> credentials = DecodeBase64(encoded);
  if (!credentials) return std::nullopt;
  const std::size_t colon = credentials->find(':');
  if (colon == std::string::npos) return std::nullopt;
  // Only the first colon separates, so a password may hold colons: "a:b:c" gives "b:c". "a:" gives
  // an empty password.
  return credentials->substr(colon + 1);
}

}  // namespace kvl::sim
