/*
 * Checks that a form body is split into names and values in body order, and that decoding undoes
 * the encoding used for posting. A table fixes the treatment of plus signs, percent escapes and
 * odd fields. The second test sends awkward text through EncodeFormData and DecodeFormBody and
 * expects the same fields back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ParamList.h"
#include "exchange/FormEncoding.h"
#include "sim/FormDecoding.h"

namespace kvl::sim {

// gtest finds PrintTo by argument-dependent lookup, so it stays outside the unnamed namespace.
void PrintTo(const TFormField& field, std::ostream* os) {
  *os << "{" << field.name << ", " << field.value << "}";
}

namespace {

struct TDecodeCase {
  const char* body;
  std::vector<TFormField> fields;
};

// Only the first = divides a field, so A=a%3Db=c gives a=b=c. A broken escape stays as typed, a
// nameless field is dropped, and a field without = gets an empty value.
TEST(FormDecoding, DecodesFieldsInBodyOrder) {
  const std::vector<TDecodeCase> cases = {
      {"", {}},
      {"A=1%202&B=x%26y", {{"A", "1 2"}, {"B", "x&y"}}},
      {"a+b=c+d", {{"a b", "c d"}}},
      {"S=rtp%3A%2F%2F239.1.1.1%3A5004", {{"S", "rtp://239.1.1.1:5004"}}},
      {"A=a%3Db=c", {{"A", "a=b=c"}}},
      {"X=%D1%8f%E9", {{"X", "\xD1\x8F\xE9"}}},
      {"X=%zz%4&Y=%", {{"X", "%zz%4"}, {"Y", "%"}}},
      {"=v&N&&M=", {{"N", ""}, {"M", ""}}},
      {"B0=1&B0=2", {{"B0", "1"}, {"B0", "2"}}},
  };
  for (const TDecodeCase& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(DecodeFormBody(c.body), c.fields);
  }
}

TEST(FormDecoding, ReadsBackWhatTheConfiguratorEncodes) {
  ParamList params;
  const std::vector<TFormField> fields = {{"L", "uiradvanced.html"},
                                          {"a", "p@ss w+rd&=%_~"},
                                          {"S800", "brtp://239.1.2.3:4444"},
                                          {"S900", ""},
                                          {"B244", "громко\t\x01\xFF"}};
  // Entries go in unencoded as name=value, so the = inside the value of "a" must not be taken for
  // the divider.
  for (const TFormField& field : fields) params.Add(field.name + "=" + field.value);
  EXPECT_EQ(DecodeFormBody(EncodeFormData(params)), fields);
}

}  // namespace
}  // namespace kvl::sim
