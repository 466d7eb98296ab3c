#include "common/TextEscape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvl {
namespace {

struct TEscapeCase {
  std::string bytes;
  std::string escaped;
};

TEST(TextEscape, EscapesControlsBackslashAndStrayBytesOnly) {
  const std::vector<TEscapeCase> cases = {
      {"", ""},
      {"rtp://239.1.2.3:4444", "rtp://239.1.2.3:4444"},
      {"a\nB0=1\r\n", "a\\nB0=1\\r\\n"},
      {"tab\there", "tab\\there"},
      {"C:\\dir\\", "C:\\\\dir\\\\"},
      {std::string("\x00\x1b[31m\x07\x7f", 8), "\\x00\\x1b[31m\\x07\\x7f"},
      {"громко \xF0\x9F\x8E\xB5", "громко \xF0\x9F\x8E\xB5"},
      // C1 control characters, whether valid UTF-8 or a stray byte.
      {"\xC2\x9B"
       "2J|\x9B",
       "\\xc2\\x9b2J|\\x9b"},
      {"\xC2\xA0", "\xC2\xA0"},
      // Bytes outside valid UTF-8, one escape each.
      {"caf\xE9", "caf\\xe9"},
      {"\xC3", "\\xc3"},
      {"\xC0\xAF", "\\xc0\\xaf"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const TEscapeCase& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(EscapeText(c.bytes), c.escaped);
  }
}

TEST(TextEscape, ValidUtf8KeepsSequencesAndMapsStrayBytesToTheirCharacters) {
  EXPECT_EQ(ToValidUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(ToValidUtf8("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(ToValidUtf8("\xFF\xD1\x8F\xC3"), "\xC3\xBF\xD1\x8F\xC3\x83");
  EXPECT_EQ(ToValidUtf8(std::string("\x00\x9B", 2)), std::string("\x00\xC2\x9B", 3));
}

// What the map and the report show of a unit's text: valid UTF-8 that XML
// takes, each control character and each character XML refuses one U+FFFD.
TEST(TextEscape, DisplayTextIsValidUtf8WithoutControls) {
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<TEscapeCase> cases = {
      {"239.1.2.3 <&> ЦК \xF0\x9F\x8E\xB5", "239.1.2.3 <&> ЦК \xF0\x9F\x8E\xB5"},
      {std::string("a\0b\x1b[2J\tc\r\nd\x7f", 13),
       "a" + r + "b" + r + "[2J" + r + "c" + r + r + "d" + r},
      {"\xC2\x9B|\x9B|\xC2\xA0", r + "|" + r + "|\xC2\xA0"},  // C1, as UTF-8 or a stray byte
      {"caf\xE9 \xFF", "caf\xC3\xA9 \xC3\xBF"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", r + r + r},
  };
  for (const TEscapeCase& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(DisplayText(c.bytes), c.escaped);
  }
}

}  // namespace
}  // namespace kvl
