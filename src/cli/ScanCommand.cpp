#include "ScanCommand.h"

#include <CLI/CLI.hpp>

#include <utility>

#include "DeviceArguments.h"
#include "ExitCodes.h"
#include "InterruptFlag.h"
#include "KvlctlCommandLine.h"
#include "ProgressLine.h"
#include "TextTable.h"
#include "fleet/FleetReader.h"
#include "fleet/ScanTable.h"
#include "fleet/Targets.h"

namespace kvl::cli {

std::string TScanCommand::Synopsis() const {
  return "scan [--json | --csv] [--all] [--jobs N] [--timeout SECONDS]\n"
         "            [--connect-timeout SECONDS] [--max-time SECONDS] TARGET...";
}

std::string TScanCommand::Help() const {
  return "  scan TARGET...      read every address of the targets as show does, many at\n"
         "                      once, and print one record per unit sorted by address:\n"
         "                      device, status, reason, then the fields of show (empty\n"
         "                      where a field is not of the unit's kind). status is found,\n"
         "                      auth-error (answers but refuses the password), not-a-unit\n"
         "                      (an HTTP server without the settings page), no-answer or\n"
         "                      error; reason is the message of the read. A TARGET is\n"
         "                      A.B.C.D, A.B.C.D/N (N 16 to 32), A.B.C.D-E.F.G.H,\n"
         "                      A.B.C.D-H or @FILE (a target a line, # for comments);\n"
         "                      at most 65536 addresses. Ctrl+C stops the scan, prints what\n"
         "                      was found and exits 130\n"
         "  --all               print every address, not only found and auth-error\n"
         "  --json              print one JSON array of objects\n"
         "  --csv               print CSV with a header row, as apply --plan reads it\n"
         "  --jobs N            read at most N addresses at once: 1 to " +
         std::to_string(kMaxJobs) +
         " (default 64)\n"
         "  --connect-timeout SECONDS\n"
         "                      give up connecting to an address after this long:\n"
         "                      0.001 to 3600 (default 1)\n"
         "  --timeout SECONDS   give up on a unit that sends nothing for this long:\n"
         "                      0.001 to 3600 (default 30)\n"
         "  --max-time SECONDS  give up on a request not done within this time: 0.001 to\n"
         "                      3600 (default 60)\n";
}

void TScanCommand::DefineOptions(CLI::App& app) {
  CLI::Option* json = AddFlagOption(app, "--json", FJson);
  AddFlagOption(app, "--csv", FCsv)->excludes(json);
  AddFlagOption(app, "--all", FAll);
  FExchange.connectTimeout = kDefaultScanConnectTimeout;
  FExchange.stallTimeout = kDefaultStallTimeout;
  FExchange.totalTimeout = kDefaultTotalTimeout;
  AddJobsOption(app, FJobCount);
  AddSecondsOption(app, "--timeout", kMinTimeout, kMaxStallTimeout, "0.5 or 30",
                   FExchange.stallTimeout);
  AddSecondsOption(app, "--max-time", kMinTimeout, kMaxStallTimeout, "0.5 or 30",
                   FExchange.totalTimeout);
  AddSecondsOption(app, "--connect-timeout", kMinTimeout, kMaxStallTimeout, "0.5 or 30",
                   FExchange.connectTimeout);
  app.add_option("TARGET", FTargets);
}

TUsageError TScanCommand::Validate() {
  if (FTargets.empty()) return {"scan needs at least one TARGET"};
  TTargetList list = ExpandTargets(FTargets);
  if (!list.Ok()) return {list.message, false};
  FAddresses = std::move(list.addresses);
  return {};
}

int TScanCommand::Run(std::ostream& out, std::ostream& err) {
  const std::optional<std::string> password = ResolvePassword(err);
  if (!password) return kExitUsage;

  const TInterruptFlag interrupt;
  TProgressLine progress("found");
  TFleetOptions fleet;
  fleet.jobs = FJobCount;
  fleet.cancel = &interrupt.Flag();
  TFleetHooks<TFleetRead> hooks;
  hooks.onProgress = [&progress](const TFleetProgress& now) { progress.Update(now); };
  const TFleetOutcome<TFleetRead> outcome =
      ReadFleet(FAddresses, *password, FExchange, fleet, std::move(hooks));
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
      std::vector<std::string> cells{row.device, row.status, row.reason};
      for (std::string_view name : SettingsFieldNames()) cells.push_back(row.record.Value(name));
      table.push_back(std::move(cells));
    }
    WriteTextTable(out, table);
  }
  if (interrupt.Raised()) {
    out.flush();
    err << "kvlctl: interrupted: " << outcome.progress.done << " of " << outcome.progress.total
        << " addresses read\n";
    return kExitInterrupted;
  }
  return kExitOk;
}

}  // namespace kvl::cli
