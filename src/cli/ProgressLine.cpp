/*
 * Draws a one-line progress display on standard error and erases it again. Both Update overloads
 * format their counts and pass them to Draw, which limits the rate and adds the elapsed time.
 * FEnabled is fixed at construction, and FDrawn tells Finish whether a line is on the screen; the
 * destructor calls Finish too, so an early return leaves none behind.
 */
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
  Draw(std::to_string(progress.done) + "/" + std::to_string(progress.total) + " addresses, " +
           std::to_string(progress.found) + " " + FFoundWord,
       progress.done == progress.total);
}

void TProgressLine::Update(std::size_t done, std::size_t total, std::string_view what) {
  if (!FEnabled) return;
  Draw(std::to_string(done) + "/" + std::to_string(total) + " " + std::string(what), done == total);
}

void TProgressLine::Draw(std::string_view text, bool last) {
  const auto now = std::chrono::steady_clock::now();
  // The first and the last line ignore the interval, so a short run shows something and the final
  // count is not dropped.
  if (FDrawn && !last && now - FLastDraw < kRedrawInterval) return;
  FLastDraw = now;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - FStart);
  // Written with one call straight to the descriptor, so that no buffered
  // output of the program can interleave with it.
  char line[160];
  // The cut is to tenths: 1275 ms gives 1275 / 1000 = 1 and 275 / 100 = 2, shown as 1.2 s. The
  // trailing escape clears what a longer previous line left.
  const int length = std::snprintf(line, sizeof line, "\r%.*s, %lld.%lld s\x1b[K",
                                   static_cast<int>(std::min<std::size_t>(text.size(), 120)),
                                   text.data(), static_cast<long long>(elapsed.count() / 1000),
                                   static_cast<long long>(elapsed.count() % 1000 / 100));
  if (length > 0) {
    // snprintf returns the length it wanted, which can exceed the buffer, so the count is capped
    // at the bytes stored before the terminating zero.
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
