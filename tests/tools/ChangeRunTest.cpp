/*
 * Drives TChangeRun end to end against fake devices on loopback addresses, with the journal in a
 * scratch file. A test first pushes the replies a device will give, in the order the run will ask
 * for them, then applies, undoes or posts a change. The same run is then looked at from several
 * sides: the returned TApplyRunResult, the events THeardUnits collected, the journal entries read
 * back and the posts the device recorded. The tests use separate addresses and journal names, so
 * none depends on what another left behind.
 */
#include "change/ChangeRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "exchange/HttpExchange.h"
#include "support/FakeDevice.h"
#include "support/HttpLibrary.h"
#include "support/JournalEntries.h"
#include "support/ScratchFiles.h"
#include "support/UnitReplies.h"

namespace kvl {
namespace {

using namespace std::chrono_literals;
using test::Accepted;
using test::HttpReply;
using test::JournalEntries;
using test::Page;
using test::Status;
using test::TFakeDevice;
using test::TScriptedReply;

// The units' posts, and their requests, as the fake devices saw them.
std::size_t PostsTo(const TFakeDevice& device) {
  // The match is tied to position 0, so only the request line counts: reads of the settings or
  // status page are left out, and so is a body that happens to contain the same text.
  std::size_t posts = 0;
  for (const test::TRecordedRequest& request : device.Requests()) {
    if (request.raw.rfind("POST /setup.cgi ", 0) == 0) ++posts;
  }
  return posts;
}

TChangeRunOptions RunOptions(const std::string& journal) {
  TChangeRunOptions options;
  options.program = "change-run-test";
  options.journalPath = journal;
  options.apply.passwords = TDevicePasswords("change-pw");
  options.apply.verifyWait = 20s;
  return options;
}

// Every unit's end as the listener heard it, in the order heard.
struct THeardUnits {
  std::mutex lock;
  std::vector<std::string> writing;
  std::vector<TApplyResult> units;

