/*
 * Writes an apply to the journal in two steps: Begin adds a pending entry and hands its id back as
 * the ticket, and Finish completes the entry of that ticket. A link given to SetUndoes is copied
 * into the entry by Begin, so it must be set before the apply to that device begins. The mutex
 * covers the link map alone, not the journal calls.
 */
#include "JournalRecorder.h"

#include <utility>

#include "address/Ipv4Address.h"
#include "apply/ApplyVerify.h"

namespace kvl {

TJournalRecorder::TJournalRecorder(TChangeJournal& journal, std::string program, std::string batch)
    : FJournal(journal), FProgram(std::move(program)), FBatch(std::move(batch)) {}

void TJournalRecorder::SetUndoes(const std::string& device, std::int64_t id) {
  const std::lock_guard lock(FMutex);
  FUndoes[device] = id;
}

bool TJournalRecorder::Begin(const TApplyResult& result, std::int64_t& ticket,
                             std::string& reason) {
  TJournalEntry entry;
  entry.program = FProgram;
  entry.batch = FBatch;
  entry.device = result.device;
  entry.kind = result.kind;
  entry.status = kPendingStatus;
  entry.before = result.before;
  entry.wanted = result.wanted;
  entry.changes = result.changes;
  {
    const std::lock_guard lock(FMutex);
    if (const auto it = FUndoes.find(result.device); it != FUndoes.end()) entry.undoes = it->second;
  }
  std::string error;
  // Add sets the entry's id, which becomes the ticket; on failure the ticket keeps its old value.
  if (!FJournal.Add(entry, error)) {
    reason = "the change cannot be written to the journal: " + error;
    return false;
  }
  ticket = entry.id;
  return true;
}

std::string TJournalRecorder::Finish(std::int64_t ticket, const TApplyResult& result) {
  // Where the unit is afterwards: where it was read back, else where it
  // should now be (the wanted ip), else where it was.
  std::string after = result.verifyAddress;
  // A failed apply is taken to have left the unit where it was, so the wanted ip counts only for
  // the other statuses, and only when no read-back gave an address.
  if (after.empty() && result.wanted && result.Status() != TApplyStatus::Failed) {
    const std::optional<std::uint32_t> target = NewStaticAddress(
        result.device, {{std::string(kFieldIp), result.wanted->Value(kFieldIp)},
                        {std::string(kFieldNetwork), result.wanted->Value(kFieldNetwork)}});
    if (target) after = AddressText(*target);
  }
  if (after.empty()) after = result.device;
  std::string error;
  if (!FJournal.Complete(ticket, std::string(ApplyStatusName(result.Status())), result.reason,
                         after, result.settings, error)) {
    return "the journal could not record the outcome: " + error;
  }
  return {};
}

}  // namespace kvl
