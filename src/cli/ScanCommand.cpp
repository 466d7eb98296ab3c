/*
 * Scans the addresses of the targets, prints the result as JSON, CSV or a table, and turns the way
 * the scan ended into an exit status. DefineOptions sets the defaults in FScan and binds the
 * options, Validate expands the target texts into FAddresses, and Run hands both to ScanFleet, so
 * they have to be called in that order. Run prints its rows before it looks at an interruption or
 * at local failures, so a partial result still reaches the user.
 */
#include "ScanCommand.h"

#include <CLI/CLI.hpp>

#include <map>
#include <utility>

#include "DeviceArguments.h"
#include "ExitCodes.h"
#include "InterruptFlag.h"
#include "KvlctlCommandLine.h"
#include "ProgressLine.h"
#include "TextTable.h"
#include "address/Targets.h"
#include "fleet/FleetReader.h"
#include "fleet/FleetScan.h"
#include "fleet/ScanTable.h"

namespace kvl::cli {

std::string TScanCommand::Synopsis() const {
  return "scan [--json | --csv] [--all] [--jobs N] [--probe-jobs N] [--timeout SECONDS]\n"
         "            [--connect-timeout SECONDS] [--max-time SECONDS] TARGET...";
}

std::string TScanCommand::Help() const {
  return "  scan TARGET...      find the units among the addresses of the targets and\n"
         "                      print one record per unit sorted by address: device,\n"
         "                      status, reason, then the fields of show (empty where a\n"
         "                      field is not of the unit's kind). Every address is first\n"
         "                      probed with a connect to both device ports, many at\n"
         "                      once; only addresses where a port accepted are read as\n"
         "                      show reads them. status is found, auth-error (answers but\n"
         "                      refuses the password), not-a-unit (an HTTP server without\n"
         "                      the settings page), no-answer (no port accepted) or\n"
         "                      error (a broken reply, or a failure of this computer such\n"
         "                      as too few descriptors: then the exit status is 1);\n"
         "                      reason is the message of the read. A TARGET is\n"
         "                      A.B.C.D, A.B.C.D/N (N 16 to 32), A.B.C.D-E.F.G.H,\n"
         "                      A.B.C.D-H or @FILE (a target a line, # for comments);\n"
         "                      at most 65536 addresses. Ctrl+C stops the scan, prints what\n"
         "                      was found and exits 130\n"
         "  --all               print every address, not only found and auth-error\n"
         "  --json              print one JSON array of objects\n"
         "  --csv               print CSV with a header row, as apply --plan reads it\n"
         "  --jobs N            read at most N addresses at once: 1 to " +
         std::to_string(kMaxJobs) + " (default " + std::to_string(kDefaultScanReadJobs) +
         ")\n"
         "  --probe-jobs N      probe at most N addresses at once: 1 to " +
         std::to_string(kMaxProbeJobs) + " (default " + std::to_string(kDefaultProbeJobs) +
         ").\n"
         "                      On a LAN each address in flight holds an entry of the\n"
         "                      neighbour table, and Linux drops entries above\n"
         "                      net.ipv4.neigh.default.gc_thresh3 (1024 by default)\n"
         "  --connect-timeout SECONDS\n"
         "                      give up connecting to an address after this long: an\n"
         "                      empty address on a LAN costs this once: 0.05 to 3600\n"
         "                      (default 1)\n"
         "  --timeout SECONDS   give up on a unit that sends nothing for this long:\n"
         "                      0.001 to 3600 (default 30)\n"
         "  --max-time SECONDS  give up on a request not done within this time: 0.001 to\n"
         "                      3600 (default 60)\n";
}

void TScanCommand::DefineOptions(CLI::App& app) {
  CLI::Option* json = AddFlagOption(app, "--json", FJson);
  // The parser refuses --csv together with --json, so the order in which Run tests the two flags
  // does not matter.
  AddFlagOption(app, "--csv", FCsv)->excludes(json);
  AddFlagOption(app, "--all", FAll);
  // The scan's defaults are the core's; kvlctl's own for the read bounds.
  FScan = {};
  // These values stay in force when an option is not given. The options below are bound to the
  // same fields, so the defaults must be in place before parsing.
  FScan.exchange.stallTimeout = kDefaultStallTimeout;
  FScan.exchange.totalTimeout = kDefaultTotalTimeout;
  AddJobsOption(app, FScan.readJobs);
  AddProbeJobsOption(app, FScan.probeJobs);
  AddSecondsOption(app, "--timeout", kMinTimeout, kMaxStallTimeout, "0.5 or 30",
                   FScan.exchange.stallTimeout);
  AddSecondsOption(app, "--max-time", kMinTimeout, kMaxStallTimeout, "0.5 or 30",
                   FScan.exchange.totalTimeout);
  // Connecting has a minimum of its own, 0.05 seconds by the help against 0.001 for the other two,
  // but shares their maximum.
  AddSecondsOption(app, "--connect-timeout", kMinConnectTimeout, kMaxStallTimeout, "0.3 or 1",
                   FScan.exchange.connectTimeout);
  app.add_option("TARGET", FTargets);
}

TUsageError TScanCommand::Validate() {
  if (FTargets.empty()) return {"scan needs at least one TARGET"};
  TTargetList list = ExpandTargets(FTargets);
  // The false leaves out the synopsis, since the message of the expansion stands alone.
  if (!list.Ok()) return {list.message, false};
  FAddresses = std::move(list.addresses);
  return {};
}

int TScanCommand::Run(std::ostream& out, std::ostream& err) {
  const std::optional<TDevicePasswords> passwords = ResolvePasswords(err);
  if (!passwords) return kExitUsage;

  // Has to outlive the ScanFleet call, because scan.cancel points to its flag. It is asked again
  // after the output whether the scan was cut short.
  const TInterruptFlag interrupt;
  TProgressLine progress("found");
  // A copy, so that the pointer and the callback that refer to locals of this call do not stay
  // behind in FScan.
  TScanOptions scan = FScan;
  scan.cancel = &interrupt.Flag();
  // Only a note: fewer jobs make the scan slower, but leave the exit status as it is.
  scan.onFewerJobs = [&err](std::size_t probeJobs, std::size_t readJobs) {
    err << "kvlctl: note: the limit of open files allows only " << probeJobs << " probes and "
        << readJobs << " reads at once; the scan goes on with these\n";
  };
  TFleetHooks<TFleetRead> hooks;
  hooks.onProgress = [&progress](const TFleetProgress& now) { progress.Update(now); };
  const TFleetOutcome<TFleetRead> outcome =
      ScanFleet(FAddresses, *passwords, scan, std::move(hooks));
  // Erased before any row is printed, as on a terminal both streams share the screen.
  progress.Finish();

  const std::vector<TScanRow> rows = ScanRows(outcome, FAll);
  if (FJson) {
    out << WriteScanJson(rows);
  } else if (FCsv) {
    out << WriteScanCsv(rows);
  } else {
    std::vector<std::vector<std::string>> table;
    table.reserve(rows.size() + 1);
    table.push_back(ScanColumns());
    for (const TScanRow& row : rows) {
      // The cells must follow the order of ScanColumns() and match it in number. TTextTable finds
      // a cell's column by counting cells, so one cell too few would shift all the later ones. A
      // field without a value is still pushed, and the table shows it as "-".
      std::vector<std::string> cells{row.device, row.status, row.reason};
      for (std::string_view name : SettingsFieldNames()) cells.push_back(row.record.Value(name));
      table.push_back(std::move(cells));
    }
    WriteTextTable(out, table);
  }
  // Tested before the local failures, so an interrupted scan returns the interrupted status even
  // when some addresses failed on this computer.
  if (interrupt.Raised()) {
    // Flushed first, so that the records come before the message when both streams go to the same
    // place.
    out.flush();
    err << "kvlctl: interrupted: " << outcome.progress.done << " of " << outcome.progress.total
        << " addresses read\n";
    return kExitInterrupted;
  }
  // Addresses this computer failed to reach are not known to be empty.
  std::map<std::string, std::size_t> localFailures;
  // Goes over the entries and not the rows, because without --all the rows leave out addresses
  // with an error, and those must still affect the exit status.
  for (const TFleetEntry<TFleetRead>& entry : outcome.entries) {
    if (entry.result && entry.result->localError != 0) ++localFailures[entry.result->reason];
  }
  if (!localFailures.empty()) {
    out.flush();
    for (const auto& [reason, count] : localFailures) {
      err << "kvlctl: " << count << (count == 1 ? " address was" : " addresses were")
          << " not scanned: " << reason << "\n";
    }
    // A failure although rows were printed, so that a script does not take the list for complete.
    return kExitDeviceFailure;
  }
  return kExitOk;
}

}  // namespace kvl::cli
