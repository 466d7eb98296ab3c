#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ChangeJournal.h"
#include "JournalRecorder.h"
#include "exchange/ExchangeOutcome.h"
#include "settings/ApplyVerify.h"
#include "settings/SettingsRecord.h"

namespace kvl {

// How the journal names the configurator window's changes.
inline constexpr std::string_view kConfiguratorProgramName = "kvl-configurator";

// Journals the configurator window's Apply: a pending entry before each post,
// completed after it. The window does not read the unit back, so an entry
// ends "unverified" when the unit took the post and "failed", with the
// window's message, when it did not.
//
// Unlike kvlctl and the fleet window, a journal that cannot be used does not
// stop the post: the window has always applied. The caller shows the text
// that Begin or Finish returns; it is given once per object, so a window
// tells the reason once per run. A journal that cannot be opened is tried
// again at the next post, and used from then on when it opens.
//
// For one thread: the window's.
class TWindowJournal {
 public:
  explicit TWindowJournal(std::string path);

  // Before the post to the unit at `address` of the kind: its record as read
  // (nothing when it cannot be shown) and the record of the controls. Returns
  // the text to show, or "".
  std::string Begin(const std::string& address, TKvlType kind,
                    const std::optional<TSettingsRecord>& before, const TSettingsRecord& wanted);
  // After the post that the last Begin announced, with its outcome. Returns
  // the text to show, or "".
  std::string Finish(const TExchangeOutcome& post);

 private:
  // The text for a journal that cannot be used, the first time only.
  std::string Problem(const std::string& error);

  const std::string FPath;
  std::unique_ptr<TChangeJournal> FJournal;
  std::unique_ptr<TJournalRecorder> FRecorder;
  // The post in flight: begun in the journal under FTicket.
  std::optional<TApplyResult> FPost;
  std::int64_t FTicket = 0;
  bool FProblemTold = false;
};

// The message box text for a journal the window cannot use.
std::string WindowJournalProblemText(const std::string& error);

}  // namespace kvl
