#include "TextTable.h"

#include <algorithm>

#include "common/TextEscape.h"

namespace kvl::cli {

namespace {

// Escaped text is valid UTF-8: every byte but a continuation byte starts a
// character.
std::size_t Characters(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

void WriteTextTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::vector<std::string>> shown;
  std::vector<std::size_t> widths;
  shown.reserve(rows.size());
  for (const std::vector<std::string>& row : rows) {
    std::vector<std::string> cells;
    for (std::size_t c = 0; c < row.size(); ++c) {
      cells.push_back(row[c].empty() ? "-" : EscapeText(row[c]));
      if (widths.size() <= c) widths.push_back(0);
      widths[c] = std::max(widths[c], Characters(cells.back()));
    }
    shown.push_back(std::move(cells));
  }
  for (const std::vector<std::string>& cells : shown) {
    std::string line;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      line += cells[c];
      if (c + 1 < cells.size()) line.append(widths[c] - Characters(cells[c]) + 2, ' ');
    }
    out << line << '\n';
  }
}

}  // namespace kvl::cli
