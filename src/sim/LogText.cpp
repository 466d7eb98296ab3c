/*
 * Escapes client text byte by byte for the log.
 */
#include "LogText.h"

namespace kvl::sim {

std::string PrintableLogText(std::string_view text, std::size_t maxLength) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string printable;
  for (char c : text.substr(0, maxLength)) {
    // The unsigned value keeps the table index below from going negative for bytes from 0x80 up. A
    // line feed, 0x0A, becomes "\x0A".
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      printable += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      printable += c;
    } else {
      printable += "\\x";
      printable += kHexDigits[byte >> 4];
      printable += kHexDigits[byte & 0x0F];
    }
  }
  if (text.size() > maxLength) printable += "...";
  return printable;
}

}  // namespace kvl::sim
