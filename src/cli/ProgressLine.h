#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "fleet/FleetEngine.h"

namespace kvl::cli {

// The self-updating line of a long run on standard error: "done/total
// addresses, N found, 1.2 s" for a fleet run, "done/total WHAT, 1.2 s" for
// other steps. Shown only when standard error is a terminal, so that logs and
// pipes get nothing of it; redrawn at most ten times a second, and erased by
// Finish.
class TProgressLine {
 public:
  // `foundWord` names what a fleet run counts, e.g. "found" or "applied".
  explicit TProgressLine(std::string foundWord = {});
  ~TProgressLine();
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  void Update(const TFleetProgress& progress);
  // `what` names the steps, e.g. "parts of the map".
  void Update(std::size_t done, std::size_t total, std::string_view what);
  void Finish();

 private:
  // The line is `text` and the seconds since the start.
  void Draw(std::string_view text, bool last);

  const bool FEnabled;
  const std::string FFoundWord;
  const std::chrono::steady_clock::time_point FStart;
  std::chrono::steady_clock::time_point FLastDraw{};
  bool FDrawn = false;
};

}  // namespace kvl::cli
