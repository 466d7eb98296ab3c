#include "FleetWorker.h"

#include <QMetaObject>
#include <QStringList>
#include <QThread>
#include <map>
#include <utility>

#include "credentials/PasswordChange.h"
#include "credentials/PasswordTrial.h"
#include "fleet/FleetReader.h"
#include "fleet/FleetScan.h"
#include "fleet/PlanGuards.h"
#include "fleet/ScanTable.h"
#include "settings/AddressGuards.h"
#include "settings/ApplyText.h"
#include "settings/ApplyVerify.h"
#include "ui/QtText.h"

namespace kvl {

namespace {

// How the journal names this program's changes.
constexpr const char* kProgramName = "kvl-fleet";

// The row of a finished read, as the scan makes it.
TFleetRow RowOfRead(const std::string& device, const kvl::TFleetRead& read) {
  kvl::TScanRow scan = kvl::ScanRowFromRead(device, read);
  TFleetRow row;
  row.device = std::move(scan.device);
  row.status = scan.status == kvl::FleetReadStatusName(read.status) ? read.status
                                                                    : kvl::TFleetReadStatus::Error;
  row.reason = std::move(scan.reason);
  row.record = std::move(scan.record);
  return row;
}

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
  QString note = FromStd(kvl::ApplyResultText(result, kvl::TLanguage::Russian));
  for (const kvl::TFieldMismatch& mismatch : result.mismatches)
    note += QLatin1Char('\n') + FromStd(kvl::MismatchText(mismatch, kvl::TLanguage::Russian));
  return note;
}

TUnitApplied AppliedOf(const kvl::TFleetEntry<kvl::TApplyResult>& entry) {
  const kvl::TApplyResult& result = *entry.result;
  return {entry.address, StateOf(result), NoteOf(result), result.settings, result.verifyAddress};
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

TFleetWorker::~TFleetWorker() {
  Stop();
  if (FThread) {
    FThread->wait();
    delete FThread;
  }
}

bool TFleetWorker::Search(std::vector<std::string> addresses, kvl::TDevicePasswords passwords) {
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
      if (entry.end == kvl::TFleetTaskEnd::Cancelled && status != kvl::TFleetReadStatus::Found &&
          status != kvl::TFleetReadStatus::AuthError) {
        ++cutShort;
        return;
      }
      TFleetRow row = RowOfRead(entry.address, *entry.result);
      Post([&row](TMail& mail) { mail.found.push_back(std::move(row)); });
    };
    hooks.onProgress = [this, &cutShort](kvl::TFleetProgress progress) {
      progress.done -= cutShort;
      Post([&progress](TMail& mail) { mail.progress = progress; });
    };
    return kvl::ScanFleet(addresses, passwords, options, hooks).cancelled;
  });
}

bool TFleetWorker::Apply(std::vector<TUnitChange> changes, kvl::TDevicePasswords passwords) {
  return Start([this, changes = std::move(changes), passwords = std::move(passwords),
                journalPath = FJournalPath] {
    std::vector<std::string> devices;
    std::map<std::string, const std::vector<kvl::TSettingsField>*> fieldsOf;
    for (const TUnitChange& change : changes) {
      devices.push_back(change.device);
      fieldsOf.emplace(change.device, &change.fields);
    }
    // Listing the interfaces and probing new addresses is network work: it
    // stays on this thread, as kvlctl apply's guards do in its own.
    const kvl::TGuardOptions guards = kvl::DefaultGuardOptions();
    kvl::TApplyOptions applyOptions;
    applyOptions.passwords = passwords;
    applyOptions.language = kvl::TLanguage::Russian;
    applyOptions.exchange.cancel = &FCancel;
    applyOptions.localNetworks = &guards.networks;
    applyOptions.guards = &guards;
    std::unique_ptr<kvl::TChangeJournal> journal;
    std::optional<kvl::TJournalRecorder> recorder;
    if (!UseJournal(journalPath, devices, BatchOf(devices.size()), journal, recorder,
                    applyOptions)) {
      return false;
    }
    kvl::TFleetOptions options;
    options.cancel = &FCancel;
    return kvl::RunFleet<kvl::TApplyResult>(
               devices,
               [this, &fieldsOf, &applyOptions](const std::string& device) {
                 Post([&device](TMail& mail) { mail.writing.push_back(device); });
                 return kvl::ApplyDeviceSettings(device, *fieldsOf.at(device), applyOptions);
               },
               options, ApplyHooks())
        .cancelled;
  });
}

