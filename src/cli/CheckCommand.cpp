/*
 * Checks a whole site from one list of scan rows, which come either from a saved scan file or from
 * a live scan of the targets. Validate settles which source applies and expands the targets into
 * FAddresses, so it has to run before Run. Both sources must hold at least one unit that was read;
 * after that the path is the same: rows become a site, the site a list of problems, and the exit
 * status follows from the number of errors among them.
 */
#include "CheckCommand.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "DeviceArguments.h"
#include "ExitCodes.h"
#include "InterruptFlag.h"
#include "ProgressLine.h"
#include "SiteOutput.h"
#include "address/Targets.h"
#include "common/TextEscape.h"
#include "fleet/FleetReader.h"
#include "fleet/FleetScan.h"
#include "fleet/ScanTable.h"
#include "site/SiteCheck.h"

namespace kvl::cli {

namespace {

// Rows carry their status as text, so the comparison uses the status name and works the same for
// rows loaded from a file and rows just scanned. An empty list gives false.
bool AnyFound(const std::vector<TScanRow>& rows) {
  return std::any_of(rows.begin(), rows.end(), [](const TScanRow& row) {
    return row.status == FleetReadStatusName(TFleetReadStatus::Found);
  });
}

}  // namespace

std::string TCheckCommand::Synopsis() const {
  return "check [--json] [--map FILE] (TARGET... | --from SCANFILE)";
}

std::string TCheckCommand::Help() const {
  return "  check TARGET...     read the units of the targets as scan does (or take a file\n"
         "                      that scan --csv or --json wrote) and check the site as a\n"
         "                      whole: OK units waiting on a group or an address no CK\n"
         "                      unit serves, CK units sharing a group, units sharing a\n"
         "                      static address, gateways outside their network (errors);\n"
         "                      CK units nobody hears, unicast without its receiver, units\n"
         "                      moved but not restarted, masks that differ within one\n"
         "                      network, DHCP units, units not checked (warnings). Exit 0\n"
         "                      without errors, 3 with errors, 1 when no unit was read\n"
         "  --from SCANFILE     check the units of a scan file instead of reading them\n"
         "  --map FILE          write the stream map: SVG, or DOT when FILE ends in .dot;\n"
         "                      a site of more than 256 units in parts of 256\n"
         "  --json              print one JSON object: problems and summary\n";
}

void TCheckCommand::DefineOptions(CLI::App& app) {
  app.add_flag("--json", FJson)->disable_flag_override();
  app.add_option("--from", FFrom);
  app.add_option("--map", FMap);
  app.add_option("TARGET", FTargets);
}

TUsageError TCheckCommand::Validate() {
  FAddresses.clear();
  // Equal emptiness means that neither or both were given: no targets and no file, or targets
  // together with a file. Either way the source would be unclear.
  if (FFrom.empty() == FTargets.empty()) {
    return {"check needs either TARGET... or --from SCANFILE"};
  }
  if (FFrom.empty()) {
    TTargetList list = ExpandTargets(FTargets);
    if (!list.Ok()) return {list.message, false};
    FAddresses = std::move(list.addresses);
  }
  return {};
}

int TCheckCommand::Run(std::ostream& out, std::ostream& err) {
  std::vector<TScanRow> rows;
  if (!FFrom.empty()) {
    std::optional<std::vector<TScanRow>> read = LoadScanRows(FFrom, err);
    if (!read) return kExitDeviceFailure;
    rows = std::move(*read);
    // As when the targets are read: a site without a unit is no working site.
    if (!AnyFound(rows)) {
      err << "kvlctl: the scan file \"" << EscapeText(FFrom) << "\" holds no unit that was read\n";
      return kExitDeviceFailure;
    }
  } else {
    const std::optional<TDevicePasswords> passwords = ResolvePasswords(err);
    if (!passwords) return kExitUsage;
    // The same scan as scan's, with its defaults.
    const TInterruptFlag interrupt;
    TProgressLine progress("found");
    TScanOptions scan;
    // The scan gets a pointer to the flag, so `interrupt` is declared first and outlives the scan.
    scan.cancel = &interrupt.Flag();
    TFleetHooks<TFleetRead> hooks;
    hooks.onProgress = [&progress](const TFleetProgress& now) { progress.Update(now); };
    const TFleetOutcome<TFleetRead> outcome =
        ScanFleet(FAddresses, *passwords, scan, std::move(hooks));
    progress.Finish();
    // After an interrupt the partial result is dropped, since a stream whose sender was not yet
    // read would look like one without a sender.
    if (interrupt.Raised()) {
      err << "kvlctl: interrupted: " << outcome.progress.done << " of " << outcome.progress.total
          << " addresses read, nothing checked\n";
      return kExitInterrupted;
    }
    rows = ScanRows(outcome, false);
    if (!AnyFound(rows)) {
      err << "kvlctl: no unit could be read at the targets\n";
      return kExitDeviceFailure;
    }
  }

  const TSite site = BuildSite(rows);
  const TSiteCheck check = CheckSite(site);
  if (FJson) {
    out << CheckJson(check);
  } else {
    WriteCheckText(out, check);
  }
  if (!FMap.empty()) {
    // The check is already on `out` by now, so a map that fails adds a message and turns the
    // status into 1, even when the check found errors.
    if (std::string error = WriteMapFile(FMap, site, check); !error.empty()) {
      out.flush();
      err << "kvlctl: " << EscapeText(error) << "\n";
      return kExitDeviceFailure;
    }
  }
  return check.Count(TSiteSeverity::Error) == 0 ? kExitOk : kExitSiteErrors;
}

}  // namespace kvl::cli
