#pragma once

#include <string>
#include <vector>

#include "common/ParamList.h"

namespace kvl::test {

// A list of the given "NAME=value" lines, in their order.
inline ParamList ListOf(const std::vector<std::string>& lines) {
  ParamList list;
  for (const std::string& line : lines) list.Add(line);
  return list;
}

}  // namespace kvl::test
