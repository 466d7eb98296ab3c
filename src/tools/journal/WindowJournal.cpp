/*
 * Journals the posts of a window, one at a time: Begin adds the pending entry and keeps the post
 * in FPost, and Finish completes it from the exchange's outcome. The journal is opened at the
 * first Begin and kept open after that. Both return a text to show, or an empty string.
 */
#include "WindowJournal.h"

#include <utility>

#include "settings/ApplyText.h"
#include "settings/RecordDiff.h"

namespace kvl {

TWindowJournal::TWindowJournal(std::string path) : FPath(std::move(path)) {}

std::string TWindowJournal::Begin(const std::string& address, TKvlType kind,
                                  const std::optional<TSettingsRecord>& before,
                                  const TSettingsRecord& wanted) {
  // Cleared first, so that after a failed Begin the next Finish does nothing instead of completing
  // an earlier ticket.
  FPost.reset();
  if (!FJournal) {
    std::string error;
    FJournal = TChangeJournal::Open(FPath, TJournalAccess::Write, error);
    // FJournal stays null here, so the next Begin tries to open it again.
    if (!FJournal) return Problem(error);
    FRecorder = std::make_unique<TJournalRecorder>(*FJournal, std::string(kConfiguratorProgramName),
                                                   std::string());
  }
  TApplyResult post;
  post.device = address;
  post.kind = KindFieldValue(kind);
  post.before = before;
  post.wanted = wanted;
  // Without the record read there is nothing to compare: the entry still
  // says what was posted.
  post.changes = DiffRecords(before.value_or(TSettingsRecord()), wanted);
  std::string reason;
  if (!FRecorder->Begin(post, FTicket, reason)) return Problem(reason);
  FPost = std::move(post);
  return {};
}

std::string TWindowJournal::Finish(const TExchangeOutcome& post) {
  if (!FPost) return {};
  TApplyResult result = std::move(*FPost);
  FPost.reset();
  if (post.kind == TOutcomeKind::Answered) {
    // An answer shows that the post was taken, but no record is read back here to confirm the
    // values.
    result.outcome = TApplyOutcome::NotVerified;
  } else {
    result.outcome = TApplyOutcome::PostFailed;
    result.exchange = post;
    result.detail = DeviceMessage(post);
  }
  result.reason = ApplyResultText(result, TLanguage::English);
  const std::string error = FRecorder->Finish(FTicket, result);
  return error.empty() ? std::string() : Problem(error);
}

std::string TWindowJournal::Problem(const std::string& error) {
  // Only the first problem is told, so an empty string does not prove that the entry was written.
  if (FProblemTold) return {};
  FProblemTold = true;
  return WindowJournalProblemText(error);
}

std::string WindowJournalProblemText(const std::string& error) {
  return "Журнал изменений недоступен: " + error +
         "\nНастройки записываются в блок без записи в журнал.";
}

}  // namespace kvl
