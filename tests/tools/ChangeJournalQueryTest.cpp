// Which entries a query of the journal finds: a unit followed across its
// renumberings, and the newest N.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "journal/ChangeJournal.h"
#include "support/ScratchFiles.h"

namespace kvl::test {
namespace {

struct TMoveRow {
  const char* device;
  const char* deviceAfter;
};

struct TQueryCase {
  std::vector<std::string> devices;
  std::size_t limit;
  std::vector<std::int64_t> ids;  // newest first
};

TEST(ChangeJournalQuery, FollowsAUnitAcrossItsRenumberingsAndKeepsTheNewest) {
  const std::string path = WriteScratchFile("query.sqlite3", "");
  std::filesystem::remove(path);
  std::string error;
  const std::unique_ptr<TChangeJournal> journal =
      TChangeJournal::Open(path, TJournalAccess::Write, error);
  ASSERT_TRUE(journal) << error;
  // One unit goes A -> B -> D; another comes from C onto A afterwards.
  const std::vector<TMoveRow> rows = {
      {"127.27.1.1", "127.27.1.1"},  // 1: A
      {"127.27.1.1", "127.27.1.2"},  // 2: A -> B
      {"127.27.1.2", "127.27.1.2"},  // 3: B
      {"127.27.1.3", "127.27.1.1"},  // 4: C -> A
      {"127.27.1.2", "127.27.1.4"},  // 5: B -> D
      {"127.27.1.1", "127.27.1.1"},  // 6: A, the second unit
  };
  for (const TMoveRow& row : rows) {
    TJournalEntry entry;
    entry.program = "test";
    entry.device = row.device;
    entry.kind = "ok";
    entry.status = "pending";
    ASSERT_TRUE(journal->Add(entry, error)) << error;
    ASSERT_TRUE(journal->Complete(entry.id, "verified", "", row.deviceAfter, std::nullopt, error))
        << error;
  }
  const std::vector<TQueryCase> cases = {
      {{}, 0, {6, 5, 4, 3, 2, 1}},
      {{}, 2, {6, 5}},
      // Back from where the unit is now to where it started.
      {{"127.27.1.4"}, 0, {5, 3, 2, 1}},
      {{"127.27.1.4"}, 2, {5, 3}},
      // Forward from where a unit was; an address holds the history of each
      // unit that was there.
      {{"127.27.1.3"}, 0, {6, 4}},
      {{"127.27.1.1"}, 0, {6, 5, 4, 3, 2, 1}},
      {{"127.27.1.2"}, 0, {5, 3, 2, 1}},
      {{"127.27.1.9"}, 0, {}},
  };
  for (const TQueryCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.devices) + " limit " + std::to_string(c.limit));
    TJournalQuery query;
    query.devices = c.devices;
    query.limit = c.limit;
    query.records = false;
    std::vector<std::int64_t> ids;
    ASSERT_TRUE(journal->Each(
        query,
        [&ids](const TJournalEntry& entry) {
          ids.push_back(entry.id);
          return true;
        },
        error))
        << error;
    EXPECT_EQ(ids, c.ids);
  }
}

}  // namespace
}  // namespace kvl::test
