/*
 * Checks how a parameter list is written as NAME=value lines and as a JSON object, catching each
 * writer's stream in a string so that the whole text can be compared. Lines escape control
 * characters and backslashes, which keeps one parameter on one line; JSON also has to turn bytes
 * that are not UTF-8 into characters. Both outputs keep the order in which the parameters were
 * added.
 */
#include "cli/ParamOutput.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/ParamList.h"
#include "common/TextEscape.h"

namespace kvl::cli {
namespace {

std::string Lines(const ParamList& params) {
  std::ostringstream out;
  WriteParamLines(out, params);
  return out.str();
}

std::string Json(const ParamList& params) {
  std::ostringstream out;
  WriteParamJson(out, params);
  return out.str();
}

struct TJsonCase {
  std::string bytes;
  std::string json;
};

TEST(ParamOutput, JsonKeepsUtf8AndReadsOtherBytesAsTheirCharacters) {
  // A byte that belongs to no valid sequence is read alone, and reading goes on at the next byte:
  // FF E9 D1 8F gives U+00FF, U+00E9 and then the valid pair D1 8F unchanged.
  const std::vector<TJsonCase> cases = {
      {"", "\"\""},
      {"rtp://239.1.2.3:4444", "\"rtp://239.1.2.3:4444\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("\x00\x01\n\t\x1f", 5), "\"\\u0000\\u0001\\n\\t\\u001f\""},
      {"caf\xC3\xA9 \xD1\x8F \xF0\x9F\x8E\xB5", "\"caf\xC3\xA9 \xD1\x8F \xF0\x9F\x8E\xB5\""},
      // Bytes outside valid UTF-8 stand for the characters of their codes.
      {"caf\xE9", "\"caf\xC3\xA9\""},
      {"\xC3", "\"\xC3\x83\""},                                      // cut short
      {"\xC0\xAF", "\"\xC3\x80\xC2\xAF\""},                          // overlong
      {"\xED\xA0\x80", "\"\xC3\xAD\xC2\xA0\xC2\x80\""},              // surrogate
      {"\xF4\x90\x80\x80", "\"\xC3\xB4\xC2\x90\xC2\x80\xC2\x80\""},  // beyond U+10FFFF
      {"\xFF\xE9\xD1\x8F", "\"\xC3\xBF\xC3\xA9\xD1\x8F\""},
  };
  for (const TJsonCase& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonText(c.bytes).dump(), c.json);
  }
}

TEST(ParamOutput, FormatsLinesAndJsonInListOrder) {
  ParamList params;
  params.Add("KVLTYPE=KVLOK");
  params.Add("S900=");
  // The first equals sign ends the name, so the value is a=b.
  params.Add("B0=a=b");
  EXPECT_EQ(Lines(params), "KVLTYPE=KVLOK\nS900=\nB0=a=b\n");
  EXPECT_EQ(Json(params),
            "{\n  \"KVLTYPE\": \"KVLOK\",\n  \"S900\": \"\",\n  \"B0\": \"a=b\"\n}\n");
  EXPECT_EQ(Json(ParamList()), "{}\n");
}

TEST(ParamOutput, LinesEscapeWhatCouldForgeALine) {
  ParamList params;
  params.Add("S900=x\nB0=1\r\nKVLTYPE=KVLCK");
  // The length 13 is given because the text holds a zero byte, where a plain C string would end.
  params.Add(std::string("S800=\x1b[2J\\\x00\t\x7f", 13));
  EXPECT_EQ(Lines(params),
            "S900=x\\nB0=1\\r\\nKVLTYPE=KVLCK\n"
            "S800=\\x1b[2J\\\\\\x00\\t\\x7f\n");
}

TEST(ParamOutput, LongValuesAreEscapedAcrossSlicesAlike) {
  // Longer than one slice of the writer, with UTF-8 sequences across every
  // possible slice boundary.
  std::string value;
  while (value.size() < 200'000) value += "\xD1\x8F\x01\xF0\x9F\x8E\xB5\\a";
  ParamList params;
  params.Add("S900=" + value);
  // The expected text is escaped in one call, so any effect of where the writer cuts its slices
  // shows as a difference.
  EXPECT_EQ(Lines(params), "S900=" + EscapeText(value) + "\n");
}

}  // namespace
}  // namespace kvl::cli
