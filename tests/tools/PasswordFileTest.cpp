#include "credentials/PasswordFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "credentials/DevicePasswords.h"
#include "credentials/PasswordFileEditor.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// A fresh folder for the password file, and KVL_PASSWORD_FILE and
// XDG_CONFIG_HOME restored afterwards.
class PasswordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"KVL_PASSWORD_FILE", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      FSaved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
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
    const fs::path path = FDir / "kvl-configurator" / "passwords";
    fs::create_directories(path.parent_path());
    fs::remove_all(path);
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
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

TEST_F(PasswordFileTest, ContentsGiveEachAddressItsCandidates) {
  struct TCase {
    const char* label;
    std::string text;
    mode_t mode;
    // Expected candidates per address, or the part of the refusal.
    std::vector<std::pair<const char*, std::vector<std::string>>> candidates;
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
      {"a malformed target",
       "# c\nhost.example secret\n",
       0600,
       {},
       "строка 2: host.example: not an address"},
      {"a reversed range", "10.0.0.9-10.0.0.1 secret\n", 0600, {}, "строка 1:"},
      {"a target file is no target here", "@list secret\n", 0600, {}, "строка 1: @list"},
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
      continue;
    }
    ASSERT_TRUE(file.Usable()) << file.error;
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
  EXPECT_TRUE(file.entries.empty());
  EXPECT_EQ(file.path, (FDir / "kvl-configurator" / "passwords").string());

  // A chosen one must exist.
  const std::string chosen = (FDir / "chosen").string();
  ::setenv("KVL_PASSWORD_FILE", chosen.c_str(), 1);
  file = ReadPasswordFile();
  EXPECT_FALSE(file.Usable());
  EXPECT_NE(file.error.find(chosen), std::string::npos);

  fs::create_directories(chosen);
  EXPECT_NE(ReadPasswordFile().error.find("каталог"), std::string::npos);
  fs::remove_all(chosen);
  ASSERT_EQ(::mkfifo(chosen.c_str(), 0600), 0);
  EXPECT_NE(ReadPasswordFile().error.find("не обычный файл"), std::string::npos);
  fs::remove_all(chosen);
  {
    std::ofstream big(chosen, std::ios::binary);
    const std::string line = "10.0.0.5 " + std::string(1000, 'x') + "\n";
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
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  ASSERT_EQ(editor.KeepOnly("10.0.0.5", "new pw"), "");
  EXPECT_EQ(Read(path), "# site\n10.0.0.5 new pw\n10.0.0.0/24 net\n10.0.0.6 other\n");
  // A password no entry gives removes nothing.
  ASSERT_EQ(editor.KeepOnly("10.0.0.6", "unknown"), "");
  EXPECT_EQ(Read(path), "# site\n10.0.0.5 new pw\n10.0.0.0/24 net\n10.0.0.6 other\n");
  // An address no entry holds goes to the end.
  ASSERT_EQ(editor.PutFirst("10.0.1.1", "z"), "");
  EXPECT_EQ(Read(path), "# site\n10.0.0.5 new pw\n10.0.0.0/24 net\n10.0.0.6 other\n10.0.1.1 z\n");
  // No temporary file is left behind.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(FDir / "kvl-configurator")) {
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(PasswordFileTest, EditorCreatesAMissingFileAndRefusesAnUnusableOne) {
  const std::string path = (FDir / "kvl-configurator" / "passwords").string();
  TPasswordFileEditor editor(path);
  ASSERT_EQ(editor.PutFirst("10.0.0.5", "pw"), "");
  EXPECT_EQ(Read(path), "10.0.0.5 pw\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((FDir / "kvl-configurator").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ::chmod(path.c_str(), 0644);
  const std::string error = editor.PutFirst("10.0.0.5", "secret");
  EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
  EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  EXPECT_EQ(Read(path), "10.0.0.5 pw\n");
}

TEST(PasswordEntryProblem, RefusesWhatAnEntryCannotHold) {
  EXPECT_EQ(PasswordEntryProblem("Новый пароль 1"), "");
  for (const char* bad : {"", " lead", "\tlead", "a\x01z", "a\x7fz", "\xff"}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(PasswordEntryProblem(bad), "");
  }
}

}  // namespace
}  // namespace kvl
