#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ParamList.h"
#include "ParamOutput.h"

namespace kvl::cli {
namespace {

struct TJsonCase {
  std::string bytes;
  std::string json;
};

TEST(ParamOutput, JsonStringKeepsUtf8AndEscapesTheRest) {
  const std::vector<TJsonCase> cases = {
      {"", "\"\""},
      {"rtp://239.1.2.3:4444", "\"rtp://239.1.2.3:4444\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("\x00\x01\n\x1f\x7f", 5), "\"\\u0000\\u0001\\u000a\\u001f\\u007f\""},
      {"caf\xC3\xA9 \xD1\x8F \xF0\x9F\x8E\xB5", "\"caf\xC3\xA9 \xD1\x8F \xF0\x9F\x8E\xB5\""},
      // Bytes outside valid UTF-8 stand for the characters of their codes.
      {"caf\xE9", "\"caf\xC3\xA9\""},
      {"\xC3", "\"\xC3\x83\""},                                   // cut short
      {"\xC0\xAF", "\"\xC3\x80\xC2\xAF\""},                       // overlong
      {"\xED\xA0\x80", "\"\xC3\xAD\xC2\xA0\\u0080\""},            // surrogate
      {"\xF4\x90\x80\x80", "\"\xC3\xB4\\u0090\\u0080\\u0080\""},  // beyond U+10FFFF
      {"\xFF\xE9\xD1\x8F", "\"\xC3\xBF\xC3\xA9\xD1\x8F\""},
      // C1 control characters, whether from a stray byte or from valid UTF-8.
      {"\x85|\xC2\x85", "\"\\u0085|\\u0085\""},
  };
  for (const TJsonCase& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonString(c.bytes), c.json);
  }
}

TEST(ParamOutput, FormatsLinesAndJsonInListOrder) {
  ParamList params;
  params.Add("KVLTYPE=KVLOK");
  params.Add("S900=");
  params.Add("B0=a=b");
  EXPECT_EQ(FormatParamLines(params), "KVLTYPE=KVLOK\nS900=\nB0=a=b\n");
  EXPECT_EQ(FormatParamJson(params),
            "{\n  \"KVLTYPE\": \"KVLOK\",\n  \"S900\": \"\",\n  \"B0\": \"a=b\"\n}\n");
}

}  // namespace
}  // namespace kvl::cli
