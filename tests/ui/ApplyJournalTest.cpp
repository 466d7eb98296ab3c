// Apply records each post in the journal of changes, and a journal that cannot
// be used does not keep it from posting.

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "TestPassword.h"
#include "WindowFixture.h"
#include "journal/ChangeJournal.h"

namespace kvl::test {
namespace {

class TApplyJournalTest : public TWindowTest {
 protected:
  // The window takes its journal from KVL_JOURNAL when it is created: one
  // journal per test, and the run's own restored afterwards.
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    if (const char* previous = std::getenv("KVL_JOURNAL")) FPreviousJournal = previous;
    UseJournal(JournalPath());
    TWindowTest::SetUp();
  }
  void TearDown() override {
    TWindowTest::TearDown();
    if (FPreviousJournal) {
      setenv("KVL_JOURNAL", FPreviousJournal->c_str(), 1);
    } else {
      unsetenv("KVL_JOURNAL");
    }
  }

  static void UseJournal(const std::string& path) { setenv("KVL_JOURNAL", path.c_str(), 1); }
  std::string JournalPath() const { return FDir.filePath("journal.sqlite3").toStdString(); }
  std::string PathInDir(const char* name) const { return FDir.filePath(name).toStdString(); }

  // The journal's entries, newest first.
  std::vector<TJournalEntry> Entries() const {
    std::string error;
    const std::unique_ptr<TChangeJournal> journal =
        TChangeJournal::Open(JournalPath(), TJournalAccess::Read, error);
    EXPECT_TRUE(journal) << error;
    std::vector<TJournalEntry> entries;
    if (journal) {
      EXPECT_TRUE(journal->Find({}, entries, error)) << error;
    }
    return entries;
  }

  void TypeVolume(const char* text) {
    Volume().selectAll();
    QTest::keyClicks(&Volume(), text);
  }

  static std::vector<std::string> ChangeLines(const TJournalEntry& entry) {
    std::vector<std::string> lines;
    for (const TFieldChange& change : entry.changes) lines.push_back(ChangeLine(change));
    return lines;
  }

