#pragma once

#include <QString>
#include <string>

namespace kvl {

// Text of the core, which is UTF-8, as the windows show it.
inline QString FromStd(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace kvl
