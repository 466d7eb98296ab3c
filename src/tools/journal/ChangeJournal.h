#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "settings/RecordDiff.h"
#include "settings/SettingsRecord.h"

struct sqlite3;

namespace kvl {

// The status of a change whose outcome was not recorded (the process ended
// between the post and the read-back).
inline constexpr std::string_view kPendingStatus = "pending";

// One change to one unit, as the journal keeps it. Never holds a password:
// records have no field for it, and a password change is listed as
// PasswordChangeMark(), which holds no value.
struct TJournalEntry {
  std::int64_t id = 0;
  std::string time;  // UTC, "2026-12-17T13:25:01.123Z"
  std::string program;
  std::string batch;        // empty for a single change
  std::string device;       // the address before the change
  std::string deviceAfter;  // the address after it, once known
  std::string kind;
  std::string status;  // "pending", then the apply's status
  std::string reason;
  std::optional<TSettingsRecord> before;
  std::optional<TSettingsRecord> wanted;
  std::optional<TSettingsRecord> after;
  std::vector<TFieldChange> changes;
  std::int64_t undoes = 0;  // the change this one puts back, or 0
};

// Whether the entry is a password change (its changes hold the mark).
bool IsPasswordChange(const TJournalEntry& entry);

// The unit of a change as lists show it, "A", or "A -> B" for a change that
// moved it, appended to `text`.
void AppendDeviceText(std::string& text, const TJournalEntry& entry);

struct TJournalQuery {
  // Changes of these units (each followed across its renumberings); all
  // when empty.
  std::vector<std::string> devices;
  std::string batch;      // only this batch, when given
  std::string since;      // only changes at or after this UTC time text, when given
  std::size_t limit = 0;  // the newest this many; all when 0
  // With the records before, wanted and after; a listing of the changed
  // fields needs none, and decoding them is most of the work per entry.
  bool records = true;
};

// How a program uses the journal.
enum class TJournalAccess {
  // Reads an existing journal and writes nothing, so that a user who may read
  // but not write the file (another user's journal) can list it.
  Read,
  // Records changes, creating the journal and its folder when missing.
  Write,
};

// The journal of changes: one SQLite database file, shared by every program
// that writes to units. WAL mode and a busy time-out let several processes
// write at once; each entry is written by one statement, so entries are never
// interleaved. One object may be used from several threads: each call holds
// the object's lock for its whole run (cheaper than SQLite's own lock on
// every column of every row read).
class TChangeJournal {
 public:
  ~TChangeJournal();
  TChangeJournal(const TChangeJournal&) = delete;
  TChangeJournal& operator=(const TChangeJournal&) = delete;

  // Opens the journal at the path for the access. A file that is not a
  // journal of this version is refused and left as it is, with no log files
  // beside it that it did not have. Nothing, with the reason, when it cannot
  // be opened.
  static std::unique_ptr<TChangeJournal> Open(const std::string& path, TJournalAccess access,
                                              std::string& error);

  // Writes a new entry (its id and time are set here); false with the reason.
  // The entry is on the disk when this returns: a pending entry then
  // survives a power cut during the post that follows it.
  bool Add(TJournalEntry& entry, std::string& error);
  // Completes an entry with its outcome. Not waited for on the disk: after a
  // power cut the entry may be pending again, which says no more than is
  // known.
  bool Complete(std::int64_t id, const std::string& status, const std::string& reason,
                const std::string& deviceAfter, const std::optional<TSettingsRecord>& after,
                std::string& error);
  // Calls `visit` with each entry the query asks for, newest first, until it
  // returns false. The entry is only valid during the call: a listing of many
  // entries keeps none of them. `visit` must not call the journal.
  bool Each(const TJournalQuery& query, const std::function<bool(const TJournalEntry&)>& visit,
            std::string& error);
  // The entries the query asks for, newest first.
  bool Find(const TJournalQuery& query, std::vector<TJournalEntry>& entries, std::string& error);
  // The entry with the id; nothing when there is none.
  bool Get(std::int64_t id, std::optional<TJournalEntry>& entry, std::string& error);
  // The entries after `id` that touched the unit at `address` (before or
  // after them), oldest first.
  bool Later(std::int64_t id, const std::string& address, std::vector<TJournalEntry>& entries,
             std::string& error);
  // Whether a completed entry puts back the entry with the id.
  bool IsUndone(std::int64_t id, bool& undone, std::string& error);

 private:
  explicit TChangeJournal(sqlite3* db) : FDb(db) {}
  // Writes the entry without waiting for the disk.
  bool Insert(TJournalEntry& entry, std::string& error);
  // Waits until the entry with the id, and every one written before it here,
  // is on the disk. One sync of the log covers every entry written before it,
  // so that the entries of units posted at once share their syncs (one each
  // would take 256 syncs, one after the other, for a plan of 256 units).
  bool SyncLog(std::int64_t id, std::string& error);

  sqlite3* FDb;
  std::mutex FMutex;
  std::int64_t FLastId = 0;  // the newest entry written here (under FMutex)
  // Taken before FMutex, never after it.
  std::mutex FSyncMutex;
  std::int64_t FSyncedId = 0;  // the newest entry known on the disk (under FSyncMutex)
};

// $KVL_JOURNAL, else $XDG_STATE_HOME/kvl-configurator/journal.sqlite3, else
// $HOME/.local/state/kvl-configurator/journal.sqlite3.
std::string DefaultJournalPath();

// A new batch id: the UTC time and a random part, "20261217-132501-4f2a".
std::string NewBatchId();

// The current UTC time as the journal writes it.
std::string JournalTimeNow();

// The journal's time text for what a user gives: "2026-12-17",
// "2026-12-17T13:25", "2026-12-17T13:25:01" or the same with "Z" or a space
// for "T". Nothing for any other text.
std::optional<std::string> JournalTimeOf(const std::string& text);

}  // namespace kvl
