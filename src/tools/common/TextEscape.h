#pragma once

#include <string>
#include <string_view>

namespace kvl {

// Text of the device made safe for line-based output: valid UTF-8 stays as it
// is, except the control characters (U+0000 to U+001F, U+007F to U+009F); those,
// the backslash and every byte outside valid UTF-8 are escaped as \n, \r, \t,
// \\ or \xHH (one per byte, lower-case hex). No value can then add a line or
// reach the terminal as a control sequence, and the escapes undo exactly.
std::string EscapeText(std::string_view bytes);

// Appends the escaped text to `out`.
void AppendEscapedText(std::string& out, std::string_view bytes);

// The text as valid UTF-8: valid sequences are kept, every other byte stands
// for the character of its code (0xE9 alone becomes U+00E9).
std::string ToValidUtf8(std::string_view bytes);

// The text for a document a person reads (the stream map's SVG, the report's
// HTML): the characters of ToValidUtf8, with each control character (U+0000
// to U+001F, U+007F to U+009F) and U+FFFE and U+FFFF, which XML does not
// allow, as U+FFFD. What a unit sends can then neither break the document
// nor hide in it; each format escapes its own markup characters after this.
std::string DisplayText(std::string_view bytes);

// The length of the well-formed UTF-8 sequence at the start of `bytes`, 0 when
// the first byte does not start one (stray continuation, overlong form,
// surrogate, beyond U+10FFFF or cut short).
std::size_t Utf8SequenceLength(std::string_view bytes);

// The value in double quotes, as a message quotes what it was given.
std::string Quoted(std::string_view value);

// Whether the whole text is well-formed UTF-8.
bool IsUtf8Text(std::string_view bytes);

}  // namespace kvl
