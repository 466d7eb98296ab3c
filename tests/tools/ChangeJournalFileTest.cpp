// The journal's file: a pending entry on the disk before its post, a journal
// read by a user who may not write it, a refused file left as it was, and
// many programs creating one journal at once.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "journal/ChangeJournal.h"

namespace kvl::test {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own that every user may enter, removed at the end.
class TOpenFolder {
 public:
  // mkdtemp makes the folder with mode 0700; 0755 lets a child process that runs as another user
  // enter it.
  TOpenFolder() {
    std::string pattern = (fs::temp_directory_path() / "kvl-journal-file-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) FPath = pattern;
    ::chmod(FPath.c_str(), 0755);
  }
  ~TOpenFolder() {
    // The write permission comes back first: a test may have taken it away, and files cannot be
    // removed from a folder that is not writable.
    std::error_code ignored;
    ::chmod(FPath.c_str(), 0755);
    fs::remove_all(FPath, ignored);
  }
  TOpenFolder(const TOpenFolder&) = delete;
  TOpenFolder& operator=(const TOpenFolder&) = delete;

  fs::path Path() const { return FPath; }

 private:
  fs::path FPath;
};

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names are sorted because a directory is listed in no set order, and callers compare whole lists.
std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An entry as it stands before a post. No id is set here: Complete is given the id the same object
// holds after Add, so that object has to be kept.
TJournalEntry PendingEntry(const std::string& device) {
  TJournalEntry entry;
  entry.program = "test";
  entry.device = device;
  entry.kind = "ok";
  entry.status = std::string(kPendingStatus);
  entry.changes = {{"volume", "75", "40"}};
  return entry;
}

// A journal at `path` with `count` completed entries, closed again.
void WriteJournal(const std::string& path, int count) {
  // A failed ASSERT leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
  // to stop as well.
  std::string error;
  const std::unique_ptr<TChangeJournal> journal =
      TChangeJournal::Open(path, TJournalAccess::Write, error);
  ASSERT_TRUE(journal) << error;
  for (int i = 0; i < count; ++i) {
    TJournalEntry entry = PendingEntry("127.27.9.1");
    ASSERT_TRUE(journal->Add(entry, error)) << error;
    ASSERT_TRUE(journal->Complete(entry.id, "verified", "", entry.device, std::nullopt, error))
        << error;
  }
}

// Runs SQL on the file as any SQLite program would (a close that checkpoints
// and removes the log files).
void RunSql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK)
      << (message != nullptr ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

// Between its construction and its end, SQLite's files go through a layer
// that notes which were written since their last sync (what a power cut could
// take back) and how many locks were refused.
class TFileWatch {
 public:
  // The layer is a copy of the default VFS with its own name, file size and open call. Registering
  // with 1 makes it the default, so databases opened without naming a VFS pass through it. The
  // watch has to be created before such connections and outlive them, as their file methods use
  // FWatch.
  TFileWatch() {
    FReal = sqlite3_vfs_find(nullptr);
    FVfs = *FReal;
    FVfs.pNext = nullptr;
    FVfs.zName = "kvl-file-watch";
    // SQLite allocates this many bytes for a file: TWatchedFile first and the real layer's file
    // structure right behind it.
    FVfs.szOsFile = static_cast<int>(sizeof(TWatchedFile)) + FReal->szOsFile;
    FVfs.xOpen = &Open;
    FWatch = this;
    sqlite3_vfs_register(&FVfs, 1);
  }
  ~TFileWatch() {
    sqlite3_vfs_unregister(&FVfs);
    // Registering the real layer again with 1 makes it the default once more.
    sqlite3_vfs_register(FReal, 1);
    FWatch = nullptr;
  }
  TFileWatch(const TFileWatch&) = delete;
  TFileWatch& operator=(const TFileWatch&) = delete;

  // The files written since their last sync whose names end so.
  std::vector<std::string> Unsynced(const std::string& ending) const {
    const std::lock_guard lock(FMutex);
    std::vector<std::string> names;
    // A file is listed when its last note is a write; "-wal" as the ending picks the write-ahead
    // log and not the database.
    for (const auto& [name, unsynced] : FUnsynced) {
      if (unsynced && name.size() >= ending.size() &&
          name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
        names.push_back(name);
      }
    }
    return names;
  }

  int RefusedLocks() const {
    const std::lock_guard lock(FMutex);
    return FRefusedLocks;
  }

 private:
  // base has to come first, since SQLite holds a pointer to it and the methods cast that pointer
  // back. real points into the same allocation, name into FNames.
  struct TWatchedFile {
    sqlite3_file base;
    sqlite3_file* real;
    std::string* name;
  };

  static sqlite3_file* Real(sqlite3_file* file) {
    return reinterpret_cast<TWatchedFile*>(file)->real;
  }
  // May run on several threads at once, so the map is changed under the lock; files opened by the
  // same name share one note.
  static void Mark(sqlite3_file* file, bool unsynced) {
    const std::lock_guard lock(FWatch->FMutex);
    FWatch->FUnsynced[*reinterpret_cast<TWatchedFile*>(file)->name] = unsynced;
  }

  static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* watched = reinterpret_cast<TWatchedFile*>(file);
    watched->real = reinterpret_cast<sqlite3_file*>(watched + 1);
    const int result = FWatch->FReal->xOpen(FWatch->FReal, name, watched->real, flags, outFlags);
    // SQLite calls xClose on a file whose pMethods is set, even after a failed open, and not on
    // one where it is null, so this follows what the real layer left there.
    watched->base.pMethods = watched->real->pMethods != nullptr ? &kMethods : nullptr;
    watched->name = nullptr;
    if (watched->base.pMethods != nullptr) {
      const std::lock_guard lock(FWatch->FMutex);
      // name is null for a temporary file, which is noted under the empty name. A map element does
      // not move when others are added, so the pointer stays valid.
      watched->name = &FWatch->FNames[name != nullptr ? name : ""];
      watched->name->assign(name != nullptr ? name : "");
    }
    return result;
  }

  static int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
  static int Read(sqlite3_file* f, void* data, int size, sqlite3_int64 offset) {
    return Real(f)->pMethods->xRead(Real(f), data, size, offset);
  }
  static int Write(sqlite3_file* f, const void* data, int size, sqlite3_int64 offset) {
    // Noted before the write, so that a write under way or failed counts as not on the disk.
    Mark(f, true);
    return Real(f)->pMethods->xWrite(Real(f), data, size, offset);
  }
  static int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    return Real(f)->pMethods->xTruncate(Real(f), size);
  }
  static int Sync(sqlite3_file* f, int flags) {
    const int result = Real(f)->pMethods->xSync(Real(f), flags);
    // A failed sync leaves the note standing, as the data may still be lost.
    if (result == SQLITE_OK) Mark(f, false);
    return result;
  }
  static int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    return Real(f)->pMethods->xFileSize(Real(f), size);
  }
  static int Lock(sqlite3_file* f, int level) {
    const int result = Real(f)->pMethods->xLock(Real(f), level);
    // Counts refused file locks only; the shared-memory locks of WAL go through ShmLock and are
    // not in the number.
    if (result == SQLITE_BUSY) {
      const std::lock_guard lock(FWatch->FMutex);
      ++FWatch->FRefusedLocks;
    }
    return result;
  }
  static int Unlock(sqlite3_file* f, int level) {
    return Real(f)->pMethods->xUnlock(Real(f), level);
  }
  static int CheckReservedLock(sqlite3_file* f, int* out) {
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
  }
  static int FileControl(sqlite3_file* f, int op, void* arg) {
    return Real(f)->pMethods->xFileControl(Real(f), op, arg);
  }
  static int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
  static int DeviceCharacteristics(sqlite3_file* f) {
    return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
  }
  static int ShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
  }
  static int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
  }
  static void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
  static int ShmUnmap(sqlite3_file* f, int deleteFlag) {
    return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag);
  }
  static int Fetch(sqlite3_file* f, sqlite3_int64 offset, int size, void** out) {
    return Real(f)->pMethods->xFetch(Real(f), offset, size, out);
  }
  static int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return Real(f)->pMethods->xUnfetch(Real(f), offset, page);
  }

  // Version 3 tells SQLite that the shared-memory methods, which WAL needs, and the fetch methods
  // are there; the order is that of the structure. As these forward without a check, the real
  // layer must offer them too.
  static constexpr sqlite3_io_methods kMethods = {3,
                                                  &Close,
                                                  &Read,
                                                  &Write,
                                                  &Truncate,
                                                  &Sync,
                                                  &FileSize,
                                                  &Lock,
                                                  &Unlock,
                                                  &CheckReservedLock,
                                                  &FileControl,
                                                  &SectorSize,
                                                  &DeviceCharacteristics,
                                                  &ShmMap,
                                                  &ShmLock,
                                                  &ShmBarrier,
                                                  &ShmUnmap,
                                                  &Fetch,
                                                  &Unfetch};

  // SQLite's callbacks are plain functions, so they find the watch here; one watch can be active
  // at a time.
  static inline TFileWatch* FWatch = nullptr;
  sqlite3_vfs* FReal = nullptr;
  sqlite3_vfs FVfs{};
  mutable std::mutex FMutex;
  std::map<std::string, std::string> FNames;  // stable storage of the names files hold
  std::map<std::string, bool> FUnsynced;
  int FRefusedLocks = 0;
};