bool TFleetWorker::ApplyPlan(kvl::TFleetPlan plan, kvl::TDevicePasswords passwords) {
  return Start(
      [this, plan = std::move(plan), passwords = std::move(passwords), journalPath = FJournalPath] {
        const kvl::TGuardOptions guards = kvl::DefaultGuardOptions();
        // As kvlctl does: a move the guards refuse refuses the whole plan before
        // any unit is posted to.
        if (const std::vector<kvl::TPlanProblem> moves =
                kvl::CheckPlanMoves(plan, guards, false, kvl::TLanguage::Russian);
            !moves.empty()) {
          PostPlanRefused(plan, moves);
          return false;
        }
        kvl::TApplyOptions applyOptions;
        applyOptions.passwords = passwords;
        applyOptions.language = kvl::TLanguage::Russian;
        applyOptions.localNetworks = &guards.networks;
        std::vector<std::string> devices;
        for (const kvl::TPlanRow& row : plan.rows) devices.push_back(row.device);
        std::unique_ptr<kvl::TChangeJournal> journal;
        std::optional<kvl::TJournalRecorder> recorder;
        if (!UseJournal(journalPath, devices, kvl::NewBatchId(), journal, recorder, applyOptions)) {
          return false;
        }
        kvl::TFleetOptions options;
        options.cancel = &FCancel;
        return kvl::ApplyPlan(plan, applyOptions, options, ApplyHooks()).cancelled;
      });
}

