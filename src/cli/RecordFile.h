#pragma once

#include <string>
#include <vector>

#include "settings/SettingsRecord.h"

namespace kvl::cli {

// A record file larger than this is no record.
inline constexpr std::size_t kMaxRecordFileBytes = 64 * 1024;

// Reads a record as `show --json` writes it: one JSON object whose values are
// all strings, taken as fields in file order. Names and values are not
// checked here. Returns the error, naming the file; empty when read.
std::string ReadRecordFile(const std::string& path, std::vector<TSettingsField>& fields);

}  // namespace kvl::cli
