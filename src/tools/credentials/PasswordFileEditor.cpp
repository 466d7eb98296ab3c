#include "PasswordFileEditor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "PasswordFile.h"
#include "address/Ipv4Address.h"
#include "common/TextEscape.h"

namespace kvl {

namespace {

// Closes the descriptor and, unless kept, removes the temporary file.
class TTemporaryFile {
 public:
  explicit TTemporaryFile(std::string pattern) : FPath(std::move(pattern)) {
    // mkstemp creates the file with mode 600 whatever the umask.
    FFd = ::mkstemp(FPath.data());
  }
  ~TTemporaryFile() {
    if (FFd >= 0) ::close(FFd);
    if (!FKept && FFd >= 0) ::unlink(FPath.c_str());
  }
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;

  int Fd() const { return FFd; }
  const std::string& Path() const { return FPath; }
  void Keep() { FKept = true; }

 private:
  std::string FPath;
  int FFd = -1;
  bool FKept = false;
};

std::string NotWritten(const std::string& path, const std::string& reason) {
  return "Файл паролей " + EscapeText(path) + " не записан: " + reason;
}

std::string Failure(const std::string& path, const char* what, int error) {
  return NotWritten(path, std::string(what) + " (" + std::strerror(error) + ")");
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates the folder and its missing parents, each with mode 700.
bool MakeFolders(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const std::string parent = FolderOf(folder);
  if (parent != folder && !MakeFolders(parent)) return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// The file a rewrite replaces: for a symbolic link the file it names, so that
// the link stays and that file gets the new text; "" and the error for a file
// with other names, which the rename would leave with the old text.
std::string RealFile(const std::string& path, std::string& error) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return path;  // created, or refused by the read
  std::string file = path;
  if (S_ISLNK(info.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
      error = Failure(path, "символьная ссылка не ведет к файлу", errno);
      return {};
    }
    file = resolved;
    std::free(resolved);
    if (::stat(file.c_str(), &info) != 0) return file;
  }
  if (S_ISREG(info.st_mode) && info.st_nlink > 1) {
    error = NotWritten(path,
                       "у файла есть другие имена (жесткие ссылки), а замена файла оставила бы им "
                       "прежний текст; оставьте одно имя или замените ссылки символьными");
    return {};
  }
  return file;
}

// The text with the line inserted at `at`, a line break first when the text
// ends without one there.
std::string Inserted(std::string_view text, std::size_t at, std::string_view line) {
  std::string result;
  result.reserve(text.size() + line.size() + 2);
  result.append(text.substr(0, at));
  if (at == text.size() && !text.empty() && !text.ends_with('\n')) result += '\n';
  result.append(line);
  result += '\n';
  result.append(text.substr(at));
  return result;
}

// The text with the entry "ADDRESS PASSWORD" before `first`, the first entry
// holding the address, else at the end.
std::string WithEntryFirst(std::string_view text, const std::optional<TPasswordLine>& first,
                           std::uint32_t address, std::string_view password) {
  return Inserted(text, first ? first->begin : text.size(),
                  AddressText(address) + " " + std::string(password));
}

bool IsEntryOf(const std::optional<TPasswordLine>& line, std::uint32_t address,
               std::string_view password) {
  return line && line->NamesOnly(address) && line->password == password;
}

}  // namespace

std::string ReplaceFileAtomically(const std::string& path, const std::string& text) {
  const std::string folder = FolderOf(path);
  if (!MakeFolders(folder)) return Failure(path, "каталог не создается", errno);
  TTemporaryFile temporary(path + ".XXXXXX");
  if (temporary.Fd() < 0) return Failure(path, "временный файл не создается", errno);
  if (!WriteAll(temporary.Fd(), text)) return Failure(path, "ошибка записи", errno);
  if (::fsync(temporary.Fd()) != 0) return Failure(path, "ошибка записи на диск", errno);
  if (::rename(temporary.Path().c_str(), path.c_str()) != 0) {
    return Failure(path, "файл не заменяется", errno);
  }
  temporary.Keep();
  // The rename itself reaches the disk only with the folder.
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return Failure(path, "каталог не открывается", errno);
  const int synced = ::fsync(folderFd);
  const int error = errno;
  ::close(folderFd);
  if (synced != 0) return Failure(path, "ошибка записи каталога на диск", error);
  return {};
}

TPasswordFileEditor::TPasswordFileEditor(std::string path, std::chrono::milliseconds lockWait)
    : FPath(std::move(path)), FLockWait(lockWait) {}

std::string TPasswordFileEditor::Rewrite(const std::function<TEdit(std::string_view text)>& edit) {
  std::string error;
  const std::string file = RealFile(FPath, error);
  if (!error.empty()) return error;
  // The lock file lies beside the file, whose folder may be missing yet.
  if (!MakeFolders(FolderOf(file))) return Failure(FPath, "каталог не создается", errno);
  const TPasswordFileLock lock(file, FLockWait);
  switch (lock.State()) {
    case TPasswordFileLock::TState::Held:
      break;
    case TPasswordFileLock::TState::Busy:
      return NotWritten(
          FPath,
          "его переписывает другая программа (" + EscapeText(PasswordLockPath(file)) +
              " занят дольше " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(FLockWait).count()) +
              " с)");
    case TPasswordFileLock::TState::Failed:
      return Failure(FPath, "файл блокировки не открывается", lock.Errno());
  }
  const TPasswordFileText current = ReadPasswordFileText(file, false);
  if (!current.error.empty()) return current.error;
  const TEdit edited = edit(current.text);
  if (!edited.error.empty()) return edited.error;
  if (!edited.text) return {};
  // Written anyway, the file would be refused by every later read.
  if (edited.text->size() > kMaxPasswordFileBytes) {
    return NotWritten(FPath, "с новой записью он стал бы больше " +
                                 std::to_string(kMaxPasswordFileBytes / 1024) +
                                 " КиБ, а такой файл не читается");
  }
  return ReplaceFileAtomically(file, *edited.text);
}

std::string TPasswordFileEditor::PutFirst(const std::string& address, const std::string& password) {
  const std::lock_guard lock(FMutex);
  const auto value = AddressValue(address);
  if (!value) return "not a host address: " + EscapeText(address);
  return Rewrite([&](std::string_view text) -> TEdit {
    std::optional<TPasswordLine> first;
    std::string error = ScanPasswordText(FPath, text, [&](const TPasswordLine& line) {
      if (!first && line.range.Holds(*value)) first = line;
    });
    if (!error.empty()) return {std::nullopt, std::move(error)};
    if (IsEntryOf(first, *value, password)) return {};
    return {WithEntryFirst(text, first, *value, password), {}};
  });
}

TKeepOnlyResult TPasswordFileEditor::KeepOnly(const std::string& address,
                                              const std::string& password) {
  const std::lock_guard lock(FMutex);
  const auto value = AddressValue(address);
  if (!value) return {TNewEntryState::NotHeld, "not a host address: " + EscapeText(address)};
  std::optional<TNewEntryState> found;
  std::string error = Rewrite([&](std::string_view text) -> TEdit {
    std::optional<TPasswordLine> first;
    // The other entries naming only this address, as [begin, end) of their lines.
    std::vector<std::pair<std::size_t, std::size_t>> others;
    std::string scanError = ScanPasswordText(FPath, text, [&](const TPasswordLine& line) {
      if (!line.range.Holds(*value)) return;
      if (!first) {
        first = line;
      } else if (line.NamesOnly(*value)) {
        others.emplace_back(line.begin, line.end);
      }
    });
    if (!scanError.empty()) return {std::nullopt, std::move(scanError)};
    if (!IsEntryOf(first, *value, password)) {
      found = TNewEntryState::PutBackFirst;
      return {WithEntryFirst(text, first, *value, password), {}};
    }
    found = TNewEntryState::First;
    if (others.empty()) return {};
    std::string left;
    left.reserve(text.size());
    std::size_t from = 0;
    for (const auto& [begin, end] : others) {
      left.append(text.substr(from, begin - from));
      from = end;
    }
    left.append(text.substr(from));
    return {std::move(left), {}};
  });
  // A rewrite that failed after the entry was found first leaves the file
  // as it was: with the entry first and the old entries.
  if (found == TNewEntryState::First) return {TNewEntryState::First, std::move(error)};
  if (found == TNewEntryState::PutBackFirst && error.empty()) {
    return {TNewEntryState::PutBackFirst, {}};
  }
  return {TNewEntryState::NotHeld, std::move(error)};
}

}  // namespace kvl
