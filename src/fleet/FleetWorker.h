#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FleetTableModel.h"
#include "change/ChangeRun.h"
#include "credentials/DevicePasswords.h"
#include "fleet/FleetEngine.h"
#include "fleet/FleetPlan.h"
#include "journal/ChangeJournal.h"
#include "journal/UndoPlan.h"
#include "settings/SettingsRecord.h"

class QThread;

namespace kvl {

// The end of one unit's apply, as the table shows it.
struct TUnitApplied {
  std::string device;
  TUnitApplyState state = TUnitApplyState::Error;
  QString note;                                  // the reason, mismatching fields included
  std::optional<kvl::TSettingsRecord> settings;  // the unit as read back, when it was
  std::string verifyAddress;                     // where it was read back
};

// A unit read with a password typed in the window.
struct TPasswordTried {
  TFleetRow row;      // the unit as read with it: found when it accepted it
  QString fileError;  // it accepted it, but the password file did not keep it
};

// The fleet window's network work: a search, an apply of fields or of a plan,
// a password tried on units or a password change,
// one run at a time on a QThread of its own, so that the window's thread does
// no network I/O. Every kind of run reports through the same channel: the
// run's threads leave what happened in a mailbox under a lock and post one
// wake-up while none is pending; on the window's thread the mailbox is emptied
// into the signals below. A burst of results therefore arrives as one batch
// and never floods the window's event queue. Signals are emitted on the
// thread that owns the worker, in the order: units found, units writing, units
// applied, passwords tried, progress; Finished comes last, once the run's thread has ended and
// Running() is false again.
class TFleetWorker : public QObject {
  Q_OBJECT

 public:
  explicit TFleetWorker(QObject* parent = nullptr);
  // Stops a run and waits for its end (about a second at most).
  ~TFleetWorker() override;

  // Reads every address. False, and nothing started, while a run is going.
  bool Search(std::vector<std::string> addresses, kvl::TDevicePasswords passwords);
  // Writes each unit its fields with verification, as kvlctl apply does.
  bool Apply(std::vector<kvl::TUnitFields> changes, kvl::TDevicePasswords passwords);
  // Applies the rows of an accepted plan with verification, after the
  // address guards of the whole plan (CheckPlanMoves): when they refuse it,
  // every row ends refused and nothing is posted.
  bool ApplyPlan(kvl::TFleetPlan plan, kvl::TDevicePasswords passwords);
  // Puts back the record before each of the journal's changes, as kvlctl
  // undo does (BuildUndoPlan): the whole set is checked first, and a change
  // that cannot be undone, or a move the address guards refuse, refuses it
  // whole with nothing posted, each unit saying why. Then a plan of the
  // units at their addresses after the changes, journaled as undoes (one
  // batch for several). Needs a journal: without one nothing is posted.
  bool Undo(std::vector<kvl::TJournalEntry> entries, kvl::TDevicePasswords passwords);
  // Reads each unit with `password` alone and, for each that accepts it,
  // keeps it first for the unit in the password file at `passwordFile`
  // (TryUnitPassword). The password must have passed PasswordEntryProblem.
  bool TryPassword(std::vector<std::string> devices, std::string password,
                   std::string passwordFile);
  // Changes the password of each unit to `newPassword` (ChangeUnitPassword
  // with the file at `passwordFile`), journaled as applies are; each unit's
  // end arrives as UnitApplied, in the states of a password change.
  bool ChangePassword(std::vector<std::string> devices, std::string newPassword,
                      std::string passwordFile, kvl::TDevicePasswords passwords);
  // The journal of changes that applies record their posts in, or none (no
  // journal); from the next run on. A journal that cannot be opened ends a
  // run with nothing posted, each unit saying why.
  void SetJournalPath(std::optional<std::string> path) { FJournalPath = std::move(path); }
  const std::optional<std::string>& JournalPath() const { return FJournalPath; }
  // Asks the run to stop: no further unit starts and the exchanges in flight
  // are aborted within about a second; Finished then says cancelled.
  void Stop();
  bool Running() const { return FThread != nullptr; }

 signals:
  // Rows of a search, a batch at a time, in the order the reads finished.
  void UnitsFound(const std::vector<kvl::TFleetRow>& rows);
  // The search's counts, the latest only.
  void Progress(const kvl::TFleetProgress& progress);
  // An apply started on the device.
  void UnitWriting(const std::string& device);
  void UnitApplied(const kvl::TUnitApplied& result);
  void PasswordTried(const kvl::TPasswordTried& tried);
  // This computer allows fewer descriptors than a search needs: it goes on
  // with this many addresses probed and units read at once.
  void FewerJobs(std::size_t probeJobs, std::size_t readJobs);
  // The run ended; cancelled when Stop cut it short.
  void Finished(bool cancelled);

 private:
  struct TMail {
    std::vector<TFleetRow> found;
    std::vector<std::string> writing;
    std::vector<TUnitApplied> applied;
    std::vector<TPasswordTried> tried;
    std::optional<kvl::TFleetProgress> progress;
    std::optional<std::pair<std::size_t, std::size_t>> fewerJobs;
  };

  // Starts run on a new thread; run returns whether it was cancelled.
  bool Start(std::function<bool()> run);
  // Any thread: adds to the mailbox and wakes the owner's thread.
  void Post(const std::function<void(TMail& mail)>& write);
  TMail TakeMail();
  void Emit(const TMail& mail);
  void Deliver();
  void RunEnded();
  // The run of changes of this window: its journal, its language, Stop.
  kvl::TChangeRunOptions ChangeOptions(
      kvl::TDevicePasswords passwords,
      kvl::TChangeBatch batch = kvl::TChangeBatch::WhenSeveral) const;
  // Each unit's start and end of an apply into the mailbox.
  kvl::TApplyEvents ApplyEvents();
  // A unit refused before anything was sent to it, and why.
  void PostRefused(const std::string& device, const std::string& why);

  std::optional<std::string> FJournalPath;  // read when a run starts
  std::atomic<bool> FCancel{false};
  QThread* FThread = nullptr;
  std::mutex FMailLock;
  TMail FMail;                   // under FMailLock
  bool FDeliveryPosted = false;  // under FMailLock
  // Set by the run's last act, under FMailLock: whether it was cancelled.
  std::optional<bool> FRunCancelled;
};

}  // namespace kvl