  // The callbacks capture this, so the THeardUnits has to outlive the run that is given its
  // events; the tests keep both in one scope.
  TApplyEvents Events() {
    TApplyEvents events;
    events.onWriting = [this](const std::string& device) {
      const std::lock_guard guard(lock);
      writing.push_back(device);
    };
    events.onUnit = [this](const TApplyResult& result) { units.push_back(result); };
    return events;
  }
};

TEST(ChangeRunTest, AnApplyOfSeveralUnitsIsOneJournaledBatchAndTellsEachUnitOnce) {
  const std::string journal = test::WriteScratchFile("apply-batch.sqlite3", "");
  // WriteScratchFile is wanted here only for its path. With the empty file removed, the run has to
  // create the journal itself.
  std::remove(journal.c_str());
  TFakeDevice first("127.41.0.1", 65480);
  TFakeDevice second("127.41.0.2", 65480);
  for (TFakeDevice* device : {&first, &second}) {
    // The order is that of one verified apply: settings page and status before the post, the
    // accepted post, then page and status once more. The second page shows B244 at 40, which is
    // the volume asked for, and that makes the outcome Verified.
    device->Push({Page(), Status(), Accepted(), Page({{"B244", "40"}}), Status()});
  }
  TChangeRun run(RunOptions(journal));
  THeardUnits heard;

  const TApplyRunResult ran = run.Apply(
      {{"127.41.0.1", {{"volume", "40"}}}, {"127.41.0.2", {{"volume", "40"}}}}, heard.Events());

  ASSERT_FALSE(ran.Refused());
  ASSERT_EQ(ran.units.size(), 2u);
  // Results are matched by index, so they must come in the order the units were given. For the
  // listener's events only the counts are checked, not which unit was heard first.
  EXPECT_EQ(ran.units[0].device, "127.41.0.1");
  EXPECT_EQ(ran.units[1].device, "127.41.0.2");
  for (const TApplyResult& unit : ran.units) EXPECT_EQ(unit.outcome, TApplyOutcome::Verified);
  // The counts are indexed by the numeric value of TApplyStatus, hence the cast.
  EXPECT_EQ(CountApplyStatuses(ran.units)[static_cast<std::size_t>(TApplyStatus::Verified)], 2u);
  EXPECT_EQ(heard.units.size(), 2u);
  EXPECT_EQ(heard.writing.size(), 2u);
  EXPECT_FALSE(ran.batch.empty());
  const std::vector<TJournalEntry> entries = JournalEntries(journal);
  ASSERT_EQ(entries.size(), 2u);
  for (const TJournalEntry& entry : entries) {
    EXPECT_EQ(entry.program, "change-run-test");
    EXPECT_EQ(entry.batch, ran.batch);
    EXPECT_EQ(entry.status, "verified");
  }
}

// A run refused whole sends nothing, journals nothing, and still gives each
// unit its end, so that a window's rows and a command's lines say why.
TEST(ChangeRunTest, ARefusedRunSendsNothingAndSaysWhyForEveryUnit) {
  // The script would carry a whole apply through. A run that wrongly went ahead would thus get its
  // post answered, and the count at the end would show it.
  TFakeDevice unit("127.41.1.1", 65480);
  unit.Push({Page(), Status(), Accepted(), Page(), Status()});

  {
    SCOPED_TRACE("a journal that is no journal");
    // This file stays in place, unlike in the other cases: its plain text is what makes the
    // journal unusable. The unit then ends as NotRecorded.
    const std::string notAJournal = test::WriteScratchFile("not-a-journal", "plain text\n");
    TChangeRun run(RunOptions(notAJournal));
    THeardUnits heard;
    const TApplyRunResult ran = run.Apply({{"127.41.1.1", {{"volume", "40"}}}}, heard.Events());
    EXPECT_EQ(ran.refusal, TRunRefusal::JournalUnusable);
    EXPECT_FALSE(ran.journalError.empty());
    ASSERT_EQ(heard.units.size(), 1u);
    EXPECT_EQ(heard.units[0].outcome, TApplyOutcome::NotRecorded);
  }
  {
    SCOPED_TRACE("a plan that moves a unit onto another row's unit");
    const std::string journal = test::WriteScratchFile("refused-plan.sqlite3", "");
    std::remove(journal.c_str());
    TFleetPlan plan;
    plan.rows = {{2, "127.41.1.1", {{"ip", "127.41.1.2"}}}, {3, "127.41.1.2", {{"volume", "9"}}}};
    TChangeRun run(RunOptions(journal));
    THeardUnits heard;
    const TApplyRunResult ran = run.ApplyPlan(plan, heard.Events());
    EXPECT_EQ(ran.refusal, TRunRefusal::AddressMoves);
    ASSERT_EQ(heard.units.size(), 2u);
    for (const TApplyResult& result : heard.units) {
      EXPECT_EQ(result.outcome, TApplyOutcome::RunRefused);
      EXPECT_EQ(result.Status(), TApplyStatus::Refused);
    }
    // The row without a problem of its own names the rows that refused the plan.
    EXPECT_NE(heard.units[1].reason.find("rows 2"), std::string::npos) << heard.units[1].reason;
  }
  {
    SCOPED_TRACE("an undo of a change the journal does not hold");
    const std::string journal = test::WriteScratchFile("empty.sqlite3", "");
    std::remove(journal.c_str());
    TChangeRun run(RunOptions(journal));
    // Open returns the error text, empty on success. Opening first shows that the journal is
    // usable, so the refusal below can only come from the missing change.
    ASSERT_EQ(run.Open(), "");
    const TApplyRunResult ran = run.Undo({{42}, std::nullopt});
    EXPECT_EQ(ran.refusal, TRunRefusal::UndoRefused);
    ASSERT_EQ(ran.undoProblems.size(), 1u);
    EXPECT_EQ(ran.undoProblems[0].message, "the journal has no change 42");
  }
  // The three blocks share this device, so one count at the end covers them all.
  EXPECT_EQ(PostsTo(unit), 0u);
}

TEST(ChangeRunTest, AnUndoPutsBackTheRecordBeforeAndIsJournaledAsTheUndo) {
  const std::string journal = test::WriteScratchFile("undo.sqlite3", "");
  std::remove(journal.c_str());
  TFakeDevice unit("127.41.2.1", 65480);
  unit.Push({Page(), Status(), Accepted(), Page({{"B244", "40"}}), Status()});
  std::int64_t changeId = 0;
  {
    // The first run lives only in this block and is gone before the undo starts. The second run
    // must find the old record in the journal file, not in memory.
    TChangeRun run(RunOptions(journal));
    ASSERT_EQ(run.Apply({{"127.41.2.1", {{"volume", "40"}}}}).units.at(0).outcome,
              TApplyOutcome::Verified);
    changeId = JournalEntries(journal).at(0).id;
  }
  // Read first to see that it still holds what the change left, then as any
  // apply: read, post, read back.
  unit.Push({Page({{"B244", "40"}}), Status(), Page({{"B244", "40"}}), Status(), Accepted(), Page(),
             Status()});

  TChangeRun undo(RunOptions(journal));
  const TApplyRunResult ran = undo.Undo({{changeId}, std::nullopt});

  ASSERT_FALSE(ran.Refused());
  ASSERT_EQ(ran.units.size(), 1u);
  EXPECT_EQ(ran.units[0].outcome, TApplyOutcome::Verified) << ran.units[0].reason;
  const std::vector<TJournalEntry> entries = JournalEntries(journal);
  ASSERT_EQ(entries.size(), 2u);
  // The newest entry comes first: index 0 is the undo, pointing at the id of the apply behind it.
  EXPECT_EQ(entries[0].undoes, changeId);
  EXPECT_EQ(PostsTo(unit), 2u);
}

// The configurator window posts whatever its journal does: a journal that
// cannot be used is told, not a reason to keep the settings from the unit.
TEST(ChangeRunTest, AFormIsPostedWithOrWithoutAUsableJournal) {
  TFakeDevice unit("127.41.3.1", 65480);
  // Two replies for two posts of the same form: the first is accepted, the second refused with
  // 401.
  unit.Push({Accepted(), TScriptedReply::Send(HttpReply(401))});
  const std::string notAJournal = test::WriteScratchFile("form-not-a-journal", "plain text\n");
  TChangeRun run(RunOptions(notAJournal));
  TFormPost form;
  form.device = "127.41.3.1";
  form.kind = kvlOK;
  // The same change is given twice over: wanted names the setting, volume, while lines holds the
  // field of the unit's page, B244.
  form.wanted.Set("volume", "40");
  form.lines.Add("B244=40");
  form.password = "change-pw";

  const TApplyRunResult taken = run.PostForm(form);
  const TApplyRunResult refused = run.PostForm(form);

  EXPECT_FALSE(taken.journalError.empty());
  ASSERT_EQ(taken.units.size(), 1u);
  // An accepted post alone is not enough for Verified, and the script has no page from which the
  // new value could be read back.
  EXPECT_EQ(taken.units[0].outcome, TApplyOutcome::NotVerified);
  ASSERT_EQ(refused.units.size(), 1u);
  EXPECT_EQ(refused.units[0].outcome, TApplyOutcome::PostFailed);
  // The HTTP status of a failed post is kept in the result, so a caller can tell a refused
  // password from other failures.
  EXPECT_EQ(refused.units[0].exchange.status, 401);
  EXPECT_EQ(PostsTo(unit), 2u);
}

}  // namespace
}  // namespace kvl
