#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kvl::cli {

// Rows written as columns aligned by two spaces, each value escaped as the
// line output escapes it and "-" standing for an empty one; widths count
// characters, not bytes. The last column is not padded. Built cell by cell:
// the cells are kept escaped in one buffer, so that a table of many rows
// costs little more than its text.
class TTextTable {
 public:
  explicit TTextTable(std::size_t columns) : FWidths(columns, 0) {}

  // The next cell, left to right, row after row.
  void Add(std::string_view value);
  void Write(std::ostream& out) const;

 private:
  struct TCell {
    std::uint32_t end;    // where its text ends in FText
    std::uint32_t width;  // in characters
  };
  std::vector<std::size_t> FWidths;
  std::string FText;
  std::vector<TCell> FCells;
};

void WriteTextTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows);

}  // namespace kvl::cli
