#include "ChangeJournal.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "common/TextChars.h"

namespace kvl {

namespace {

// Marks the database as this program's journal, so that another SQLite file
// given by mistake is refused rather than changed.
constexpr int kApplicationId = 0x4B564C4A;  // "KVLJ"
constexpr int kSchemaVersion = 1;
// How long a writer waits for another one before it gives up.
constexpr int kBusyTimeoutMs = 10'000;
// The pause before the switch to WAL is tried again (see SetWalMode).
constexpr std::chrono::milliseconds kWalRetryPause{2};
// A commit returns once the log is written, not once it is on the disk: a
// power cut may lose the last commits, never the journal. The completion of
// an entry is written so; losing it leaves the entry pending ("outcome
// unknown"), which is still true. A pending entry is made durable by a sync
// of the log after it (see TChangeJournal::SyncLog).
constexpr const char* kCommitPragma = "PRAGMA synchronous=NORMAL";
// Every program that opens the journal first reads its whole write-ahead log
// again (recovery), so the log is kept short: a checkpoint once it holds 128
// pages (half a megabyte, about ten changes) instead of SQLite's 1,000.
constexpr const char* kCheckpointPragma = "PRAGMA wal_autocheckpoint=128";
// The journal is read through a mapping of up to 1 GiB instead of a copy of
// every page: `history` of 100,000 changes reads 65 MB, 15 % faster so.
constexpr const char* kMappingPragma = "PRAGMA mmap_size=1073741824";

constexpr const char* kSchema =
    "CREATE TABLE changes ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " time TEXT NOT NULL,"
    " program TEXT NOT NULL,"
    " batch TEXT NOT NULL,"
    " device TEXT NOT NULL,"
    " device_after TEXT NOT NULL,"
    " kind TEXT NOT NULL,"
    " status TEXT NOT NULL,"
    " reason TEXT NOT NULL,"
    " before BLOB,"
    " wanted BLOB,"
    " after BLOB,"
    " changes BLOB NOT NULL,"
    " undoes INTEGER NOT NULL);"
    "CREATE INDEX changes_device ON changes(device);"
    "CREATE INDEX changes_device_after ON changes(device_after);"
    "CREATE INDEX changes_batch ON changes(batch);"
    "CREATE INDEX changes_undoes ON changes(undoes);";

constexpr const char* kColumns =
    "id, time, program, batch, device, device_after, kind, status, reason, before, wanted, after,"
    " changes, undoes";
// The same columns with the records left out (read as absent).
constexpr const char* kColumnsWithoutRecords =
    "id, time, program, batch, device, device_after, kind, status, reason, NULL, NULL, NULL,"
    " changes, undoes";

class TStatement {
 public:
  TStatement(sqlite3* db, const char* sql) {
    FResult = sqlite3_prepare_v2(db, sql, -1, &FStmt, nullptr);
  }
  ~TStatement() { sqlite3_finalize(FStmt); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  bool Ok() const { return FResult == SQLITE_OK; }
  sqlite3_stmt* Get() const { return FStmt; }
  void Text(int index, const std::string& text) {
    sqlite3_bind_text(FStmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void Blob(int index, const std::optional<std::string>& bytes) {
    if (!bytes) {
      sqlite3_bind_null(FStmt, index);
    } else {
      sqlite3_bind_blob(FStmt, index, bytes->data(), static_cast<int>(bytes->size()),
                        SQLITE_TRANSIENT);
    }
  }
  void Int(int index, std::int64_t value) { sqlite3_bind_int64(FStmt, index, value); }
  int Step() { return sqlite3_step(FStmt); }

 private:
  sqlite3_stmt* FStmt = nullptr;
  int FResult = SQLITE_ERROR;
};

std::string DbError(sqlite3* db) {
  return sqlite3_errmsg(db);
}

// Records and changes are stored as lines "name=value" (a change: "name=from=to")
// with '%', '=', newline and NUL written %XX: compact, any bytes, fast to read.
void AppendPercentEscape(std::string& out, char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[static_cast<unsigned char>(c) >> 4];
  out += kHex[static_cast<unsigned char>(c) & 15];
}

void AppendEscaped(std::string& out, const std::string& value) {
  for (char c : value) {
    if (c == '%' || c == '=' || c == '\n' || c == '\0') {
      AppendPercentEscape(out, c);
    } else {
      out += c;
    }
  }
}

std::string Unescaped(std::string_view text) {
  if (text.find('%') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::string hex(text.substr(i + 1, 2));
      out += static_cast<char>(std::strtol(hex.c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<std::string> EncodeRecord(const std::optional<TSettingsRecord>& record) {
  if (!record) return std::nullopt;
  std::string out;
  for (const TSettingsField& field : record->Fields()) {
    AppendEscaped(out, field.name);
    out += '=';
    AppendEscaped(out, field.value);
    out += '\n';
  }
  return out;
}

std::string EncodeChanges(const std::vector<TFieldChange>& changes) {
  std::string out;
  for (const TFieldChange& change : changes) {
    AppendEscaped(out, change.field);
    out += '=';
    AppendEscaped(out, change.from);
    out += '=';
    AppendEscaped(out, change.to);
    out += '\n';
  }
  return out;
}

// Calls `part(index, text)` for each '='-separated part of each line of an
// encoded text and `line(parts)` at the end of each line.
template <typename TPart, typename TLine>
void DecodeLines(std::string_view text, TPart&& part, TLine&& line) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::size_t index = 0;
    std::size_t partStart = start;
    for (std::size_t i = start; i <= end; ++i) {
      if (i == end || text[i] == '=') {
        part(index++, text.substr(partStart, i - partStart));
        partStart = i + 1;
      }
    }
    line(index);
    start = end + 1;
  }
}

std::string_view ColumnBytes(sqlite3_stmt* stmt, int column) {
  const void* data = sqlite3_column_blob(stmt, column);
  const int size = sqlite3_column_bytes(stmt, column);
  return data == nullptr
             ? std::string_view()
             : std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

void ColumnRecord(sqlite3_stmt* stmt, int column, std::optional<TSettingsRecord>& record) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) {
    record.reset();
    return;
  }
  record.emplace();
  std::string parts[2];
  DecodeLines(
      ColumnBytes(stmt, column),
      [&](std::size_t index, std::string_view text) {
        if (index < 2) parts[index] = Unescaped(text);
      },
      [&](std::size_t count) {
        if (count == 2) record->Set(parts[0], std::move(parts[1]));
      });
}

void ColumnChanges(sqlite3_stmt* stmt, int column, std::vector<TFieldChange>& changes) {
  changes.clear();
  TFieldChange change;
  DecodeLines(
      ColumnBytes(stmt, column),
      [&](std::size_t index, std::string_view text) {
        if (index == 0) change.field = Unescaped(text);
        if (index == 1) change.from = Unescaped(text);
        if (index == 2) change.to = Unescaped(text);
      },
      [&](std::size_t count) {
        if (count == 3) changes.push_back(change);
      });
}

// Reads the row into `entry`, reusing its strings: a listing of many rows
// then allocates little.
void ReadEntry(sqlite3_stmt* stmt, TJournalEntry& entry) {
  entry.id = sqlite3_column_int64(stmt, 0);
  entry.time = ColumnBytes(stmt, 1);
  entry.program = ColumnBytes(stmt, 2);
  entry.batch = ColumnBytes(stmt, 3);
  entry.device = ColumnBytes(stmt, 4);
  entry.deviceAfter = ColumnBytes(stmt, 5);
  entry.kind = ColumnBytes(stmt, 6);
  entry.status = ColumnBytes(stmt, 7);
  entry.reason = ColumnBytes(stmt, 8);
  ColumnRecord(stmt, 9, entry.before);
  ColumnRecord(stmt, 10, entry.wanted);
  ColumnRecord(stmt, 11, entry.after);
  ColumnChanges(stmt, 12, entry.changes);
  entry.undoes = sqlite3_column_int64(stmt, 13);
}

TJournalEntry ReadEntry(sqlite3_stmt* stmt) {
  TJournalEntry entry;
  ReadEntry(stmt, entry);
  return entry;
}

bool Exec(sqlite3* db, const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message != nullptr ? message : DbError(db);
  sqlite3_free(message);
  return false;
}

// The columns of the query's first row, in order; zeros when it has none.
bool QueryInts(sqlite3* db, const char* sql, std::initializer_list<int*> values,
               std::string& error) {
  TStatement statement(db, sql);
  if (!statement.Ok()) {
    error = DbError(db);
    return false;
  }
  const int step = statement.Step();
  if (step != SQLITE_ROW && step != SQLITE_DONE) {
    error = DbError(db);
    return false;
  }
  int column = 0;
  for (int* value : values) {
    *value = step == SQLITE_ROW ? sqlite3_column_int(statement.Get(), column) : 0;
    ++column;
  }
  return true;
}

// Switches the file to WAL, tried again within the busy time-out: the
// switch of a new file needs it alone, and SQLite gives up at once instead of
// waiting when another program holds it meanwhile (20 programs creating one
// journal at once failed so about once in 1,100 starts).
bool SetWalMode(sqlite3* db, std::string& error) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    TStatement statement(db, "PRAGMA journal_mode=WAL");
    if (!statement.Ok()) {
      error = DbError(db);
      return false;
    }
    const int step = statement.Step();
    if (step == SQLITE_ROW) return true;
    if ((step & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) {
      error = DbError(db);
      return false;
    }
    std::this_thread::sleep_for(kWalRetryPause);
  }
}

// Makes a new file a journal, or checks that an existing one is. Nothing is
// written before the check: a file refused is left as it was.
bool Prepare(sqlite3* db, TJournalAccess access, std::string& error) {
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  int application = 0;
  int objects = 0;
  int version = 0;
  // Reading the header first: a file that is no database fails here, unchanged.
  // One statement reads them all from one snapshot: another program may be
  // creating the journal meanwhile.
  if (!QueryInts(db,
                 "SELECT application_id, (SELECT count(*) FROM sqlite_schema),"
                 " (SELECT user_version FROM pragma_user_version) FROM pragma_application_id",
                 {&application, &objects, &version}, error)) {
    return false;
  }
  if (objects > 0 && application != kApplicationId) {
    error = "the file is a database of another program";
    return false;
  }
  if (objects > 0 && version != kSchemaVersion) {
    error = "the journal has version " + std::to_string(version) + ", this program reads " +
            std::to_string(kSchemaVersion);
    return false;
  }
  if (objects == 0 && access == TJournalAccess::Read) {
    error = "the file holds no journal";
    return false;
  }
  // Each program run opens the journal once. Checkpointing at every close
  // would delete the write-ahead log, and the next run's first write would
  // then wait for the new log's header to reach the disk: most of what a
  // journaled apply costs. The log is checkpointed as it grows instead (see
  // kCheckpointPragma). Set only now: a refused file is closed as usual, and
  // SQLite removes the log files that reading it made.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  if (!Exec(db, kMappingPragma, error)) return false;
  if (access == TJournalAccess::Read) return true;
  if (!SetWalMode(db, error)) return false;
  if (!Exec(db, kCommitPragma, error) || !Exec(db, kCheckpointPragma, error)) return false;
  if (objects > 0) return true;
  // Two programs creating the journal at once: the second sees the first's
  // table once it holds the write lock.
  if (!Exec(db, "BEGIN IMMEDIATE", error)) return false;
  if (!QueryInts(db, "SELECT count(*) FROM sqlite_schema", {&objects}, error)) {
    Exec(db, "ROLLBACK", error);
    return false;
  }
  if (objects == 0) {
    const std::string setup = std::string(kSchema) +
                              "PRAGMA application_id=" + std::to_string(kApplicationId) +
                              ";PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
    if (!Exec(db, setup.c_str(), error)) {
      std::string ignored;
      Exec(db, "ROLLBACK", ignored);
      return false;
    }
  }
  return Exec(db, "COMMIT", error);
}

struct TDbCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using TDbHandle = std::unique_ptr<sqlite3, TDbCloser>;

// Opens `name` (the path, or a URI of it) and makes it a journal or checks
// that it is one; nothing, with the reason and SQLite's extended result code,
// when it cannot be used.
TDbHandle OpenPrepared(const std::string& path, const std::string& name, int flags,
                       TJournalAccess access, int& code, std::string& error) {
  sqlite3* opened = nullptr;
  code = sqlite3_open_v2(name.c_str(), &opened, flags, nullptr);
  TDbHandle db(opened);
  if (code != SQLITE_OK) {
    error = "cannot open the journal " + path + ": " +
            (db ? DbError(db.get()) : std::string("out of memory"));
    return nullptr;
  }
  if (!Prepare(db.get(), access, error)) {
    code = sqlite3_extended_errcode(db.get());
    error = "cannot use the journal " + path + ": " + error;
    return nullptr;
  }
  return db;
}

// The URI that opens the file as it is: SQLite then neither reads nor makes
// its log files, nor locks it. Every byte but letters, digits and "-._~" is
// escaped, '/' too, so that no part of a path reads as a host.
std::string ImmutableUri(const std::string& path) {
  std::string uri = "file:";
  for (const char c : path) {
    if (IsWordChar(c) || c == '-' || c == '.' || c == '~') {
      uri += c;
    } else {
      AppendPercentEscape(uri, c);
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

TChangeJournal::~TChangeJournal() {
  sqlite3_close(FDb);
}

std::unique_ptr<TChangeJournal> TChangeJournal::Open(const std::string& path, TJournalAccess access,
                                                     std::string& error) {
  std::error_code fsError;
  const std::filesystem::path file(path);
  const bool write = access == TJournalAccess::Write;
  if (path.empty()) {
    error = "no journal file was named";
    return nullptr;
  }
  if (!write && !std::filesystem::exists(file, fsError)) {
    error = "there is no journal " + path;
    return nullptr;
  }
  if (write && file.has_parent_path()) {
    std::filesystem::create_directories(file.parent_path(), fsError);
    if (fsError) {
      error = "cannot create the folder of " + path + ": " + fsError.message();
      return nullptr;
    }
  }
  if (std::filesystem::exists(file, fsError) && !std::filesystem::is_regular_file(file, fsError)) {
    error = path + " is not a plain file";
    return nullptr;
  }
  // A reader opens a file it may write as a writer does, so that closing it
  // removes the log files that reading a refused file made; read-only
  // otherwise.
  const bool readOnly = !write && ::access(path.c_str(), W_OK) != 0;
  const int flags = SQLITE_OPEN_NOMUTEX |
                    (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                    (write ? SQLITE_OPEN_CREATE : 0);
  int code = SQLITE_OK;
  TDbHandle db = OpenPrepared(path, path, flags, access, code, error);
  if (!db && readOnly && code == SQLITE_READONLY_DIRECTORY) {
    // No log files, and none can be made in the folder: no program has the
    // journal open (a writer keeps its log files), so the file holds every
    // change and is read as it is; a writer that starts meanwhile is not seen.
    db = OpenPrepared(path, ImmutableUri(path), flags | SQLITE_OPEN_URI, access, code, error);
  }
  if (!db) return nullptr;
  return std::unique_ptr<TChangeJournal>(new TChangeJournal(db.release()));
}

bool TChangeJournal::Add(TJournalEntry& entry, std::string& error) {
  if (!Insert(entry, error)) return false;
  return SyncLog(entry.id, error);
}

bool TChangeJournal::SyncLog(std::int64_t id, std::string& error) {
  const std::lock_guard syncLock(FSyncMutex);
  if (FSyncedId >= id) return true;
  const std::lock_guard lock(FMutex);
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(FDb, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK ||
      log == nullptr || log->pMethods == nullptr) {
    error = "the journal's write-ahead log is not open";
    return false;
  }
  if (const int synced = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL); synced != SQLITE_OK) {
    error = std::string("the journal's write-ahead log cannot be written to the disk: ") +
            sqlite3_errstr(synced);
    return false;
  }
  FSyncedId = FLastId;
  return true;
}

bool TChangeJournal::Insert(TJournalEntry& entry, std::string& error) {
  const std::lock_guard lock(FMutex);
  entry.time = JournalTimeNow();
  TStatement statement(FDb,
                       "INSERT INTO changes (time, program, batch, device, device_after, kind,"
                       " status, reason, before, wanted, after, changes, undoes)"
                       " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?) RETURNING id");
  if (!statement.Ok()) {
    error = DbError(FDb);
    return false;
  }
  statement.Text(1, entry.time);
  statement.Text(2, entry.program);
  statement.Text(3, entry.batch);
  statement.Text(4, entry.device);
  statement.Text(5, entry.deviceAfter);
  statement.Text(6, entry.kind);
  statement.Text(7, entry.status);
  statement.Text(8, entry.reason);
  statement.Blob(9, EncodeRecord(entry.before));
  statement.Blob(10, EncodeRecord(entry.wanted));
  statement.Blob(11, EncodeRecord(entry.after));
  statement.Blob(12, EncodeChanges(entry.changes));
  statement.Int(13, entry.undoes);
  // The id comes with the insert: other threads share the connection.
  if (statement.Step() != SQLITE_ROW) {
    error = DbError(FDb);
    return false;
  }
  entry.id = sqlite3_column_int64(statement.Get(), 0);
  if (statement.Step() != SQLITE_DONE) {
    error = DbError(FDb);
    return false;
  }
  FLastId = std::max(FLastId, entry.id);
  return true;
}

bool TChangeJournal::Complete(std::int64_t id, const std::string& status, const std::string& reason,
                              const std::string& deviceAfter,
                              const std::optional<TSettingsRecord>& after, std::string& error) {
  const std::lock_guard lock(FMutex);
  TStatement statement(FDb,
                       "UPDATE changes SET status=?, reason=?, device_after=?, after=? WHERE id=?");
  if (!statement.Ok()) {
    error = DbError(FDb);
    return false;
  }
  statement.Text(1, status);
  statement.Text(2, reason);
  statement.Text(3, deviceAfter);
  statement.Blob(4, EncodeRecord(after));
  statement.Int(5, id);
  if (statement.Step() != SQLITE_DONE) {
    error = DbError(FDb);
    return false;
  }
  return true;
}

bool TChangeJournal::Find(const TJournalQuery& query, std::vector<TJournalEntry>& entries,
                          std::string& error) {
  return Each(
      query,
      [&entries](const TJournalEntry& entry) {
        entries.push_back(entry);
        return true;
      },
      error);
}

namespace {

// The ids in which a unit's changes were made at one of its addresses: each
// renumbering hands its history on. Before a move there, or after a move
// away, or both: the ids up to `upTo` and from `from` on.
struct TSpan {
  std::int64_t upTo = -1;
  std::int64_t from = INT64_MAX;

  bool Holds(std::int64_t id) const { return id <= upTo || id >= from; }
};

struct TMove {
  std::int64_t id;
  std::string from;
  std::string to;
};

bool DeviceSpans(sqlite3* db, const std::vector<std::string>& devices,
                 std::map<std::string, TSpan>& spans, std::string& error) {
  // The moves alone: few rows in a journal of any size.
  TStatement moves(db,
                   "SELECT id, device, device_after FROM changes"
                   " WHERE device_after != '' AND device_after != device ORDER BY id");
  if (!moves.Ok()) {
    error = DbError(db);
    return false;
  }
  std::vector<TMove> moveRows;
  int step = SQLITE_ROW;
  for (step = moves.Step(); step == SQLITE_ROW; step = moves.Step()) {
    moveRows.push_back({sqlite3_column_int64(moves.Get(), 0),
                        std::string(ColumnBytes(moves.Get(), 1)),
                        std::string(ColumnBytes(moves.Get(), 2))});
  }
  if (step != SQLITE_DONE) {
    error = DbError(db);
    return false;
  }
  // Each address's moves, in and out, so that following one address looks at
  // its own moves only.
  std::unordered_map<std::string_view, std::vector<const TMove*>> movesOf;
  for (const TMove& move : moveRows) {
    movesOf[move.from].push_back(&move);
    movesOf[move.to].push_back(&move);
  }
  // An address is followed again only when its span grows, so that a
  // journal of many moves through one address stays linear.
  struct TStep {
    std::string address;
    std::int64_t upTo;
    std::int64_t from;
  };
  std::vector<TStep> todo;
  for (const std::string& device : devices) todo.push_back({device, INT64_MAX, 0});
  while (!todo.empty()) {
    const TStep next = std::move(todo.back());
    todo.pop_back();
    TSpan& span = spans[next.address];
    if (next.upTo <= span.upTo && next.from >= span.from) continue;
    span.upTo = std::max(span.upTo, next.upTo);
    span.from = std::min(span.from, next.from);
    const auto found = movesOf.find(next.address);
    if (found == movesOf.end()) continue;
    for (const TMove* move : found->second) {
      if (!span.Holds(move->id)) continue;
      // Before it came here it was at `from`; after it left, at `to`.
      if (move->to == next.address) todo.push_back({move->from, move->id, INT64_MAX});
      if (move->from == next.address) todo.push_back({move->to, -1, move->id});
    }
  }
  return true;
}

}  // namespace

bool TChangeJournal::Each(const TJournalQuery& query,
                          const std::function<bool(const TJournalEntry&)>& visit,
                          std::string& error) {
  const std::lock_guard lock(FMutex);
  std::map<std::string, TSpan> spans;
  if (!query.devices.empty() && !DeviceSpans(FDb, query.devices, spans, error)) return false;

  std::string sql = std::string("SELECT ") + (query.records ? kColumns : kColumnsWithoutRecords) +
                    " FROM changes WHERE 1";
  if (!query.batch.empty()) sql += " AND batch = ?1";
  if (!query.since.empty()) sql += " AND time >= ?2";
  if (!spans.empty()) {
    sql +=
        " AND (device IN (SELECT value FROM json_each(?3)) OR device_after IN (SELECT value "
        "FROM json_each(?3)))";
  }
  sql += " ORDER BY id DESC";
  const bool filterSpans = !spans.empty();
  if (query.limit > 0 && !filterSpans) sql += " LIMIT " + std::to_string(query.limit);
  TStatement statement(FDb, sql.c_str());
  if (!statement.Ok()) {
    error = DbError(FDb);
    return false;
  }
  if (!query.batch.empty()) statement.Text(1, query.batch);
  if (!query.since.empty()) statement.Text(2, query.since);
  if (filterSpans) {
    std::string list = "[";
    for (const auto& [address, span] : spans) {
      if (list.size() > 1) list += ',';
      list += '"' + address + '"';  // addresses: digits and dots only
    }
    statement.Text(3, list + "]");
  }
  TJournalEntry entry;
  std::size_t visited = 0;
  int step = SQLITE_ROW;
  for (step = statement.Step(); step == SQLITE_ROW; step = statement.Step()) {
    if (filterSpans) {
      const std::int64_t id = sqlite3_column_int64(statement.Get(), 0);
      bool inside = false;
      for (const std::string_view address :
           {ColumnBytes(statement.Get(), 4), ColumnBytes(statement.Get(), 5)}) {
        const auto found = spans.find(std::string(address));
        inside = inside || (found != spans.end() && found->second.Holds(id));
      }
      if (!inside) continue;
    }
    ReadEntry(statement.Get(), entry);
    if (!visit(entry)) return true;
    if (query.limit > 0 && ++visited >= query.limit) return true;
  }
  if (step != SQLITE_DONE) {
    error = DbError(FDb);
    return false;
  }
  return true;
}

bool TChangeJournal::Get(std::int64_t id, std::optional<TJournalEntry>& entry, std::string& error) {
  const std::lock_guard lock(FMutex);
  const std::string sql = std::string("SELECT ") + kColumns + " FROM changes WHERE id = ?";
  TStatement statement(FDb, sql.c_str());
  if (!statement.Ok()) {
    error = DbError(FDb);
    return false;
  }
  statement.Int(1, id);
  const int step = statement.Step();
  if (step == SQLITE_ROW) {
    entry = ReadEntry(statement.Get());
    return true;
  }
  entry.reset();
  if (step == SQLITE_DONE) return true;
  error = DbError(FDb);
  return false;
}

bool TChangeJournal::Later(std::int64_t id, const std::string& address,
                           std::vector<TJournalEntry>& entries, std::string& error) {
  const std::lock_guard lock(FMutex);
  const std::string sql = std::string("SELECT ") + kColumns +
                          " FROM changes WHERE id > ?1 AND (device = ?2 OR device_after = ?2)"
                          " ORDER BY id";
  TStatement statement(FDb, sql.c_str());
  if (!statement.Ok()) {
    error = DbError(FDb);
    return false;
  }
  statement.Int(1, id);
  statement.Text(2, address);
  int step = SQLITE_ROW;
  for (step = statement.Step(); step == SQLITE_ROW; step = statement.Step()) {
    entries.push_back(ReadEntry(statement.Get()));
  }
  if (step != SQLITE_DONE) {
    error = DbError(FDb);
    return false;
  }
  return true;
}

bool TChangeJournal::IsUndone(std::int64_t id, bool& undone, std::string& error) {
  const std::lock_guard lock(FMutex);
  TStatement statement(FDb,
                       "SELECT count(*) FROM changes WHERE undoes = ?"
                       " AND status IN ('verified', 'unverified')");
  if (!statement.Ok()) {
    error = DbError(FDb);
    return false;
  }
  statement.Int(1, id);
  if (statement.Step() != SQLITE_ROW) {
    error = DbError(FDb);
    return false;
  }
  undone = sqlite3_column_int64(statement.Get(), 0) > 0;
  return true;
}

bool IsPasswordChange(const TJournalEntry& entry) {
  return std::any_of(entry.changes.begin(), entry.changes.end(), IsPasswordChangeMark);
}

void AppendDeviceText(std::string& text, const TJournalEntry& entry) {
  text += entry.device;
  if (!entry.deviceAfter.empty() && entry.deviceAfter != entry.device) {
    text += " -> ";
    text += entry.deviceAfter;
  }
}

std::string DefaultJournalPath() {
  if (const char* chosen = std::getenv("KVL_JOURNAL"); chosen != nullptr && *chosen != '\0') {
    return chosen;
  }
  std::filesystem::path state;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/') {
    state = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    state = std::filesystem::path(home) / ".local" / "state";
  } else {
    state = std::filesystem::temp_directory_path();
  }
  return (state / "kvl-configurator" / "journal.sqlite3").string();
}

std::string JournalTimeNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ms.count()));
  return text;
}

std::string NewBatchId() {
  const std::string now = JournalTimeNow();
  std::random_device random;
  char part[8];
  std::snprintf(part, sizeof part, "%04x", static_cast<unsigned>(random() & 0xFFFF));
  // "2026-12-17T13:25:01.123Z" -> "20261217-132501-4f2a"
  return now.substr(0, 4) + now.substr(5, 2) + now.substr(8, 2) + "-" + now.substr(11, 2) +
         now.substr(14, 2) + now.substr(17, 2) + "-" + part;
}

std::optional<std::string> JournalTimeOf(const std::string& text) {
  // Digits at these places, these separators elsewhere.
  const std::string pattern = "dddd-dd-ddTdd:dd:dd";
  std::string given = text;
  if (!given.empty() && given.back() == 'Z') given.pop_back();
  if (given.size() > 10 && given[10] == ' ') given[10] = 'T';
  if (given.size() != 10 && given.size() != 16 && given.size() != 19) return std::nullopt;
  for (std::size_t i = 0; i < given.size(); ++i) {
    const bool digit = given[i] >= '0' && given[i] <= '9';
    if (pattern[i] == 'd' ? !digit : given[i] != pattern[i]) return std::nullopt;
  }
  const int month = std::stoi(given.substr(5, 2));
  const int day = std::stoi(given.substr(8, 2));
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  if (given.size() > 10) {
    if (std::stoi(given.substr(11, 2)) > 23 || std::stoi(given.substr(14, 2)) > 59) {
      return std::nullopt;
    }
    if (given.size() == 19 && std::stoi(given.substr(17, 2)) > 59) return std::nullopt;
  }
  const std::string full = "0000-00-00T00:00:00";
  return given + full.substr(given.size()) + ".000Z";
}

}  // namespace kvl
