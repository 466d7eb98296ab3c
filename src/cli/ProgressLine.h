#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "fleet/FleetEngine.h"

namespace kvl::cli {

// The self-updating line of a fleet run on standard error: "done/total
// addresses, N found, 1.2 s". Shown only when standard error is a terminal,
// so that logs and pipes get nothing of it; redrawn at most ten times a
// second, and erased by Finish.
class TProgressLine {
 public:
  // `foundWord` names what counts, e.g. "found" or "applied".
  explicit TProgressLine(std::string foundWord);
  ~TProgressLine();
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  void Update(const TFleetProgress& progress);
  void Finish();

 private:
  void Draw(const TFleetProgress& progress);

  const bool FEnabled;
  const std::string FFoundWord;
  const std::chrono::steady_clock::time_point FStart;
  std::chrono::steady_clock::time_point FLastDraw{};
  bool FDrawn = false;
};

}  // namespace kvl::cli
