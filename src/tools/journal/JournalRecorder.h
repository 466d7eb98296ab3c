#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "ChangeJournal.h"
#include "apply/ApplyRecorder.h"

namespace kvl {

// Records the applies of one program run in the journal: a pending entry
// before each post, completed with the outcome after the read-back.
class TJournalRecorder : public TApplyRecorder {
 public:
  // `batch` is empty for a single change.
  TJournalRecorder(TChangeJournal& journal, std::string program, std::string batch);

  // The change that the apply to `device` puts back (undo).
  void SetUndoes(const std::string& device, std::int64_t id);

  bool Begin(const TApplyResult& result, std::int64_t& ticket, std::string& reason) override;
  std::string Finish(std::int64_t ticket, const TApplyResult& result) override;

 private:
  TChangeJournal& FJournal;
  const std::string FProgram;
  const std::string FBatch;
  std::mutex FMutex;  // guards FUndoes
  std::map<std::string, std::int64_t> FUndoes;
};

}  // namespace kvl
