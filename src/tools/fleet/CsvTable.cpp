#include "CsvTable.h"

#include <csv.h>

#include <algorithm>
#include <new>

#include "common/ByteOrderMark.h"

namespace kvl {

namespace {

// One parser's buffers, released on every path.
class TCsvParser {
 public:
  TCsvParser() { FReady = csv_init(&FParser, CSV_STRICT | CSV_STRICT_FINI) == 0; }
  ~TCsvParser() {
    if (FReady) csv_free(&FParser);
  }
  TCsvParser(const TCsvParser&) = delete;
  TCsvParser& operator=(const TCsvParser&) = delete;

  bool Ready() const { return FReady; }
  csv_parser* Get() { return &FParser; }

 private:
  csv_parser FParser{};
  bool FReady = false;
};

struct TReading {
  const std::function<void(TCsvRow&&, std::size_t)>* onRow = nullptr;
  TCsvRow row;
  std::size_t rowLine = 0;  // the line at which the row being read starts; 0 when none is
  bool outOfMemory = false;
};

// libcsv is C: nothing may be thrown through it.
void OnField(void* data, std::size_t length, void* userData) {
  auto& reading = *static_cast<TReading*>(userData);
  try {
    reading.row.emplace_back(static_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    reading.outOfMemory = true;
  }
}

void OnRowEnd(int, void* userData) {
  auto& reading = *static_cast<TReading*>(userData);
  try {
    (*reading.onRow)(std::move(reading.row), reading.rowLine);
  } catch (const std::bad_alloc&) {
    reading.outOfMemory = true;
  }
  reading.row.clear();
  reading.rowLine = 0;
}

// RFC 4180 keeps spaces as part of the field.
int NoSpaces(unsigned char) {
  return 0;
}

// The length of the line at the start of the text with its end: LF, CR LF or
// a CR alone, as libcsv ends rows.
std::size_t LineLength(std::string_view text) {
  const std::size_t end = text.find_first_of("\r\n");
  if (end == std::string_view::npos) return text.size();
  if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') return end + 2;
  return end + 1;
}

bool IsBlankLine(std::string_view line) {
  return line.find_first_not_of("\r\n") == std::string_view::npos;
}

TCsvTable Refused(std::size_t row, const std::string& what) {
  TCsvTable table;
  table.errorRow = row;
  table.error = "row " + std::to_string(row) + ": " + what;
  return table;
}

bool NeedsQuotes(std::string_view field) {
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  return !field.empty() && (isBlank(field.front()) || isBlank(field.back()));
}

}  // namespace

TCsvReadEnd ReadCsvRows(std::string_view text,
                        const std::function<void(TCsvRow&&, std::size_t)>& onRow) {
  text = WithoutByteOrderMark(text);
  TCsvParser parser;
  using TTrouble = TCsvReadEnd::TTrouble;
  if (!parser.Ready()) return {"out of memory", 1, TTrouble::OutOfMemory};
  csv_set_space_func(parser.Get(), &NoSpaces);

  TReading reading;
  reading.onRow = &onRow;
  // Fed a line at a time, so that every row knows the line it starts at.
  std::size_t line = 0;
  bool complete = true;
  while (complete && !text.empty() && !reading.outOfMemory) {
    const std::string_view chunk = text.substr(0, LineLength(text));
    ++line;
    if (reading.rowLine == 0 && !IsBlankLine(chunk)) reading.rowLine = line;
    complete = csv_parse(parser.Get(), chunk.data(), chunk.size(), &OnField, &OnRowEnd, &reading) ==
               chunk.size();
    text.remove_prefix(chunk.size());
  }
  if (complete && !reading.outOfMemory) {
    complete = csv_fini(parser.Get(), &OnField, &OnRowEnd, &reading) == 0;
  }
  const std::size_t where = std::max<std::size_t>(line, 1);
  if (reading.outOfMemory) return {"out of memory", where, TTrouble::OutOfMemory};
  if (complete) return {};
  if (csv_error(parser.Get()) == CSV_EPARSE) {
    return {
        "malformed quoting (a quote inside an unquoted field, text after a closing quote, or "
        "a quote never closed)",
        where, TTrouble::Quoting};
  }
  return {csv_strerror(csv_error(parser.Get())), where, TTrouble::Other};
}

TCsvTable ReadCsv(std::string_view text) {
  TCsvTable table;
  const TCsvReadEnd end = ReadCsvRows(
      text, [&table](TCsvRow&& row, std::size_t) { table.rows.push_back(std::move(row)); });
  if (end.Ok()) return table;
  // The row being read when reading stopped.
  return Refused(table.rows.size() + 1, end.error);
}

std::string WriteCsv(const std::vector<TCsvRow>& rows) {
  std::string text;
  for (const TCsvRow& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) text += ',';
      const std::string& field = row[i];
      // A lone empty field unquoted would be a blank line, which reads as no row.
      const bool loneEmpty = row.size() == 1 && field.empty();
      if (!loneEmpty && !NeedsQuotes(field)) {
        text += field;
        continue;
      }
      const std::size_t start = text.size();
      // The quoted form is at most twice the field plus its two quotes.
      text.resize(start + 2 * field.size() + 2);
      const std::size_t written =
          csv_write(text.data() + start, text.size() - start, field.data(), field.size());
      text.resize(start + written);
    }
    text += "\r\n";
  }
  return text;
}

}  // namespace kvl
