#pragma once

#include <cstdint>
#include <string>

namespace kvl {

struct TApplyResult;

// Keeps the record of the changes an apply makes (the journal). Called from
// worker threads at once: an implementation serialises its own writes.
class TApplyRecorder {
 public:
  virtual ~TApplyRecorder() = default;
  // Before the post; the result holds the device, kind, record before,
  // wanted record and changes. False, with the reason, when the change cannot
  // be recorded: nothing is then posted.
  virtual bool Begin(const TApplyResult& result, std::int64_t& ticket, std::string& reason) = 0;
  // Once the apply of a begun change has ended, whatever the end. Returns ""
  // or why the record could not be completed.
  virtual std::string Finish(std::int64_t ticket, const TApplyResult& result) = 0;
};

}  // namespace kvl
