/*
 * Opens a path without waiting, checks through the open descriptor what it names, and only then
 * reads it into a buffer bounded by the limit. Each early exit returns a result with its status
 * and reason, and the descriptor's owner closes it on the way out.
 */
#include "SmallFileReading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvl {

namespace {

// Closes the descriptor on every path.
class TFileDescriptor {
 public:
  explicit TFileDescriptor(int fd) : FFd(fd) {}
  ~TFileDescriptor() {
    if (FFd >= 0) ::close(FFd);
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int Get() const { return FFd; }

 private:
  int FFd;
};

TSmallFileResult Unusable(std::string reason) {
  return {TSmallFileStatus::Unusable, {}, std::move(reason)};
}

std::string SystemReason(const char* what, int error) {
  return std::string(what) + " (" + std::strerror(error) + ")";
}

}  // namespace

TSmallFileResult ReadSmallFile(const std::string& path, std::size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
  const TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.Get() < 0) {
    // Saved at once, because the lstat below may overwrite errno.
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      // A link whose target is gone was still put there on purpose.
      struct stat link {};
      if (error == ENOENT && ::lstat(path.c_str(), &link) == 0) {
        return Unusable("ссылка ведет на несуществующий файл");
      }
      // A default result means Missing: either nothing has this name, or a part of the path before
      // it is no directory.
      return {};
    }
    if (error == EACCES || error == EPERM) return Unusable("нет права на чтение");
    return Unusable(SystemReason("не открывается", error));
  }
  struct stat info {};
  // fstat asks about the descriptor, not the path, so the checks hold for the very file read
  // below, even if the path is replaced meanwhile.
  if (::fstat(file.Get(), &info) != 0) return Unusable(SystemReason("не открывается", errno));
  if (S_ISDIR(info.st_mode)) return Unusable("это каталог, а не файл");
  if (!S_ISREG(info.st_mode)) return Unusable("это не обычный файл");
  const std::string tooLarge = "больше " + std::to_string(maxBytes / 1024) + " КиБ";
  if (static_cast<std::size_t>(info.st_size) > maxBytes) return Unusable(tooLarge);

  // One byte more than allowed tells a file that grew meanwhile.
  TSmallFileResult result{TSmallFileStatus::Read,
                          std::string(maxBytes + 1, '\0'),
                          {},
                          static_cast<unsigned>(info.st_mode & 07777)};
  std::size_t filled = 0;
  // read may return fewer bytes than asked for, so it is repeated until the end of the file or a
  // full buffer. A call interrupted by a signal is simply tried again.
  while (filled < result.bytes.size()) {
    const ssize_t got =
        ::read(file.Get(), result.bytes.data() + filled, result.bytes.size() - filled);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return Unusable(SystemReason("ошибка чтения", errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  // With a limit of 10 the buffer holds 11 bytes: 10 filled is a whole file, 11 is one too large.
  if (filled > maxBytes) return Unusable(tooLarge);
  result.bytes.resize(filled);
  return result;
}

}  // namespace kvl