TEST(ChangeJournalFile, APendingEntryIsOnTheDiskBeforeItsPost) {
  const TOpenFolder folder;
  const std::string path = (folder.Path() / "journal.sqlite3").string();
  // Declared before journal, so it is destroyed after the journal has closed its files.
  const TFileWatch watch;
  std::string error;
  const std::unique_ptr<TChangeJournal> journal =
      TChangeJournal::Open(path, TJournalAccess::Write, error);
  ASSERT_TRUE(journal) << error;
  // Each entry, the first of a new journal and one after a completion.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    TJournalEntry entry = PendingEntry("127.27.9.2");
    ASSERT_TRUE(journal->Add(entry, error)) << error;
    // Add has to return with the log synced. In WAL mode SQLite syncs the log at each commit with
    // synchronous=FULL but not with NORMAL, where a power cut could lose the entry of a post
    // already sent.
    EXPECT_EQ(watch.Unsynced("-wal"), std::vector<std::string>());
    ASSERT_TRUE(journal->Complete(entry.id, "verified", "", entry.device, std::nullopt, error))
        << error;
  }
  std::vector<TJournalEntry> entries;
  ASSERT_TRUE(journal->Find({}, entries, error)) << error;
  EXPECT_EQ(entries.size(), 2u);
}

// The journal as another user sees it: readable, with neither the file nor
// its folder writable. As root the reader runs as nobody; otherwise the modes
// keep the user out.
TEST(ChangeJournalFile, AJournalTheUserMayOnlyReadIsListed) {
  struct TCase {
    const char* name;
    bool logFiles;  // -wal and -shm beside it, as a writer leaves them
  };
  for (const TCase& c : {TCase{"with its log files", true}, TCase{"checkpointed", false}}) {
    SCOPED_TRACE(c.name);
    const TOpenFolder folder;
    const std::string path = (folder.Path() / "journal.sqlite3").string();
    ASSERT_NO_FATAL_FAILURE(WriteJournal(path, 2));
    // WriteJournal leaves the log files behind when it closes; the ordinary close in RunSql
    // removes them. The assertion below makes sure that the case starts as its name states.
    if (!c.logFiles) {
      ASSERT_NO_FATAL_FAILURE(RunSql(path, "PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    ASSERT_EQ(fs::exists(path + "-wal"), c.logFiles);
    // Root is not held back by permission bits, so the modes stay normal and the child gives up
    // root; otherwise 0444 and 0555 forbid writing even to the owner.
    const bool root = ::geteuid() == 0;
    for (const std::string& name : FileNames(folder.Path()))
      ::chmod((folder.Path() / name).c_str(), root ? 0644 : 0444);
    ::chmod(folder.Path().c_str(), root ? 0755 : 0555);
    const std::vector<std::string> before = FileNames(folder.Path());

    // A separate process, because the change of user cannot be taken back. It ends with _exit, so
    // that it neither runs the parent's exit handlers nor goes on with the tests, and its exit
    // code tells the result: 0 for two entries, 1 when opening or reading fails, 2 for another
    // count, 3 when the user cannot be changed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group goes first: once root is given up it could no longer be changed.
      if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
      std::string error;
      const std::unique_ptr<TChangeJournal> journal =
          TChangeJournal::Open(path, TJournalAccess::Read, error);
      std::vector<TJournalEntry> entries;
      if (!journal || !journal->Find({}, entries, error)) {
        // A failed assertion in the child would not reach the parent's result, so the error goes
        // to stderr.
        std::fprintf(stderr, "%s\n", error.c_str());
        ::_exit(1);
      }
      ::_exit(entries.size() == 2 ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Reading must neither create nor remove a log file.
    EXPECT_EQ(FileNames(folder.Path()), before);
  }
}

TEST(ChangeJournalFile, AFileRefusedIsLeftAsItWasWithoutNewLogFiles) {
  struct TCase {
    const char* name;
    const char* sql;     // run on a checkpointed journal
    std::size_t damage;  // bytes from 100 on overwritten
    const char* error;
  };
  const std::vector<TCase> cases = {
      {"damaged", "PRAGMA wal_checkpoint(TRUNCATE)", 3900, "malformed"},
      {"of another program", "PRAGMA application_id=7", 0, "a database of another program"},
      {"of another version", "PRAGMA user_version=2", 0, "the journal has version 2"},
  };
  for (const TCase& c : cases) {
    // Both ways of opening are tried: opening for writing must not repair or convert a refused
    // file either.
    for (const TJournalAccess access : {TJournalAccess::Read, TJournalAccess::Write}) {
      SCOPED_TRACE(std::string(c.name) + (access == TJournalAccess::Read ? " read" : " written"));
      const TOpenFolder folder;
      const std::string path = (folder.Path() / "journal.sqlite3").string();
      ASSERT_NO_FATAL_FAILURE(WriteJournal(path, 1));
      ASSERT_NO_FATAL_FAILURE(RunSql(path, c.sql));
      if (c.damage > 0) {
        // Opened for reading and writing, as out alone would empty the file. The first 100 bytes
        // are SQLite's file header and stay, so the file still looks like a database; bytes 100 to
        // 3999 are overwritten.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(100);
        file << std::string(c.damage, 'Z');
      }
      // With no log file at the start, one left by the refused opening would show below.
      ASSERT_EQ(FileNames(folder.Path()), std::vector<std::string>{"journal.sqlite3"});
      const std::string bytes = ReadBytes(path);

      std::string error;
      EXPECT_FALSE(TChangeJournal::Open(path, access, error));
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      EXPECT_EQ(FileNames(folder.Path()), std::vector<std::string>{"journal.sqlite3"});
      EXPECT_EQ(ReadBytes(path), bytes);
    }
  }
}

// Another program holds the new file for a moment, as it does while it
// switches the file to WAL: SQLite refuses the switch at once instead of
// waiting, and the journal waits for it (20 programs creating one journal at
// once failed about once in 1,100 starts).
TEST(ChangeJournalFile, AProgramCreatingTheJournalWaitsForAnotherOneHoldingIt) {
  const TOpenFolder folder;
  const std::string path = (folder.Path() / "journal.sqlite3").string();
  const TFileWatch watch;
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, although nothing is written yet.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::string error;
  std::unique_ptr<TChangeJournal> journal;
  std::thread program([&] { journal = TChangeJournal::Open(path, TJournalAccess::Write, error); });
  // The lock is held until a lock has been refused at least once, so the two meet whatever the
  // timing; after 10 s the loop gives up and the check on RefusedLocks reports it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (watch.RefusedLocks() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  // journal and error belong to the thread until join; they are read only after it.
  program.join();
  EXPECT_GT(watch.RefusedLocks(), 0);
  ASSERT_TRUE(journal) << error;
  TJournalEntry entry = PendingEntry("127.27.9.3");
  EXPECT_TRUE(journal->Add(entry, error)) << error;
}

// The same without a pause: twenty threads with connections of their own,
// which SQLite locks against each other as it does programs, all creating one
// new journal.
TEST(ChangeJournalFile, ManyWritersCreatingOneJournalAtOnceAllGetIt) {
  constexpr int kWriters = 20;
  constexpr int kRounds = 40;
  const TOpenFolder folder;
  // Each round takes a new file name, as it is the creation that is contested; one round may miss
  // the narrow moment, forty give it more chances.
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string path = (folder.Path() / ("journal" + std::to_string(round))).string();
    // Holds the threads until all 20 have arrived, so that they open the file together.
    std::barrier start(kWriters);
    // Each thread writes only its own element, so no lock is needed; the size is fixed before the
    // threads start.
    std::vector<std::string> errors(kWriters);
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) {
      writers.emplace_back([&, i] {
        start.arrive_and_wait();
        TChangeJournal::Open(path, TJournalAccess::Write, errors[i]);
      });
    }
    for (std::thread& writer : writers) writer.join();
    for (const std::string& error : errors) EXPECT_EQ(error, "");
    std::string error;
    EXPECT_TRUE(TChangeJournal::Open(path, TJournalAccess::Read, error)) << error;
    // One failed round is enough; later ones could only add more of the same messages.
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace kvl::test