bool TFleetWorker::TryPassword(std::vector<std::string> devices, std::string password,
                               std::string passwordFile) {
  return Start([this, devices = std::move(devices), password = std::move(password),
                passwordFile = std::move(passwordFile)] {
    kvl::TPasswordFileEditor file(passwordFile);
    kvl::TExchangeOptions exchange;
    exchange.cancel = &FCancel;
    kvl::TFleetOptions options;
    options.cancel = &FCancel;
    kvl::TFleetHooks<kvl::TPasswordTrial> hooks;
    hooks.onResult = [this](std::size_t, const kvl::TFleetEntry<kvl::TPasswordTrial>& entry) {
      // A read that Stop cut short says nothing of the unit: its row stays.
      const kvl::TFleetReadStatus status = entry.result->read.status;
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
                passwordFile = std::move(passwordFile), passwords = std::move(passwords),
                journalPath = FJournalPath] {
    kvl::TApplyOptions applyOptions;
    applyOptions.passwords = passwords;
    applyOptions.exchange.cancel = &FCancel;
    std::unique_ptr<kvl::TChangeJournal> journal;
    std::optional<kvl::TJournalRecorder> recorder;
    if (!UseJournal(journalPath, devices, BatchOf(devices.size()), journal, recorder,
                    applyOptions)) {
      return false;
    }
    kvl::TPasswordFileEditor file(passwordFile);
    kvl::TFleetOptions options;
    options.cancel = &FCancel;
    kvl::TFleetHooks<kvl::TPasswordChangeResult> hooks;
    hooks.onResult = [this](std::size_t,
                            const kvl::TFleetEntry<kvl::TPasswordChangeResult>& entry) {
      TUnitApplied applied = PasswordChangedOf(*entry.result);
      Post([&applied](TMail& mail) { mail.applied.push_back(std::move(applied)); });
    };
    return kvl::RunFleet<kvl::TPasswordChangeResult>(
               devices,
               [&](const std::string& device) {
                 Post([&device](TMail& mail) { mail.writing.push_back(device); });
                 return kvl::ChangeUnitPassword(device, newPassword, file, applyOptions);
               },
               options, std::move(hooks))
        .cancelled;
  });
}

bool TFleetWorker::Undo(std::vector<kvl::TJournalEntry> entries, kvl::TDevicePasswords passwords) {
  return Start([this, entries = std::move(entries), passwords = std::move(passwords),
                journalPath = FJournalPath] {
    std::vector<std::string> devices;
    for (const kvl::TJournalEntry& entry : entries) devices.push_back(kvl::AddressAfter(entry));
    if (!journalPath) {
      PostAllRefused(devices, "журнал изменений не задан: отменять нечего");
      return false;
    }
    kvl::TApplyOptions applyOptions;
    std::unique_ptr<kvl::TChangeJournal> journal;
    std::optional<kvl::TJournalRecorder> recorder;
    if (!UseJournal(journalPath, devices, BatchOf(entries.size()), journal, recorder,
                    applyOptions)) {
      return false;
    }
    // Each change as the journal holds it now, and the changes journaled
    // since the list was shown, count; not the list.
    std::string error;
    std::vector<kvl::TJournalEntry> current;
    std::vector<kvl::TUndoProblem> missing;
    for (const kvl::TJournalEntry& entry : entries) {
      std::optional<kvl::TJournalEntry> now;
      if (!journal->Get(entry.id, now, error)) {
        PostAllRefused(devices, kvl::JournalUnusableText(error, kvl::TLanguage::Russian));
        return false;
      }
      if (now) {
        current.push_back(std::move(*now));
      } else {
        missing.push_back({entry.id, kvl::AddressAfter(entry),
                           "в журнале нет изменения " + std::to_string(entry.id)});
      }
    }
    if (!missing.empty()) {
      PostUndoRefused(entries, missing);
      return false;
    }
    kvl::TUndoPlan undo;
    if (!kvl::BuildUndoPlan(*journal, current, false, kvl::TLanguage::Russian, undo, error)) {
      PostAllRefused(devices, kvl::JournalUnusableText(error, kvl::TLanguage::Russian));
      return false;
    }
    if (!undo.Ok()) {
      PostUndoRefused(entries, undo.problems);
      return false;
    }
    const kvl::TGuardOptions guards = kvl::DefaultGuardOptions();
    if (const std::vector<kvl::TPlanProblem> moves =
            kvl::CheckPlanMoves(undo.plan, guards, false, kvl::TLanguage::Russian);
        !moves.empty()) {
      PostPlanRefused(undo.plan, moves);
      return false;
    }
    applyOptions.passwords = passwords;
    applyOptions.language = kvl::TLanguage::Russian;
    applyOptions.localNetworks = &guards.networks;
    for (const auto& [device, id] : undo.undoes) recorder->SetUndoes(device, id);
    kvl::TFleetOptions options;
    options.cancel = &FCancel;
    return kvl::ApplyPlan(undo.plan, applyOptions, options, ApplyHooks()).cancelled;
  });
}

// A change of several units is one batch, as a plan is.
std::string TFleetWorker::BatchOf(std::size_t changes) {
  return changes > 1 ? kvl::NewBatchId() : std::string();
}

bool TFleetWorker::UseJournal(const std::optional<std::string>& path,
                              const std::vector<std::string>& devices, const std::string& batch,
                              std::unique_ptr<kvl::TChangeJournal>& journal,
                              std::optional<kvl::TJournalRecorder>& recorder,
                              kvl::TApplyOptions& options) {
  if (!path) return true;
  std::string error;
  journal = kvl::TChangeJournal::Open(*path, true, error);
  if (journal) {
    options.recorder = &recorder.emplace(*journal, kProgramName, batch);
    return true;
  }
  for (const std::string& device : devices) {
    kvl::TApplyResult result;
    result.device = device;
    result.outcome = kvl::TApplyOutcome::NotRecorded;
    result.detail = kvl::JournalUnusableText(error, kvl::TLanguage::Russian);
    TUnitApplied applied{device, TUnitApplyState::Error, NoteOf(result), std::nullopt, {}};
    Post([&applied](TMail& mail) { mail.applied.push_back(std::move(applied)); });
  }
  return false;
}

void TFleetWorker::PostPlanRefused(const kvl::TFleetPlan& plan,
                                   const std::vector<kvl::TPlanProblem>& problems) {
  std::vector<std::size_t> refusingRows;
  for (const kvl::TPlanProblem& problem : problems) {
    if (refusingRows.empty() || refusingRows.back() != problem.row)
      refusingRows.push_back(problem.row);
  }
  for (const kvl::TPlanRow& row : plan.rows) {
    std::string why;
    for (const kvl::TPlanProblem& problem : problems) {
      if (problem.row == row.row) why += (why.empty() ? "" : "; ") + problem.message;
    }
    if (why.empty()) why = kvl::PlanRefusedByRowsText(refusingRows, kvl::TLanguage::Russian);
    TUnitApplied applied{row.device,
                         TUnitApplyState::Error,
                         FromStd(kvl::RefusedText(why, kvl::TLanguage::Russian)),
                         std::nullopt,
                         {}};
    Post([&applied](TMail& mail) { mail.applied.push_back(std::move(applied)); });
  }
}

void TFleetWorker::Stop() {
  FCancel = true;
}

kvl::TFleetHooks<kvl::TApplyResult> TFleetWorker::ApplyHooks() {
  kvl::TFleetHooks<kvl::TApplyResult> hooks;
  hooks.onResult = [this](std::size_t, const kvl::TFleetEntry<kvl::TApplyResult>& entry) {
    TUnitApplied applied = AppliedOf(entry);
    Post([&applied](TMail& mail) { mail.applied.push_back(std::move(applied)); });
  };
  return hooks;
}

bool TFleetWorker::Start(std::function<bool()> run) {
  if (FThread) return false;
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
  connect(FThread, &QThread::finished, this, &TFleetWorker::RunEnded, Qt::QueuedConnection);
  FThread->start();
  return true;
}

void TFleetWorker::Post(const std::function<void(TMail& mail)>& write) {
  const std::lock_guard lock(FMailLock);
  write(FMail);
  if (FDeliveryPosted) return;
  FDeliveryPosted = true;
  QMetaObject::invokeMethod(this, &TFleetWorker::Deliver, Qt::QueuedConnection);
}

TFleetWorker::TMail TFleetWorker::TakeMail() {
  const std::lock_guard lock(FMailLock);
  FDeliveryPosted = false;
  return std::exchange(FMail, {});
}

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
  FThread->wait();
  const TMail mail = TakeMail();
  bool cancelled = true;
  {
    const std::lock_guard lock(FMailLock);
    cancelled = FRunCancelled.value_or(true);
  }
  delete FThread;
  FThread = nullptr;
  Emit(mail);
  emit Finished(cancelled);
}

void TFleetWorker::PostUndoRefused(const std::vector<kvl::TJournalEntry>& entries,
                                   const std::vector<kvl::TUndoProblem>& problems) {
  QStringList refusing;
  for (const kvl::TUndoProblem& problem : problems) refusing << QString::number(problem.id);
  for (const kvl::TJournalEntry& entry : entries) {
    std::string why;
    for (const kvl::TUndoProblem& problem : problems) {
      if (problem.id == entry.id) why += (why.empty() ? "" : "; ") + problem.message;
    }
    if (why.empty()) {
      why = QStringLiteral("отмена отклонена целиком из-за изменений %1")
                .arg(refusing.join(QStringLiteral(", ")))
                .toStdString();
    }
    PostAllRefused({kvl::AddressAfter(entry)}, why);
  }
}

void TFleetWorker::PostAllRefused(const std::vector<std::string>& devices, const std::string& why) {
  for (const std::string& device : devices) {
    TUnitApplied applied{device,
                         TUnitApplyState::Error,
                         FromStd(kvl::RefusedText(why, kvl::TLanguage::Russian)),
                         std::nullopt,
                         {}};
    Post([&applied](TMail& mail) { mail.applied.push_back(std::move(applied)); });
  }
}

}  // namespace kvl
