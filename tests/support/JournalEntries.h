#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "journal/ChangeJournal.h"

namespace kvl::test {

// The journal's entries, newest first; a failure when it cannot be read.
inline std::vector<TJournalEntry> JournalEntries(const std::string& path) {
  std::string error;
  const std::unique_ptr<TChangeJournal> journal =
      TChangeJournal::Open(path, TJournalAccess::Read, error);
  EXPECT_TRUE(journal) << error;
  std::vector<TJournalEntry> entries;
  if (journal) {
    EXPECT_TRUE(journal->Find({}, entries, error)) << error;
  }
  return entries;
}

}  // namespace kvl::test
