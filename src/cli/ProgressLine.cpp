#include "ProgressLine.h"

#include <unistd.h>

namespace kvl::cli {

namespace {

constexpr std::chrono::milliseconds kRedrawInterval{100};

}  // namespace

TProgressLine::TProgressLine(std::string foundWord)
    : FEnabled(isatty(STDERR_FILENO) == 1),
      FFoundWord(std::move(foundWord)),
      FStart(std::chrono::steady_clock::now()) {}

TProgressLine::~TProgressLine() {
  Finish();
}

void TProgressLine::Update(const TFleetProgress& progress) {
  if (!FEnabled) return;
  const auto now = std::chrono::steady_clock::now();
  if (FDrawn && progress.done < progress.total && now - FLastDraw < kRedrawInterval) return;
  FLastDraw = now;
  Draw(progress);
}

void TProgressLine::Draw(const TFleetProgress& progress) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - FStart);
  // Written with one call straight to the descriptor, so that no buffered
  // output of the program can interleave with it.
  char line[160];
  const int length =
      std::snprintf(line, sizeof line, "\r%zu/%zu addresses, %zu %s, %lld.%lld s\x1b[K",
                    progress.done, progress.total, progress.found, FFoundWord.c_str(),
                    static_cast<long long>(elapsed.count() / 1000),
                    static_cast<long long>(elapsed.count() % 1000 / 100));
  if (length > 0) {
    [[maybe_unused]] const ssize_t written =
        ::write(STDERR_FILENO, line, std::min<std::size_t>(length, sizeof line - 1));
  }
  FDrawn = true;
}

void TProgressLine::Finish() {
  if (!FEnabled || !FDrawn) return;
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, "\r\x1b[K", 4);
  FDrawn = false;
}

}  // namespace kvl::cli
