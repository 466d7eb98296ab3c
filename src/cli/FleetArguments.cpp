#include "FleetArguments.h"

#include <algorithm>

#include "common/TextChars.h"

namespace kvl::cli {

namespace {

std::string ParseCount(std::string_view option, std::string_view text, std::size_t most,
                       std::size_t& count) {
  const std::string error = std::string(option) + " must be a whole number from 1 to " +
                            std::to_string(most) + ", not \"" + std::string(text) + "\"";
  if (text.empty() || text.size() > 6 ||
      !std::all_of(text.begin(), text.end(), kvl::IsAsciiDigit)) {
    return error;
  }
  const std::size_t value = std::stoul(std::string(text));
  if (value < 1 || value > most) return error;
  count = value;
  return {};
}

}  // namespace

std::string ParseJobs(std::string_view text, std::size_t& jobs) {
  return ParseCount("--jobs", text, kMaxJobs, jobs);
}

std::string ParseProbeJobs(std::string_view text, std::size_t& jobs) {
  return ParseCount("--probe-jobs", text, kMaxProbeJobs, jobs);
}

}  // namespace kvl::cli
