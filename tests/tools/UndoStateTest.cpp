// Whether a unit still holds what a journaled change left, as its undo
// checks before it posts: the fields the change touched, or the whole record
// when the change moved the unit.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "journal/UndoPlan.h"
#include "journal/UndoState.h"
#include "settings/RecordDiff.h"
#include "support/ScratchFiles.h"
#include "support/UnitRecords.h"

namespace kvl::test {
namespace {

// Works on its own copy, so `kOkUnit` and the other records passed in stay unchanged and each case
// can layer its fields afresh.
TSettingsRecord Over(TSettingsRecord record, const std::vector<TSettingsField>& fields) {
  for (const TSettingsField& field : fields) record.Set(field.name, field.value);
  return record;
}

// The field lists stack up: `given` over `kOkUnit` makes the record posted, `shown` over that
// makes the one read back, and `now` over the last known one makes the unit as the undo finds it.
struct TStateCase {
  const char* name;
  std::vector<TSettingsField> given;  // the change, over kOkUnit
  // What the unit showed after it, over the record posted; nothing when it
  // was not read back.
  std::optional<std::vector<TSettingsField>> shown;
  std::vector<TSettingsField> now;  // the unit now, over what the change left
  const char* refusal;              // "" when the undo may go
};

// Without a move, an untouched field such as `spoken_ip` may differ, but a different kind still
// refuses. After a move the whole record counts, so gateway and volume refuse the undo though only
// the ip was changed.
TEST(UndoState, AnUndoGoesOnlyToAUnitHoldingWhatItsChangeLeft) {
  const std::vector<TStateCase> cases = {
      {"as the change left it", {{"volume", "40"}}, {{}}, {}, ""},
      {"a field the change did not touch changed",
       {{"volume", "40"}},
       {{}},
       {{"spoken_ip", "yes"}},
       ""},
      {"a field the change touched changed",
       {{"volume", "40"}, {"spoken_ip", "yes"}},
       {{}},
       {{"volume", "10"}, {"spoken_ip", "no"}},
       "change 1: the unit at 192.168.1.10 was changed since, outside the journal: it holds "
       "spoken_ip=no, volume=10 now, the change left spoken_ip=yes, volume=40"},
      {"a unit of another kind",
       {{"volume", "40"}},
       {{}},
       {{"kind", "ck"}},
       "change 1: the unit at 192.168.1.10 was changed since, outside the journal: it holds "
       "kind=ck now, the change left kind=ok"},
      {"not read back: compared with what was posted",
       {{"volume", "40"}},
       std::nullopt,
       {{"volume", "10"}},
       "change 1: the unit at 192.168.1.10 was changed since, outside the journal: it holds "
       "volume=10 now, the change left volume=40"},
      {"read back with other values: compared with those",
       {{"volume", "40"}},
       {{{"volume", "41"}}},
       {{"volume", "40"}},
       "change 1: the unit at 192.168.1.10 was changed since, outside the journal: it holds "
       "volume=40 now, the change left volume=41"},
      {"moved: another unit took the address",
       {{"ip", "192.168.1.20"}},
       {{}},
       {{"volume", "33"}, {"gateway", ""}},
       "change 1: the unit at 192.168.1.20 is not as the change left it (another unit, or "
       "changed since): it holds gateway=, volume=33 now, the change left gateway=192.168.1.1, "
       "volume=75"},
      {"moved: as the change left it", {{"ip", "192.168.1.20"}}, {{}}, {}, ""},
  };
  // Numbers the scratch files, so no case sees the entries of an earlier one.
  int journals = 0;
  for (const TStateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        WriteScratchFile("undo-state-" + std::to_string(++journals) + ".sqlite3", "");
    // Only the path is wanted: the journal has to be created by `Open`, not found as an existing
    // file.
    std::filesystem::remove(path);
    std::string error;
    const std::unique_ptr<TChangeJournal> journal =
        TChangeJournal::Open(path, TJournalAccess::Write, error);
    ASSERT_TRUE(journal) << error;
    TJournalEntry entry;
    entry.program = "test";
    entry.device = kOkUnit.Value("ip");
    entry.kind = "ok";
    // The entry goes through the same two steps as a real change: added as pending, then completed
    // under its id once the outcome is known.
    entry.status = std::string(kPendingStatus);
    entry.before = kOkUnit;
    entry.wanted = Over(kOkUnit, c.given);
    entry.changes = DiffRecords(*entry.before, *entry.wanted);
    ASSERT_TRUE(journal->Add(entry, error)) << error;
    std::optional<TSettingsRecord> after;
    // Stays empty when the unit was not read back, which later makes the posted record the one to
    // compare with.
    if (c.shown) after = Over(*entry.wanted, *c.shown);
    // An empty list that is present means the unit showed exactly what was posted; a missing one
    // means nobody looked.
    const std::string status = !c.shown ? "unverified" : c.shown->empty() ? "verified" : "mismatch";
    ASSERT_TRUE(journal->Complete(entry.id, status, "", entry.wanted->Value("ip"), after, error))
        << error;
    // The plan is built from the entry as the journal returns it, so whatever the undo relies on
    // must survive storage.
    std::optional<TJournalEntry> stored;
    ASSERT_TRUE(journal->Get(entry.id, stored, error)) << error;
    ASSERT_TRUE(stored);

    TUndoPlan undo;
    ASSERT_TRUE(BuildUndoPlan(*journal, {*stored}, false, TLanguage::English, undo, error))
        << error;
    ASSERT_TRUE(undo.Ok()) << undo.problems[0].message;
    const std::string device = AddressAfter(*stored);
    const TUndoneChange& undone = undo.undoes.at(device);
    // What was read back takes precedence over what was posted. With 40 posted and 41 read back, a
    // unit now holding 40 is refused, because the change left 41.
    const TSettingsRecord now = Over(after.value_or(*entry.wanted), c.now);
    EXPECT_EQ(UndoStateRefusal(device, undone, now, TLanguage::English), c.refusal);
    // The precondition of the undo's applies says the same.
    EXPECT_EQ(UndoPrecondition(undo, TLanguage::English)(device, now), c.refusal);
  }
}

}  // namespace
}  // namespace kvl::test
