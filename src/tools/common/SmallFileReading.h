#pragma once

#include <cstddef>
#include <string>

namespace kvl {

enum class TSmallFileStatus {
  Read,     // `bytes` holds the whole file
  Missing,  // nothing at the path
  Unusable  // something is there but cannot be read as a small file; see `reason`
};

struct TSmallFileResult {
  TSmallFileStatus status = TSmallFileStatus::Missing;
  std::string bytes;
  std::string reason;  // for Unusable: why, in the user's words
  unsigned mode = 0;   // for Read: the file's permission bits (07777)
};

// Reads a regular file of at most maxBytes. Never blocks and never reads more
// than maxBytes + 1 bytes, whatever the path names: a directory, a FIFO, a
// device or a link to one is Unusable, not read.
TSmallFileResult ReadSmallFile(const std::string& path, std::size_t maxBytes);

}  // namespace kvl
