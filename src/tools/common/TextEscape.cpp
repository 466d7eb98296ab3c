/*
 * Turns arbitrary bytes into text fit for output, either reversibly with backslash escapes or as
 * valid UTF-8 with replacement characters. The functions that walk the text rest on
 * Utf8SequenceLength: its result says how far to advance, and 0 means that the current byte must
 * be handled alone. DisplayText works on the output of ToValidUtf8, so it never meets that 0.
 */
#include "TextEscape.h"

namespace kvl {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The high half of the byte comes first: 0x1B gives \x1b.
void AppendHexEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

bool IsC0OrDelete(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

// U+0080 to U+009F, written in UTF-8 as C2 80 to C2 9F.
bool IsC1Sequence(std::string_view sequence) {
  // Relies on a well-formed sequence, whose second byte is at least 0x80, so only the upper bound
  // is tested.
  return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
         static_cast<unsigned char>(sequence[1]) <= 0x9F;
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view bytes) {
  if (bytes.empty()) return 0;
  auto at = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // Checks the index before the byte, so a sequence cut short by the end of the text fails here
  // instead of being read past it.
  auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return i < bytes.size() && at(i) >= low && at(i) <= high;
  };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  // C0 and C1 could only start overlong forms, so two-byte leads begin at C2.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // The second byte has a narrower range after some leads: E0 needs A0 or more (less is
    // overlong), ED at most 9F (more is a surrogate). So ED A0 80 gives 0, while ED 9F BF gives 3.
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(1, low, high) && continuation(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // Likewise F0 needs 90 or more against overlong forms, and F4 at most 8F, which ends the range
    // at U+10FFFF.
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

void AppendEscapedText(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80 && !IsC0OrDelete(byte) && byte != '\\') {
      // A run of such bytes in one append: most text is nothing else.
      std::size_t end = i + 1;
      while (end < bytes.size()) {
        const auto next = static_cast<unsigned char>(bytes[end]);
        if (next >= 0x80 || IsC0OrDelete(next) || next == '\\') break;
        ++end;
      }
      out.append(bytes.data() + i, end - i);
      i = end;
      continue;
    }
    switch (byte) {
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      default:
        break;
    }
    // An ASCII byte that gets this far is a control character without a short escape.
    // Utf8SequenceLength would return 1 for it and let it through, so 0 is forced to send it to
    // the hex escape.
    const std::size_t length = byte < 0x80 ? 0 : Utf8SequenceLength(bytes.substr(i));
    const std::string_view sequence = bytes.substr(i, length);
    if (length == 0) {
      AppendHexEscape(out, byte);
      ++i;
    } else if (IsC1Sequence(sequence)) {
      // Both bytes are escaped, so U+0085 becomes \xc2\x85 and can be turned back byte by byte.
      for (char c : sequence) AppendHexEscape(out, static_cast<unsigned char>(c));
      i += length;
    } else {
      out += sequence;
      i += length;
    }
  }
}

std::string EscapeText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  AppendEscapedText(out, bytes);
  return out;
}

std::string ToValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t length = Utf8SequenceLength(bytes.substr(i));
    if (length > 0) {
      out += bytes.substr(i, length);
      i += length;
    } else {
      // A byte outside valid UTF-8 is read as the character of its code
      // (0x80 to 0xFF), which UTF-8 writes in two bytes.
      const auto byte = static_cast<unsigned char>(bytes[i]);
      // For 0xE9 the top two bits give C3 and the low six give A9, which is U+00E9.
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
      ++i;
    }
  }
  return out;
}

std::string DisplayText(std::string_view bytes) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  // This comes first so that a stray byte 0x85 becomes U+0085 and is then caught below as a
  // control character.
  const std::string valid = ToValidUtf8(bytes);
  const std::string_view text = valid;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = Utf8SequenceLength(text.substr(i));
    const std::string_view sequence = text.substr(i, length);
    const bool control = length == 1 ? IsC0OrDelete(static_cast<unsigned char>(sequence[0]))
                                     : IsC1Sequence(sequence);
    const bool notXml = sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF";
    out += control || notXml ? kReplacement : sequence;
    i += length;
  }
  return out;
}

std::string Quoted(std::string_view value) {
  return "\"" + std::string(value) + "\"";
}

bool IsUtf8Text(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t length = Utf8SequenceLength(bytes);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

}  // namespace kvl
