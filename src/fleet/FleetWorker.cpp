/*
 * Runs searches, applies, undoes and password work on a thread of their own and hands the outcome
 * to the thread that owns the worker. The public calls pack their arguments and options into a
 * closure that Start runs; its hooks turn library results into table rows and pass them to Post.
 * Deliver and RunEnded empty that mailbox through TakeMail and Emit. The mailbox and the run's
 * recorded end are shared under FMailLock, while FThread has no lock and belongs to the owner's
 * thread. Stop only raises FCancel, which a run sees through pointers in its options.
 */
#include "FleetWorker.h"

#include <QMetaObject>
#include <QStringList>
#include <QThread>
#include <utility>

#include "apply/ApplyText.h"
#include "apply/ApplyVerify.h"
#include "change/ChangeRun.h"
#include "change/PasswordChange.h"
#include "change/PasswordTrial.h"
#include "fleet/FleetReader.h"
#include "fleet/FleetScan.h"
#include "fleet/ScanTable.h"
#include "ui/QtText.h"

namespace kvl {

namespace {

// How the journal names this program's changes.
constexpr const char* kProgramName = "kvl-fleet";

// The row of a finished read, as the scan makes it.
TFleetRow RowOfRead(const std::string& device, const kvl::TFleetRead& read) {
  // The scan gives its status as text, the table needs the enum. The read's own status is kept
  // only when the scan's text is that status's name; if the scan judged the read differently, the
  // row becomes Error and the scan's reason tells why.
  kvl::TScanRow scan = kvl::ScanRowFromRead(device, read);
  TFleetRow row;
  row.device = std::move(scan.device);
  row.status = scan.status == kvl::FleetReadStatusName(read.status) ? read.status
                                                                    : kvl::TFleetReadStatus::Error;
  row.reason = std::move(scan.reason);
  row.record = std::move(scan.record);
  return row;
}

// Failed and Refused both end as Error, and the note carries the difference. There is no default
// case, so a compiler that warns of unhandled enumerators points here when a status is added.
TUnitApplyState StateOf(const kvl::TApplyResult& result) {
  switch (result.Status()) {
    case kvl::TApplyStatus::Verified:
      return TUnitApplyState::Verified;
    case kvl::TApplyStatus::Unchanged:
      return TUnitApplyState::Unchanged;
    case kvl::TApplyStatus::Unverified:
      return TUnitApplyState::Unverified;
    case kvl::TApplyStatus::Mismatch:
      return TUnitApplyState::Mismatch;
    case kvl::TApplyStatus::Failed:
    case kvl::TApplyStatus::Refused:
      break;
  }
  return TUnitApplyState::Error;
}

// The reason of the apply's end with each mismatching field on its own line.
QString NoteOf(const kvl::TApplyResult& result) {
  // Each mismatch brings its own leading newline, so two mismatches add two lines and none leaves
  // the reason without a trailing break.
  QString note = FromStd(kvl::ApplyResultText(result, kvl::TLanguage::Russian));
  for (const kvl::TFieldMismatch& mismatch : result.mismatches)
    note += QLatin1Char('\n') + FromStd(kvl::MismatchText(mismatch, kvl::TLanguage::Russian));
  return note;
}

TUnitApplied AppliedOf(const kvl::TApplyResult& result) {
  // The values go in by position, so their order must follow the fields of TUnitApplied.
  return {result.device, StateOf(result), NoteOf(result), result.settings, result.verifyAddress};
}

// The end of a password change as the table shows it; the unit keeps its
// address, so the row keeps its place.
TUnitApplied PasswordChangedOf(const kvl::TPasswordChangeResult& result) {
  TUnitApplyState state = TUnitApplyState::Error;
  switch (result.status) {
    case kvl::TPasswordChangeStatus::Changed:
      state = TUnitApplyState::PasswordChanged;
      break;
    case kvl::TPasswordChangeStatus::Unverified:
      state = TUnitApplyState::Unverified;
      break;
    case kvl::TPasswordChangeStatus::Failed:
      break;
  }
  // Settings exist only if the change got as far as an apply; otherwise the row gets no new
  // record. The last field, the address of the read back, stays empty.
  std::optional<kvl::TSettingsRecord> settings;
  if (result.apply) settings = result.apply->settings;
  return {result.device,
          state,
          FromStd(kvl::PasswordChangeText(result, kvl::TLanguage::Russian)),
          std::move(settings),
          {}};
}

}  // namespace

TFleetWorker::TFleetWorker(QObject* parent) : QObject(parent) {}

// The run's closure uses this object's flag, lock and mailbox, so the thread must end before the
// members go. A RunEnded still queued is dropped with the object, so Finished is not emitted for a
// run ended here.
TFleetWorker::~TFleetWorker() {
  Stop();
  if (FThread) {
    FThread->wait();
    delete FThread;
  }
}

bool TFleetWorker::Search(std::vector<std::string> addresses, kvl::TDevicePasswords passwords) {
  // The closure owns the addresses and passwords, as the caller's call returns long before the run
  // has used them.
  return Start([this, addresses = std::move(addresses), passwords = std::move(passwords)] {
    kvl::TScanOptions options;
    options.cancel = &FCancel;
    options.onFewerJobs = [this](std::size_t probeJobs, std::size_t readJobs) {
      Post([probeJobs, readJobs](TMail& mail) { mail.fewerJobs = {probeJobs, readJobs}; });
    };
    kvl::TFleetHooks<kvl::TFleetRead> hooks;
    // Reads that Stop cut short say nothing of their address: they are
    // neither rows nor counted as checked. The hooks are called one at a
    // time, so the count needs no lock of its own.
    std::size_t cutShort = 0;
    hooks.onResult = [this, &cutShort](std::size_t,
                                       const kvl::TFleetEntry<kvl::TFleetRead>& entry) {
      const kvl::TFleetReadStatus status = entry.result->status;
      // A cancelled read that had already come to Found or AuthError did learn something of the
      // unit, so it still makes a row and counts as checked.
      if (entry.end == kvl::TFleetTaskEnd::Cancelled && status != kvl::TFleetReadStatus::Found &&
          status != kvl::TFleetReadStatus::AuthError) {
        ++cutShort;
        return;
      }
      TFleetRow row = RowOfRead(entry.address, *entry.result);
      // Post calls the function before it returns, so row can be captured by reference and moved
      // out without a copy.
      Post([&row](TMail& mail) { mail.found.push_back(std::move(row)); });
    };
    hooks.onProgress = [this, &cutShort](kvl::TFleetProgress progress) {
      // With 10 tasks done, 3 of them cut short, the window is told 7. The count lives in the
      // run's closure and is captured by reference, so the hooks must not outlive the scan.
      progress.done -= cutShort;
      Post([&progress](TMail& mail) { mail.progress = progress; });
    };
    return kvl::ScanFleet(addresses, passwords, options, hooks).cancelled;
  });
}

bool TFleetWorker::Apply(std::vector<kvl::TUnitFields> changes, kvl::TDevicePasswords passwords) {
  // ChangeOptions is called while the closure is being made, on the caller's thread. The journal
  // path is thus copied before the run starts, and SetJournalPath during a run neither races with
  // it nor changes it.
  return Start([this, changes = std::move(changes), options = ChangeOptions(std::move(passwords))] {
    kvl::TChangeRun run(options);
    return run.Apply(changes, ApplyEvents()).cancelled;
  });
}

bool TFleetWorker::ApplyPlan(kvl::TFleetPlan plan, kvl::TDevicePasswords passwords) {
  return Start([this, plan = std::move(plan),
                options = ChangeOptions(std::move(passwords), kvl::TChangeBatch::Always)] {
    kvl::TChangeRun run(options);
    return run.ApplyPlan(plan, ApplyEvents()).cancelled;
  });
}

bool TFleetWorker::TryPassword(std::vector<std::string> devices, std::string password,
                               std::string passwordFile) {
  return Start([this, devices = std::move(devices), password = std::move(password),
                passwordFile = std::move(passwordFile)] {
    // One editor of the password file serves the whole run: every unit's trial gets this same
    // object by reference.
    kvl::TPasswordFileEditor file(passwordFile);
    kvl::TExchangeOptions exchange;
    // The same flag goes to the exchanges and, below, to the fleet run: one stops the unit being
    // read, the other the units not yet started.
    exchange.cancel = &FCancel;
    kvl::TFleetOptions options;
    options.cancel = &FCancel;
    kvl::TFleetHooks<kvl::TPasswordTrial> hooks;
    hooks.onResult = [this](std::size_t, const kvl::TFleetEntry<kvl::TPasswordTrial>& entry) {
      // A read that Stop cut short says nothing of the unit: its row stays.
      const kvl::TFleetReadStatus status = entry.result->read.status;
      // The same rule as in Search, but without a count to correct, as this run reports no
      // progress.
      if (entry.end == kvl::TFleetTaskEnd::Cancelled && status != kvl::TFleetReadStatus::Found &&
          status != kvl::TFleetReadStatus::AuthError) {
        return;
      }
      TPasswordTried tried{RowOfRead(entry.address, entry.result->read),
                           FromStd(entry.result->fileError)};
      Post([&tried](TMail& mail) { mail.tried.push_back(std::move(tried)); });
    };
    return kvl::RunFleet<kvl::TPasswordTrial>(
               devices,
               [&](const std::string& device) {
                 return kvl::TryUnitPassword(device, password, file, exchange);
               },
               options, std::move(hooks))
        .cancelled;
  });
}

bool TFleetWorker::ChangePassword(std::vector<std::string> devices, std::string newPassword,
                                  std::string passwordFile, kvl::TDevicePasswords passwords) {
  return Start([this, devices = std::move(devices), newPassword = std::move(newPassword),
                passwordFile = std::move(passwordFile),
                options = ChangeOptions(std::move(passwords))] {
    kvl::TChangeRun run(options);
    kvl::TPasswordEvents events;
    // A password change has its own events type, so ApplyEvents cannot serve here; both callbacks
    // fill the same mail lists as an apply does.
    events.onWriting = [this](const std::string& device) {
      Post([&device](TMail& mail) { mail.writing.push_back(device); });
    };
    events.onUnit = [this](const kvl::TPasswordChangeResult& result) {
      TUnitApplied applied = PasswordChangedOf(result);
      Post([&applied](TMail& mail) { mail.applied.push_back(std::move(applied)); });
    };
    return run.ChangePassword(devices, newPassword, passwordFile, events).cancelled;
  });
}

bool TFleetWorker::Undo(std::vector<kvl::TJournalEntry> entries, kvl::TDevicePasswords passwords) {
  return Start([this, entries = std::move(entries), options = ChangeOptions(std::move(passwords))] {
    // With no journal path each entry ends as a refused unit, and the run returns false: it ended
    // by itself and was not cancelled.
    if (!options.journalPath) {
      for (const kvl::TJournalEntry& entry : entries) {
        PostRefused(kvl::AddressAfter(entry), "журнал изменений не задан: отменять нечего");
      }
      return false;
    }
    kvl::TUndoRequest request;
    // Only the ids are passed on; the entries themselves stay here to name the units if the run
    // reports none.
    for (const kvl::TJournalEntry& entry : entries) request.ids.push_back(entry.id);
    kvl::TChangeRun run(options);
    const kvl::TApplyRunResult ran = run.Undo(request, ApplyEvents());
    // If the run was not refused, or it reported units, ApplyEvents has already posted their ends,
    // and posting again would double them.
    if (!ran.Refused() || !ran.units.empty()) return ran.cancelled;
    // The journal gave no changes to name the units by: each unit listed
    // says why, at its address after the change.
    for (const kvl::TJournalEntry& entry : entries) {
      // The journal's error is the reason unless a problem names this very change. With entries 7
      // and 8 and a problem for 8 alone, 7 gets the general text and 8 its own message; of several
      // problems for one id the last is shown.
      std::string why = kvl::JournalUnusableText(ran.journalError, kvl::TLanguage::Russian);
      for (const kvl::TUndoProblem& problem : ran.undoProblems) {
        if (problem.id == entry.id) why = problem.message;
      }
      PostRefused(kvl::AddressAfter(entry), why);
    }
    return false;
  });
}

// As the method is const, the options get a pointer through which the flag can be read but not
// cleared.
kvl::TChangeRunOptions TFleetWorker::ChangeOptions(kvl::TDevicePasswords passwords,
                                                   kvl::TChangeBatch batch) const {
  kvl::TChangeRunOptions options;
  options.program = kProgramName;
  options.journalPath = FJournalPath;
  options.batch = batch;
  options.apply.passwords = std::move(passwords);
  options.apply.language = kvl::TLanguage::Russian;
  options.cancel = &FCancel;
  return options;
}

kvl::TApplyEvents TFleetWorker::ApplyEvents() {
  kvl::TApplyEvents events;
  events.onWriting = [this](const std::string& device) {
    Post([&device](TMail& mail) { mail.writing.push_back(device); });
  };
  events.onUnit = [this](const kvl::TApplyResult& result) {
    TUnitApplied applied = AppliedOf(result);
    Post([&applied](TMail& mail) { mail.applied.push_back(std::move(applied)); });
  };
  return events;
}

void TFleetWorker::Stop() {
  // This returns at once without waiting. With no run going it has no effect, as Start clears the
  // flag.
  FCancel = true;
}

bool TFleetWorker::Start(std::function<bool()> run) {
  // FThread stays set until RunEnded has handled the last run, so a new one is refused even if the
  // old thread's work is over.
  if (FThread) return false;
  // Cleared before the thread starts; cleared later, it could wipe out a Stop meant for this run.
  FCancel = false;
  {
    const std::lock_guard lock(FMailLock);
    FMail = {};
    FRunCancelled.reset();
  }
  // The run's last act is to leave its end under the mailbox's lock: whatever
  // the thread touched before is then visibly done when RunEnded takes the
  // lock, the closure destroyed with the thread object included.
  FThread = QThread::create([this, run = std::move(run)] {
    const bool cancelled = run();
    const std::lock_guard lock(FMailLock);
    FRunCancelled = cancelled;
  });
  // Connected before the start, so that even a very short run is not missed. The queued connection
  // brings RunEnded to the owner's thread, which may wait for the thread object and delete it.
  connect(FThread, &QThread::finished, this, &TFleetWorker::RunEnded, Qt::QueuedConnection);
  FThread->start();
  return true;
}

void TFleetWorker::Post(const std::function<void(TMail& mail)>& write) {
  const std::lock_guard lock(FMailLock);
  // The function runs with the lock held and the mutex is not recursive: it must be brief and must
  // not call Post itself, or the thread would block on its own lock.
  write(FMail);
  // If 100 results come before the owner's thread gets to Deliver, the first queues the call and
  // the other 99 only add to the mail.
  if (FDeliveryPosted) return;
  FDeliveryPosted = true;
  QMetaObject::invokeMethod(this, &TFleetWorker::Deliver, Qt::QueuedConnection);
}

TFleetWorker::TMail TFleetWorker::TakeMail() {
  const std::lock_guard lock(FMailLock);
  // The flag falls under the same lock that empties the mailbox. A Post just after this sees false
  // and queues a new Deliver; with the two steps apart, its mail could be left lying without a
  // wake-up.
  FDeliveryPosted = false;
  return std::exchange(FMail, {});
}

// Works on mail already taken out, with no lock held, so slots may take their time while the run
// goes on posting. A unit that started and ended between two deliveries is still announced as
// writing before it is applied.
void TFleetWorker::Emit(const TMail& mail) {
  if (!mail.found.empty()) emit UnitsFound(mail.found);
  for (const std::string& device : mail.writing) emit UnitWriting(device);
  for (const TUnitApplied& applied : mail.applied) emit UnitApplied(applied);
  for (const TPasswordTried& tried : mail.tried) emit PasswordTried(tried);
  if (mail.progress) emit Progress(*mail.progress);
  if (mail.fewerJobs) emit FewerJobs(mail.fewerJobs->first, mail.fewerJobs->second);
}

void TFleetWorker::Deliver() {
  Emit(TakeMail());
}

void TFleetWorker::RunEnded() {
  if (!FThread) return;
  // The finished signal comes from the thread while it is still winding down, and a QThread must
  // not be deleted before it has ended.
  FThread->wait();
  // Takes what the last Deliver did not. A Deliver still in the queue then finds an empty mailbox
  // and emits nothing.
  const TMail mail = TakeMail();
  bool cancelled = true;
  {
    const std::lock_guard lock(FMailLock);
    // A run that left no end on record counts as cancelled.
    cancelled = FRunCancelled.value_or(true);
  }
  delete FThread;
  // Cleared before the signals, so that a slot of Finished sees Running() false and can start the
  // next run; the mail is a local copy that Start cannot clear.
  FThread = nullptr;
  Emit(mail);
  emit Finished(cancelled);
}

void TFleetWorker::PostRefused(const std::string& device, const std::string& why) {
  TUnitApplied applied{device,
                       TUnitApplyState::Error,
                       FromStd(kvl::RefusedText(why, kvl::TLanguage::Russian)),
                       std::nullopt,
                       {}};
  Post([&applied](TMail& mail) { mail.applied.push_back(std::move(applied)); });
}

}  // namespace kvl
