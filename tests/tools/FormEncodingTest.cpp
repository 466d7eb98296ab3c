#include "exchange/FormEncoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "support/ParamLists.h"

namespace kvl {
namespace {

using test::ListOf;

TEST(EncodeFormDataTest, JoinsNamedLinesInListOrder) {
  struct TCase {
    std::vector<std::string> lines;
    std::string body;
  };
  const TCase cases[] = {
      {{}, ""},
      {{"A=1 2", "B=x&y"}, "A=1%202&B=x%26y"},
      {{"C="}, "C="},
      {{"D"}, ""},
      {{"=E"}, ""},
      {{"D", "=E", ""}, ""},
      {{"D", "F=1"}, "F=1"},
      {{"F=1", "D", "G=2"}, "F=1&G=2"},
      {{"F=1", "=E"}, "F=1"},
      {{"S=rtp://239.1.1.1:5004"}, "S=rtp%3A%2F%2F239.1.1.1%3A5004"},
      {{"X=a=b"}, "X=a%3Db"},
      {{"a b=c_d"}, "a%20b=c%5Fd"},
      {{"B=", "A="}, "B=&A="},
      {{"L=uiradvanced.html", "S1042=\xD1\x8F"}, "L=uiradvanced.html&S1042=%D1%8F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.lines));
    EXPECT_EQ(EncodeFormData(ListOf(c.lines)), c.body);
  }
}

TEST(UrlEncodeTest, EscapesReservedAndNonPrintableBytes) {
  struct TCase {
    std::string_view text;
    std::string_view encoded;
  };
  const TCase cases[] = {
      {"", ""},
      {"x_y~z", "x%5Fy%7Ez"},
      {"\xD1\x8F", "%D1%8F"},
      {"-.!*'()$,", "-.!*'()$,"},
      {"AZaz09", "AZaz09"},
      {"a b", "a%20b"},
      {"\"#%&+/:;<=>?@[\\]^_`{|}~",
       "%22%23%25%26%2B%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%5F%60%7B%7C%7D%7E"},
      {std::string_view("\x00\x01\x1F\x7F\x80\xFF", 6), "%00%01%1F%7F%80%FF"},
      {"%41", "%2541"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(UrlEncode(c.text), c.encoded);
  }
}

// Every byte value on its own: only letters, digits and ! $ ' ( ) * , - . pass
// unchanged; all others become "%" and two upper-case hex digits.
TEST(UrlEncodeTest, TreatsEachOfTheByteValuesByTheRule) {
  constexpr std::string_view kUnchanged =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!$'()*,-.";
  for (int value = 0; value < 256; ++value) {
    SCOPED_TRACE(value);
    const char byte = static_cast<char>(value);
    const std::string encoded = UrlEncode(std::string_view(&byte, 1));
    if (kUnchanged.find(byte) != std::string_view::npos) {
      EXPECT_EQ(encoded, std::string(1, byte));
    } else {
      char expected[4];
      std::snprintf(expected, sizeof expected, "%%%02X", value);
      EXPECT_EQ(encoded, expected);
    }
  }
}

}  // namespace
}  // namespace kvl
