#pragma once

#include <string>

namespace kvl::test {

// Writes `text` to a file of that name in a folder of this test process's
// own, made on first use and removed at exit, and returns its path: runs by
// other users and parallel runs never share a file.
std::string WriteScratchFile(const std::string& name, const std::string& text);

}  // namespace kvl::test
