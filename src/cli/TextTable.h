#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kvl::cli {

// Writes rows as columns aligned by two spaces, each value escaped as the
// line output escapes it and "-" standing for an empty one; widths count
// characters, not bytes. The last column is not padded.
void WriteTextTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows);

}  // namespace kvl::cli
