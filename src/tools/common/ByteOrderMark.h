#pragma once

#include <string_view>

namespace kvl {

// The text without the UTF-8 byte order mark that some editors put at the
// start of a file.
inline std::string_view WithoutByteOrderMark(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

}  // namespace kvl
