#include "FleetArguments.h"

#include <algorithm>

#include "common/TextChars.h"

namespace kvl::cli {

std::string ParseJobs(std::string_view text, std::size_t& jobs) {
  const std::string error = "--jobs must be a whole number from 1 to " + std::to_string(kMaxJobs) +
                            ", not \"" + std::string(text) + "\"";
  if (text.empty() || text.size() > 6 ||
      !std::all_of(text.begin(), text.end(), kvl::IsAsciiDigit)) {
    return error;
  }
  const std::size_t value = std::stoul(std::string(text));
  if (value < 1 || value > kMaxJobs) return error;
  jobs = value;
  return {};
}

}  // namespace kvl::cli
