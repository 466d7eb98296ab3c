#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/ScanTable.h"

namespace kvl {

// A scan file larger than this is refused unread, as a plan is.
inline constexpr std::size_t kMaxScanFileBytes = std::size_t{32} << 20;

struct TScanFileProblem {
  std::size_t row = 0;  // numbered as in a plan: CSV rows from the header, JSON objects from 1
  std::string message;
};

struct TScanFile {
  std::vector<TScanRow> rows;              // in file order; empty when refused
  std::vector<TScanFileProblem> problems;  // the file is refused when any

  bool Ok() const { return problems.empty(); }
};

// The rows of a text that `scan --csv` or `scan --json` wrote (JSON when the
// first non-blank byte is '[' or '{'). "device" and "status" are required,
// the other columns are "reason" and settings fields; a device is a host
// address named once, a status one of the scan's. A field with choices (kind,
// network, spoken_ip, stream_type, connection, bandwidth) holds one of them or
// nothing; addresses and the volume are taken as the unit held them. CSV
// cells lose the spreadsheet guard the scan put before them; JSON nested
// deeper than ReadFlatJson reads is refused unparsed. Every problem is listed.
TScanFile ParseScanFile(std::string_view text);

// Reads a file of at most kMaxScanFileBytes without blocking and parses it; a
// file that cannot be read is one problem of row 0 naming it.
TScanFile LoadScanFile(const std::string& path);

}  // namespace kvl
