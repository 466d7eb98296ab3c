#include "PasswordFileEditor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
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

std::string Failure(const std::string& path, const char* what, int error) {
  return "Файл паролей " + EscapeText(path) + " не записан: " + what + " (" + std::strerror(error) +
         ")";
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

std::vector<std::string> LinesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

std::string TextOf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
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

TPasswordFileEditor::TPasswordFileEditor(std::string path) : FPath(std::move(path)) {}

std::string TPasswordFileEditor::PutFirst(const std::string& address, const std::string& password) {
  const std::lock_guard lock(FMutex);
  const auto value = AddressValue(address);
  if (!value) return "not a host address: " + EscapeText(address);
  std::string text;
  const TPasswordFile file = ReadPasswordFileAt(FPath, false, &text);
  if (!file.Usable()) return file.error;
  std::vector<std::string> lines = LinesOf(text);
  std::size_t at = lines.size();
  for (const TPasswordEntry& entry : file.entries) {
    if (!entry.range.Holds(*value)) continue;
    if (entry.NamesOnly(*value) && entry.password == password) return {};
    at = static_cast<std::size_t>(entry.line - 1);
    break;
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
               AddressText(*value) + " " + password);
  return ReplaceFileAtomically(FPath, TextOf(lines));
}

std::string TPasswordFileEditor::KeepOnly(const std::string& address, const std::string& password) {
  const std::lock_guard lock(FMutex);
  const auto value = AddressValue(address);
  if (!value) return "not a host address: " + EscapeText(address);
  std::string text;
  const TPasswordFile file = ReadPasswordFileAt(FPath, false, &text);
  if (!file.Usable()) return file.error;
  std::vector<std::string> lines = LinesOf(text);
  std::vector<bool> dropped(lines.size(), false);
  bool kept = false;
  bool changed = false;
  for (const TPasswordEntry& entry : file.entries) {
    if (!entry.NamesOnly(*value)) continue;
    if (!kept && entry.password == password) {
      kept = true;
      continue;
    }
    dropped[static_cast<std::size_t>(entry.line - 1)] = true;
    changed = true;
  }
  if (!kept || !changed) return {};
  std::vector<std::string> left;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!dropped[i]) left.push_back(std::move(lines[i]));
  }
  return ReplaceFileAtomically(FPath, TextOf(left));
}

}  // namespace kvl
