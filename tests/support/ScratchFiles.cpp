/*
 * Puts the text files a test needs into one temporary folder per process; a failed step is
 * reported to the running test, and the path is returned all the same.
 */
#include "ScratchFiles.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace kvl::test {
namespace {

class TScratchFolder {
 public:
  TScratchFolder() {
    // mkdtemp overwrites the six X in place, so it needs a writable string.
    std::string pattern = ::testing::TempDir() + "kvl-test-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) FPath = pattern + "/";
  }
  ~TScratchFolder() {
    std::error_code ignored;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ignored);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

}  // namespace

std::string WriteScratchFile(const std::string& name, const std::string& text) {
  static const TScratchFolder folder;
  if (folder.Path().empty()) ADD_FAILURE() << "no scratch folder in " << ::testing::TempDir();
  const std::string path = folder.Path() + name;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Flushing here brings out a write error, such as a full disk, that the destructor would
  // swallow.
  if (!file.flush()) ADD_FAILURE() << "cannot write " << path;
  return path;
}

}  // namespace kvl::test
