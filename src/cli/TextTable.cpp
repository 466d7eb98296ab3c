/*
 * Lays out a left-aligned text table in two steps. Add escapes each cell onto one shared string,
 * notes where it ends and widens its column; Write then pads by those widths, which are final only
 * when the last cell is in. Cells are kept row after row, so a cell's index modulo the column
 * count gives its column.
 */
#include "TextTable.h"

#include <algorithm>

#include "common/TextEscape.h"

namespace kvl::cli {

namespace {

// Escaped text is valid UTF-8: every byte but a continuation byte starts a
// character.
std::size_t Characters(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // Continuation bytes have the form 10xxxxxx: of the two bytes D0 96, only D0 is counted, so
    // they make one character.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

void TTextTable::Add(std::string_view value) {
  const std::size_t start = FText.size();
  if (value.empty()) {
    FText += '-';
  } else {
    AppendEscapedText(FText, value);
  }
  const std::size_t width = Characters(std::string_view(FText).substr(start));
  std::size_t& columnWidth = FWidths[FCells.size() % FWidths.size()];
  columnWidth = std::max(columnWidth, width);
  FCells.push_back({static_cast<std::uint32_t>(FText.size()), static_cast<std::uint32_t>(width)});
}

void TTextTable::Write(std::ostream& out) const {
  // Written in blocks: one write per line would cost more than the table.
  constexpr std::size_t kBlock = 1 << 16;
  std::string block;
  block.reserve(kBlock + 1024);
  const std::size_t columns = FWidths.size();
  std::size_t start = 0;
  for (std::size_t i = 0; i < FCells.size(); ++i) {
    const std::size_t column = i % columns;
    block.append(FText, start, FCells[i].end - start);
    start = FCells[i].end;
    if (column + 1 < columns) {
      // Two spaces part the columns: a cell of width 4 in a column of width 10 gets 10 - 4 + 2 =
      // 8. The last column is not padded, so lines have no trailing padding.
      block.append(FWidths[column] - FCells[i].width + 2, ' ');
    } else {
      block += '\n';
      if (block.size() >= kBlock) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        block.clear();
      }
    }
  }
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

void WriteTextTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
  if (rows.empty()) return;
  // The first row sets the number of columns, and the other rows must have as many cells.
  TTextTable table(rows.front().size());
  for (const std::vector<std::string>& row : rows) {
    for (const std::string& cell : row) table.Add(cell);
  }
  table.Write(out);
}

}  // namespace kvl::cli
