/*
 * Tests reading the password file, matching its entries to addresses, and rewriting it with
 * TPasswordFileEditor. The fixture points the default path into a fresh folder, so Write,
 * ReadPasswordFile and the editor all meet at the same file. A password change takes two steps:
 * PutFirst adds the new entry ahead of the others for that address, and KeepOnly later removes the
 * old one once the new one is found first. The remaining tests cover what may go wrong between and
 * around these steps: other writers, a held lock, links, permissions and the size limit. Error
 * texts are checked to name the file and never the password.
 */
#include "credentials/PasswordFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/UniqueFd.h"
#include "credentials/DevicePasswords.h"
#include "credentials/PasswordFileEditor.h"
#include "credentials/PasswordFileLock.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// A fresh folder for the password file, and KVL_PASSWORD_FILE and
// XDG_CONFIG_HOME restored afterwards.
class PasswordFileTest : public ::testing::Test {
 protected:
  // The old settings are saved before they are changed, since TearDown restores them from FSaved.
  void SetUp() override {
    for (const char* name : {"KVL_PASSWORD_FILE", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      // The text is copied, because the pointer from getenv may become invalid when the
      // environment changes. An empty optional means that the variable was not set, which differs
      // from an empty value and is restored with unsetenv.
      FSaved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    // The process number keeps test programs that run at the same time out of each other's folder;
    // the removal below clears what an earlier process with the same number may have left.
    FDir = fs::temp_directory_path() / ("kvl-password-file-test-" + std::to_string(::getpid()));
    fs::remove_all(FDir);
    fs::create_directories(FDir);
    ::unsetenv("KVL_PASSWORD_FILE");
    ::setenv("XDG_CONFIG_HOME", FDir.c_str(), 1);
  }
  void TearDown() override {
    fs::remove_all(FDir);
    for (const auto& [name, value] : FSaved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  std::string Write(const std::string& text, mode_t mode = 0600) const {
    // The default place below XDG_CONFIG_HOME, so ReadPasswordFile finds the file without being
    // given a path.
    const fs::path path = FDir / "kvl-configurator" / "passwords";
    fs::create_directories(path.parent_path());
    // Starts from a new file each time, so neither the mode nor a link from an earlier case
    // carries over.
    fs::remove_all(path);
    // The unnamed stream closes at the end of this statement, so the text is written out before
    // the mode changes. chmod sets the mode exactly, while the mode of a newly created file
    // depends on the umask.
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
    return path.string();
  }
  std::string Read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path FDir;

 private:
  // Name and former value of each variable, in the order saved.
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

TEST_F(PasswordFileTest, ContentsGiveEachAddressItsCandidates) {
  struct TCase {
    const char* label;
    std::string text;
    mode_t mode;
    // Expected candidates per address, or the part of the refusal.
    std::vector<std::pair<const char*, std::vector<std::string>>> candidates;
    // Null means that the file must be usable and the candidates are checked. Otherwise it is a
    // part of the expected error, and the candidates are not looked at.
    const char* refusal;
  };
  const std::vector<TCase> cases = {
      {"one address; others get the setting",
       "10.0.0.5 alpha\n",
       0600,
       {{"10.0.0.5", {"alpha"}}, {"10.0.0.6", {"setting"}}},
       nullptr},
      {"every entry holding the address, in file order",
       "10.0.0.0/24 net\n10.0.0.5 own\n10.0.0.1-10.0.0.9 range\n",
       0600,
       {{"10.0.0.5", {"net", "own", "range"}},
        {"10.0.0.20", {"net"}},
        {"10.0.0.255", {"setting"}},
        {"10.0.1.5", {"setting"}}},
       nullptr},
      {"comments, blank lines, CR, BOM, blanks inside and at the end of the password",
       "\xEF\xBB\xBF# site A\n\n   \n  10.0.0.7 \t two words \r\n#10.0.0.8 no\n10.0.0.8-9 x\n",
       0600,
       {{"10.0.0.7", {"two words "}}, {"10.0.0.8", {"x"}}, {"10.0.0.9", {"x"}}},
       nullptr},
      {"a short range and a /32",
       "10.0.0.5-6 a\n10.0.0.6/32 b\n",
       0600,
       {{"10.0.0.6", {"a", "b"}}},
       nullptr},
      {"readable by the group", "10.0.0.5 alpha\n", 0640, {}, "chmod 600"},
      {"writable by others", "10.0.0.5 alpha\n", 0602, {}, "chmod 600"},
      {"a target and no password",
       "10.0.0.5 alpha\n10.0.0.6   \n",
       0600,
       {},
       "строка 2: 10.0.0.6: после адреса нет пароля"},
      {"a malformed target, not quoted",
       "# c\nhost.example secret\n",
       0600,
       {},
       "строка 2: не адрес и не A.B.C.D/N"},
      {"a reversed range", "10.0.0.9-10.0.0.1 secret\n", 0600, {}, "строка 1: конец диапазона"},
      {"a target file is no target here", "@list secret\n", 0600, {}, "строка 1: не адрес"},
      // Such lines are often the password alone: never quoted.
      {"a password alone",
       "10.0.0.5 alpha\nS3cr3t-Only-Password\n",
       0600,
       {},
       "строка 2: не адрес"},
      {"an address and a password joined", "10.0.0.5:S3cr3t\n", 0600, {}, "строка 1: не адрес"},
      {"not UTF-8", "10.0.0.5 \xff\xfe\n", 0600, {}, "UTF-8"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = Write(c.text, c.mode);
    const TPasswordFile file = ReadPasswordFile();
    if (c.refusal != nullptr) {
      EXPECT_FALSE(file.Usable());
      EXPECT_NE(file.error.find(path), std::string::npos) << file.error;
      EXPECT_NE(file.error.find(c.refusal), std::string::npos) << file.error;
      // The message never quotes a password.
      EXPECT_EQ(file.error.find("secret"), std::string::npos) << file.error;
      EXPECT_EQ(file.error.find("alpha"), std::string::npos) << file.error;
      EXPECT_EQ(file.error.find("S3cr3t"), std::string::npos) << file.error;
      // A refused file has no candidates to compare.
      continue;
    }
    ASSERT_TRUE(file.Usable()) << file.error;
    // Built from the entries just read, with the text that addresses without an entry receive.
    const TDevicePasswords passwords("setting", file.entries);
    for (const auto& [address, expected] : c.candidates) {
      SCOPED_TRACE(address);
      EXPECT_EQ(passwords.For(address), expected);
    }
  }
}

TEST_F(PasswordFileTest, MissingFilesAndTheFilesThatAreNone) {
  // The default file may be missing: no entries.
  TPasswordFile file = ReadPasswordFile();
  EXPECT_TRUE(file.Usable()) << file.error;
  // No entries and no error, so each address falls back to the setting.
  EXPECT_TRUE(file.entries.empty());
  EXPECT_EQ(file.path, (FDir / "kvl-configurator" / "passwords").string());

  // A chosen one must exist.
  const std::string chosen = (FDir / "chosen").string();
  ::setenv("KVL_PASSWORD_FILE", chosen.c_str(), 1);
  file = ReadPasswordFile();
  // A path chosen through the variable is treated more strictly than the default one: a missing
  // file is an error here.
  EXPECT_FALSE(file.Usable());
  EXPECT_NE(file.error.find(chosen), std::string::npos);

  fs::create_directories(chosen);
  EXPECT_NE(ReadPasswordFile().error.find("каталог"), std::string::npos);
  fs::remove_all(chosen);
  // A plain open of a FIFO for reading waits until a writer comes, so a reader that did not notice
  // the file type first could hang here.
  ASSERT_EQ(::mkfifo(chosen.c_str(), 0600), 0);
  EXPECT_NE(ReadPasswordFile().error.find("не обычный файл"), std::string::npos);
  fs::remove_all(chosen);
  {
    std::ofstream big(chosen, std::ios::binary);
    const std::string line = "10.0.0.5 " + std::string(1000, 'x') + "\n";
    // The size is tested before each line of 1010 bytes is written, so the loop ends only after
    // the total has passed the limit.
    for (std::size_t size = 0; size <= kMaxPasswordFileBytes; size += line.size()) big << line;
  }
  ::chmod(chosen.c_str(), 0600);
  EXPECT_NE(ReadPasswordFile().error.find("КиБ"), std::string::npos);
}

TEST_F(PasswordFileTest, EditorPutsTheNewEntryFirstAndRemovesTheOldOnlyOnRequest) {
  const std::string path = Write("# site\n10.0.0.0/24 net\n10.0.0.5 old\n10.0.0.6 other\n");
  TPasswordFileEditor editor(path);
  ASSERT_EQ(editor.PutFirst("10.0.0.5", "new pw"), "");
  EXPECT_EQ(Read(path), "# site\n10.0.0.5 new pw\n10.0.0.0/24 net\n10.0.0.5 old\n10.0.0.6 other\n");
  // Twice (a second run after a crash) writes nothing more.
  ASSERT_EQ(editor.PutFirst("10.0.0.5", "new pw"), "");
  EXPECT_EQ(Read(path), "# site\n10.0.0.5 new pw\n10.0.0.0/24 net\n10.0.0.5 old\n10.0.0.6 other\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  TKeepOnlyResult kept = editor.KeepOnly("10.0.0.5", "new pw");
  EXPECT_EQ(kept.entry, TNewEntryState::First);
  ASSERT_EQ(kept.error, "");
  // KeepOnly removes the old line for exactly this address. The /24 stays although it holds the
  // address, because other addresses depend on it.
  EXPECT_EQ(Read(path), "# site\n10.0.0.5 new pw\n10.0.0.0/24 net\n10.0.0.6 other\n");
  // An address no entry holds goes to the end, also after a last line
  // without its line break.
  std::ofstream(path, std::ios::app) << "10.0.0.7 last";
  ASSERT_EQ(editor.PutFirst("10.0.1.1", "z"), "");
  EXPECT_EQ(
      Read(path),
      "# site\n10.0.0.5 new pw\n10.0.0.0/24 net\n10.0.0.6 other\n10.0.0.7 last\n10.0.1.1 z\n");
  // No temporary file is left behind; the lock file stays.
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(FDir / "kvl-configurator")) {
    files.push_back(entry.path().filename().string());
  }
  // A directory lists its files in no fixed order, so the names are sorted before the comparison.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"passwords", "passwords.lock"}));
}

TEST_F(PasswordFileTest, EditorCreatesAMissingFileAndRefusesAnUnusableOne) {
  const std::string path = (FDir / "kvl-configurator" / "passwords").string();
  TPasswordFileEditor editor(path);
  // Neither the folder nor the file exists yet. The editor creates both, and the checks below want
  // them open to their owner alone, 0700 and 0600.
  ASSERT_EQ(editor.PutFirst("10.0.0.5", "pw"), "");
  EXPECT_EQ(Read(path), "10.0.0.5 pw\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((FDir / "kvl-configurator").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ::chmod(path.c_str(), 0644);
  // The editor applies the reader's permission rule before it writes, so a file that others can
  // read is refused and keeps its text.
  const std::string error = editor.PutFirst("10.0.0.5", "secret");
  EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
  EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  EXPECT_EQ(Read(path), "10.0.0.5 pw\n");
}

// Another program rewrote the file from a copy read before the new entry
// went in, as one that takes no lock does: the new entry is put back first,
// and the old one, the only other password the unit may have, stays.
TEST_F(PasswordFileTest, KeepOnlyPutsBackANewEntryAnotherWriterLost) {
  const std::string path = Write("10.0.0.0/24 net\n10.0.0.5 old\n");
  TPasswordFileEditor editor(path);
  ASSERT_EQ(editor.PutFirst("10.0.0.5", "new"), "");
  // Plays the other program: the file is replaced by the old text plus one line of its own, and
  // the new entry is gone.
  std::ofstream(path, std::ios::trunc) << "10.0.0.0/24 net\n10.0.0.5 old\n10.0.0.6 theirs\n";
  const TKeepOnlyResult kept = editor.KeepOnly("10.0.0.5", "new");
  EXPECT_EQ(kept.entry, TNewEntryState::PutBackFirst);
  EXPECT_EQ(kept.error, "");
  EXPECT_EQ(Read(path), "10.0.0.5 new\n10.0.0.0/24 net\n10.0.0.5 old\n10.0.0.6 theirs\n");
  // Once it is first, the old entry goes.
  EXPECT_EQ(editor.KeepOnly("10.0.0.5", "new").entry, TNewEntryState::First);
  EXPECT_EQ(Read(path), "10.0.0.5 new\n10.0.0.0/24 net\n10.0.0.6 theirs\n");
}

// Two editors of one file at once, as two programs are: each rewrite reads
// the file after the other's rename, so no entry is lost.
TEST_F(PasswordFileTest, EditorsOfOneFileLoseNoEntryOfEachOther) {
  const std::string path = Write("# shared\n");
  constexpr int kEach = 150;
  // One element per thread, so the threads never write to the same string and need no mutex for
  // the errors.
  std::vector<std::string> errors(2);
  {
    // The destructor of jthread joins, so at the end of this inner block both writers are done and
    // the errors and the file can be read.
    std::vector<std::jthread> writers;
    for (int w = 0; w < 2; ++w) {
      // The number w is captured by value, since the loop changes it while the thread runs; the
      // other variables outlive the threads.
      writers.emplace_back([&, w] {
        TPasswordFileEditor editor(path);
        for (int i = 0; i < kEach && errors[w].empty(); ++i) {
          errors[w] = editor.PutFirst("10." + std::to_string(w) + "." + std::to_string(i / 200) +
                                          "." + std::to_string(i % 200 + 1),
                                      "pw");
        }
      });
    }
  }
  EXPECT_EQ(errors, std::vector<std::string>(2));
  const TPasswordFile file = ReadPasswordFileAt(path, true);
  ASSERT_TRUE(file.Usable()) << file.error;
  EXPECT_EQ(file.entries.size(), 2u * kEach);
  // The lock file stays beside it, private.
  struct stat info {};
  ASSERT_EQ(::stat(PasswordLockPath(path).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PasswordFileTest, EditorWaitsForTheLockOnlySoLong) {
  const std::string path = Write("10.0.0.5 old\n");
  // Holds the lock as another program would. flock ties a lock to the open file and not to the
  // process, so the editor's own open of the lock file conflicts with this one even within a
  // single process.
  const TUniqueFd held(::open(PasswordLockPath(path).c_str(), O_RDONLY | O_CREAT, 0600));
  ASSERT_TRUE(held.Valid());
  ASSERT_EQ(::flock(held.Get(), LOCK_EX), 0);
  // A short waiting time, so the test does not sit through the default one.
  TPasswordFileEditor editor(path, std::chrono::milliseconds(50));
  const std::string error = editor.PutFirst("10.0.0.5", "secret");
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_NE(error.find("другая программа"), std::string::npos) << error;
  EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  EXPECT_EQ(Read(path), "10.0.0.5 old\n");
  ASSERT_EQ(::flock(held.Get(), LOCK_UN), 0);
  // The same editor works again after the failed try, so giving up must leave nothing behind that
  // blocks it.
  EXPECT_EQ(editor.PutFirst("10.0.0.5", "secret"), "");
  EXPECT_EQ(Read(path), "10.0.0.5 secret\n10.0.0.5 old\n");
}

// The file a link names is rewritten in its own folder, and the link stays;
// a file with a second name is refused, since a rename would leave that name
// the old text.
TEST_F(PasswordFileTest, EditorWritesThroughASymbolicLinkAndRefusesAHardLink) {
  const std::string real = Write("10.0.0.5 old\n");
  const fs::path elsewhere = FDir / "elsewhere";
  fs::create_directories(elsewhere);
  const std::string link = (elsewhere / "passwords").string();
  fs::create_symlink(real, link);
  TPasswordFileEditor editor(link);
  ASSERT_EQ(editor.PutFirst("10.0.0.5", "new"), "");
  EXPECT_EQ(editor.KeepOnly("10.0.0.5", "new").entry, TNewEntryState::First);
  EXPECT_TRUE(fs::is_symlink(link));
  // Read through the real path, which shows that the target itself was rewritten and not a copy
  // beside the link.
  EXPECT_EQ(Read(real), "10.0.0.5 new\n");
  // Only the link is in this folder, so neither a temporary file nor the lock file was placed next
  // to it.
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);

  const std::string second = (FDir / "second-name").string();
  fs::create_hard_link(real, second);
  // Both names lead to the same file, and each must be refused, whichever one the editor is given.
  for (const std::string& name : {real, second}) {
    SCOPED_TRACE(name);
    const std::string error = TPasswordFileEditor(name).PutFirst("10.0.0.6", "secret");
    EXPECT_NE(error.find(name), std::string::npos) << error;
    EXPECT_NE(error.find("жесткие ссылки"), std::string::npos) << error;
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  }
  EXPECT_EQ(Read(second), "10.0.0.5 new\n");
  // Still one file with two names; a rename over one of them would have brought the count down to
  // 1.
  EXPECT_EQ(fs::hard_link_count(real), 2u);
}

// A rewrite that the reader would refuse is not written: every later
// command would refuse the file. Up to the limit itself it is written.
TEST_F(PasswordFileTest, EditorRefusesATextPastTheReadersLimit) {
  const std::string entry = "10.0.0.1 new\n";
  std::string text = "10.1.0.0/16 " + std::string(100, 'x') + "\n";
  // Fills up with comment lines of exactly 200 bytes: two at the start, 197 dashes and the line
  // break. Comments add size but no entries, and the loop stops when fewer than 200 bytes are
  // left.
  while (text.size() + 200 <= kMaxPasswordFileBytes - entry.size())
    text += "# " + std::string(197, '-') + "\n";
  // Uses up the rest so that exactly the length of entry stays free: with 50 bytes left it adds 49
  // signs and a line break. At least one byte must be left here, as the unsigned count would wrap
  // round at zero.
  text += std::string(kMaxPasswordFileBytes - entry.size() - text.size() - 1, '#') + "\n";
  const std::string path = Write(text);
  ASSERT_EQ(text.size() + entry.size(), kMaxPasswordFileBytes);
  TPasswordFileEditor editor(path);
  // This entry takes 20 bytes and only 13 are free, so the result would be 7 bytes over the limit.
  const std::string error = editor.PutFirst("10.0.0.2", "new-secret");
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_NE(error.find("1024 КиБ"), std::string::npos) << error;
  EXPECT_EQ(error.find("new-secret"), std::string::npos) << error;
  EXPECT_EQ(Read(path), text);

  // Its 13 bytes fill the file to the limit exactly, which is still allowed.
  ASSERT_EQ(editor.PutFirst("10.0.0.1", "new"), "");
  const TPasswordFile file = ReadPasswordFileAt(path, true);
  ASSERT_TRUE(file.Usable()) << file.error;
  // The /16 and the new entry; the filling lines are comments and do not count.
  EXPECT_EQ(file.entries.size(), 2u);
}

TEST(PasswordEntryProblem, RefusesWhatAnEntryCannotHold) {
  EXPECT_EQ(PasswordEntryProblem("Новый пароль 1"), "");
  // The empty password and the leading blanks cannot be stored, because the reader takes blanks
  // after the address as separators. The others are control characters and a byte that is not
  // UTF-8, which the reader refuses for the whole file.
  for (const char* bad : {"", " lead", "\tlead", "a\x01z", "a\x7fz", "\xff"}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(PasswordEntryProblem(bad), "");
  }
}

}  // namespace
}  // namespace kvl
