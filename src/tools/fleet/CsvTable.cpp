#include "CsvTable.h"

#include <csv.h>

#include <new>

namespace kvl {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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
  std::vector<TCsvRow> rows;
  TCsvRow row;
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
    reading.rows.push_back(std::move(reading.row));
  } catch (const std::bad_alloc&) {
    reading.outOfMemory = true;
  }
  reading.row.clear();
}

// RFC 4180 keeps spaces as part of the field.
int NoSpaces(unsigned char) {
  return 0;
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

TCsvTable ReadCsv(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  TCsvParser parser;
  if (!parser.Ready()) return Refused(1, "out of memory");
  csv_set_space_func(parser.Get(), &NoSpaces);

  TReading reading;
  const std::size_t parsed =
      csv_parse(parser.Get(), text.data(), text.size(), &OnField, &OnRowEnd, &reading);
  const bool complete =
      parsed == text.size() && csv_fini(parser.Get(), &OnField, &OnRowEnd, &reading) == 0;
  // The row being read when reading stopped.
  const std::size_t row = reading.rows.size() + 1;
  if (reading.outOfMemory) return Refused(row, "out of memory");
  if (!complete) {
    if (csv_error(parser.Get()) == CSV_EPARSE) {
      return Refused(row,
                     "malformed quoting (a quote inside an unquoted field, text after a "
                     "closing quote, or a quote never closed)");
    }
    return Refused(row, csv_strerror(csv_error(parser.Get())));
  }
  TCsvTable table;
  table.rows = std::move(reading.rows);
  return table;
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