 private:
  QTemporaryDir FDir;
  std::optional<std::string> FPreviousJournal;
};

std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct TJournaledApply {
  const char* what;
  std::function<void()> edit;  // the user's changes before Apply
  int postStatus;
  QStringList boxes;  // the messages Apply shows
  std::string status;
  std::string reason;
  std::vector<std::string> changes;
  std::string deviceAfter;
};

TEST_F(TApplyJournalTest, EveryApplyIsJournaledWithWhatTheWindowKnowsOfIt) {
  const std::string address = "127.27.0.1";
  StartDevice(address);
  const std::string notVerified = "applied, not verified (verification is off)";
  const std::vector<TJournaledApply> cases = {
      {"a changed volume, taken by the unit",
       [this] { TypeVolume("40"); },
       200,
       {},
       "unverified",
       notVerified,
       {"volume: 75 -> 40"},
       address},
      // The window always posts, also when nothing changed.
      {"nothing changed", [] {}, 200, {}, "unverified", notVerified, {}, address},
      {"a post the unit refuses",
       [this] { TypeVolume("41"); },
       401,
       {QStringLiteral("Ошибка авторизации")},
       "failed",
       "Ошибка авторизации",
       {"volume: 75 -> 41"},
       address},
      // The unit is then found at its new address.
      {"a new static address",
       [this] { Retype("NewIPAddressEdit", "127.27.0.77"); },
       200,
       {},
       "unverified",
       notVerified,
       {"ip: 127.27.0.1 -> 127.27.0.77"},
       "127.27.0.77"},
  };
  std::size_t journaled = 0;
  for (const TJournaledApply& c : cases) {
    SCOPED_TRACE(c.what);
    // The unit holds the address it is reached at.
    ASSERT_EQ(Connect(TSettingsPage::Ok().SetDotted("B0", address), kvlOK), QStringList());
    c.edit();
    ScriptPostReply(c.postStatus);
    const std::size_t posts = Requests("POST").size();
    EXPECT_EQ(Click("ApplyButton"), c.boxes);
    EXPECT_EQ(Requests("POST").size(), posts + 1);
    EXPECT_FALSE(Form().IsConnected());

    const std::vector<TJournalEntry> entries = Entries();
    ASSERT_EQ(entries.size(), ++journaled);
    const TJournalEntry& entry = entries.front();
    EXPECT_EQ(entry.program, "kvl-configurator");
    EXPECT_EQ(entry.batch, "");
    EXPECT_EQ(entry.device, address);
    EXPECT_EQ(entry.deviceAfter, c.deviceAfter);
    EXPECT_EQ(entry.kind, "ok");
    EXPECT_EQ(entry.status, c.status);
    EXPECT_EQ(entry.reason, c.reason);
    EXPECT_EQ(ChangeLines(entry), c.changes);
    ASSERT_TRUE(entry.before);
    ASSERT_TRUE(entry.wanted);
    EXPECT_EQ(entry.before->Value("volume"), "75");
    EXPECT_EQ(DiffRecords(*entry.before, *entry.wanted), entry.changes);
    // Not read back: the window does not know what the unit holds now.
    EXPECT_FALSE(entry.after);
  }
  // The password was posted every time, and is nowhere in the journal.
  for (const std::string& file : {JournalPath(), JournalPath() + "-wal"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(FileBytes(file).find(kTestPassword), std::string::npos);
  }
}

TEST_F(TApplyJournalTest, TheEntryIsPendingWhileThePostIsUnderWay) {
  StartDevice("127.27.0.2");
  ASSERT_EQ(Connect(TSettingsPage::Ok(), kvlOK), QStringList());
  TypeVolume("40");
  // The reply comes a byte at a time, so the post lasts a while.
  Device().Push(TScriptedReply::Trickle(HttpReply(200)));
  // Looks at the journal once the unit has the post, from beside the window,
  // which waits for the reply.
  std::optional<std::vector<TJournalEntry>> duringPost;
  std::atomic<bool> stop = false;
  std::thread watcher([&] {
    while (!stop && Requests("POST").empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!stop) duringPost = Entries();
  });
  const QStringList boxes = Click("ApplyButton");
  stop = true;
  watcher.join();
  EXPECT_EQ(boxes, QStringList());
  ASSERT_TRUE(duringPost);
  ASSERT_EQ(duringPost->size(), 1u);
  EXPECT_EQ(duringPost->front().status, "pending");
  EXPECT_EQ(ChangeLines(duringPost->front()), std::vector<std::string>{"volume: 75 -> 40"});
  const std::vector<TJournalEntry> after = Entries();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after.front().id, duringPost->front().id);
  EXPECT_EQ(after.front().status, "unverified");
}

struct TUnusableJournal {
  const char* what;
  const char* path;     // in the test's folder
  const char* blocker;  // a plain file put there first, with this text
};

TEST_F(TApplyJournalTest, AJournalThatCannotBeUsedIsToldOnceAndEveryApplyStillPosts) {
  StartDevice("127.27.0.3");
  const std::vector<TUnusableJournal> cases = {
      {"a text file in its place", "text.sqlite3", "text.sqlite3"},
      {"its folder is a file", "plain/journal.sqlite3", "plain"},
  };
  for (const TUnusableJournal& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string blocker = PathInDir(c.blocker);
    const std::string text = "not a journal\n";
    std::ofstream(blocker, std::ios::binary) << text;
    UseJournal(PathInDir(c.path));
    ReopenWindow();
    for (int apply = 0; apply < 2; ++apply) {
      SCOPED_TRACE(apply);
      ASSERT_EQ(Connect(TSettingsPage::Ok(), kvlOK), QStringList());
      ScriptPostReply();
      const std::size_t posts = Requests("POST").size();
      const QStringList boxes = Click("ApplyButton");
      EXPECT_EQ(Requests("POST").size(), posts + 1);
      if (apply == 0) {
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Журнал изменений недоступен: ")))
            << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].endsWith(
            QStringLiteral("\nНастройки записываются в блок без записи в журнал.")))
            << boxes[0].toStdString();
      } else {
        EXPECT_EQ(boxes, QStringList());
      }
    }
    EXPECT_EQ(FileBytes(blocker), text);
  }
}

}  // namespace
}  // namespace kvl::test
