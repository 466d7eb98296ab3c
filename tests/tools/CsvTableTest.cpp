/*
 * Holds ReadCsv and WriteCsv to the same dialect. Reading gives rows of string fields, or an error
 * with a row number and no rows at all; writing gives text that must read back as the same rows.
 */
#include "fleet/CsvTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvl {
namespace {

TEST(CsvTable, ReadsQuotesCommasAndLineBreaks) {
  // The byte order mark must not end up in the first field, and the blank line must not become a
  // row. Spaces around 5 are kept, CRLF and LF both end a row, and the last row needs no line end.
  const std::string text =
      "\xEF\xBB\xBF"
      "device,volume,reason\r\n"
      "10.0.0.1,7,\"Нет ответа, \"\"порт\"\" 80\"\r\n"
      "\r\n"
      "10.0.0.2, 5 ,\"two\r\nlines\"\n"
      "10.0.0.3,,\"\"";
  const TCsvTable table = ReadCsv(text);
  ASSERT_TRUE(table.Ok()) << table.error;
  EXPECT_EQ(table.rows, (std::vector<TCsvRow>{{"device", "volume", "reason"},
                                              {"10.0.0.1", "7", "Нет ответа, \"порт\" 80"},
                                              {"10.0.0.2", " 5 ", "two\r\nlines"},
                                              {"10.0.0.3", "", ""}}));
}

TEST(CsvTable, MalformedTextIsRefusedWithItsRow) {
  struct TCase {
    std::string text;
    std::size_t row;
  };
  const std::vector<TCase> cases = {
      {"a,b\nc,d\"e\n", 2},        // a quote inside an unquoted field
      {"a,b\n\"c\"d,e\n", 2},      // text after a closing quote
      {"a,b\nc,d\n\"e,f\n", 3},    // a quote never closed
      {"\"a\nb\",c\n1,\"2\n", 2},  // rows are counted as records, not lines
  };
  for (const TCase& c : cases) {
    const TCsvTable table = ReadCsv(c.text);
    EXPECT_FALSE(table.Ok()) << c.text;
    EXPECT_EQ(table.errorRow, c.row) << c.text;
    EXPECT_TRUE(table.error.starts_with("row " + std::to_string(c.row) + ": ")) << table.error;
    // Rows read before the error are dropped too, so a caller cannot act on half a table.
    EXPECT_TRUE(table.rows.empty());
  }
}

TEST(CsvTable, WritesRfc4180AndReadsItBack) {
  // The last row is a single empty field. It is written as a pair of quotes, since a bare line end
  // would be skipped as blank on reading.
  const std::vector<TCsvRow> rows = {{"device", "status", "reason"},
                                     {"10.0.0.1", "found", ""},
                                     {"10.0.0.2", "error", "a, \"b\"\nc"},
                                     {" lead", "trail ", "Ошибка авторизации"},
                                     {""}};
  const std::string text = WriteCsv(rows);
  EXPECT_EQ(text,
            "device,status,reason\r\n"
            "10.0.0.1,found,\r\n"
            "10.0.0.2,error,\"a, \"\"b\"\"\nc\"\r\n"
            "\" lead\",\"trail \",Ошибка авторизации\r\n"
            "\"\"\r\n");
  const TCsvTable back = ReadCsv(text);
  ASSERT_TRUE(back.Ok()) << back.error;
  EXPECT_EQ(back.rows, rows);
}

}  // namespace
}  // namespace kvl
