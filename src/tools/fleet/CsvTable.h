#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

using TCsvRow = std::vector<std::string>;

// The rows of a CSV text (RFC 4180), or why it was refused.
struct TCsvTable {
  std::vector<TCsvRow> rows;
  // Empty when the text was read; else a message such as "row 3: ...".
  std::string error;
  // The 1-based row at which reading stopped; 0 when the text was read.
  std::size_t errorRow = 0;

  bool Ok() const { return error.empty(); }
};

// Fields may be quoted, and quoted fields may hold commas, doubled quotes and
// line breaks. Lines end with CR LF or LF; blank lines are skipped; spaces
// belong to the field; a leading UTF-8 byte order mark is ignored. A quote
// inside an unquoted field, text after a closing quote or a quote never
// closed is an error, and no rows are returned then.
TCsvTable ReadCsv(std::string_view text);

struct TCsvReadEnd {
  enum class TTrouble { None, OutOfMemory, Quoting, Other };
  std::string error;  // empty when the text was read
  // The line of the text (from 1) at which reading stopped; 0 when it was read.
  std::size_t errorLine = 0;
  // What `error` says, for a caller that words it otherwise.
  TTrouble trouble = TTrouble::None;

  bool Ok() const { return error.empty(); }
};

// Reads the text as ReadCsv does, one row at a time: `onRow` gets each row
// and the line of the text at which the row starts (lines end with LF, CR LF
// or CR), so that a row after blank lines or after quoted line breaks is
// named by its line. Rows read before an error were already handed over.
TCsvReadEnd ReadCsvRows(std::string_view text,
                        const std::function<void(TCsvRow&&, std::size_t line)>& onRow);

// RFC 4180 text with CR LF line ends; a field is quoted only when it holds a
// comma, a quote, a line break or leading or trailing blanks.
std::string WriteCsv(const std::vector<TCsvRow>& rows);

}  // namespace kvl
