/*
 * Turns a scan file into one HTML report. Run loads the rows, builds and checks the site, draws
 * the map, and only then renders and writes the page, so a failure before the write leaves an
 * existing report untouched. The check result goes into both the map and the page.
 */
#include "ReportCommand.h"

#include <CLI/CLI.hpp>

#include "ExitCodes.h"
#include "SiteOutput.h"
#include "common/TextEscape.h"
#include "site/SiteCheck.h"
#include "site/SiteReport.h"
#include "site/StreamMap.h"

namespace kvl::cli {

std::string TReportCommand::Synopsis() const {
  return "report --from SCANFILE -o FILE.html";
}

std::string TReportCommand::Help() const {
  return "  report              write the handover report of the site that a scan file\n"
         "                      holds (scan --csv or --json): a summary, the table of\n"
         "                      units, the problems check finds, the stream map and the\n"
         "                      time it was made, in Russian, as one HTML file that\n"
         "                      loads nothing from elsewhere\n"
         "  --from SCANFILE     the scan file\n"
         "  -o FILE.html        the report file, replaced when it exists\n";
}

void TReportCommand::DefineOptions(CLI::App& app) {
  app.add_option("--from", FFrom);
  app.add_option("-o,--output", FOutput);
}

TUsageError TReportCommand::Validate() {
  // Only presence is tested here. A file that cannot be read or written comes out in Run, with the
  // device failure status instead of the usage one.
  if (FFrom.empty()) return {"report needs --from SCANFILE"};
  if (FOutput.empty()) return {"report needs -o FILE.html"};
  return {};
}

int TReportCommand::Run(std::ostream&, std::ostream& err) {
  const std::optional<std::vector<TScanRow>> rows = LoadScanRows(FFrom, err);
  // LoadScanRows has already written the reason to err.
  if (!rows) return kExitDeviceFailure;
  const TSite site = BuildSite(*rows);
  // As the fleet window offers no report of a table without units.
  if (site.units.empty()) {
    err << "kvlctl: the scan file \"" << EscapeText(FFrom) << "\" holds no unit\n";
    return kExitDeviceFailure;
  }
  const TSiteCheck check = CheckSite(site);
  const TMapRender map = DrawSiteMap(site, check);
  // A map that cannot be drawn ends the command; no report is written without one.
  if (!map.Ok()) {
    err << "kvlctl: " << EscapeText(map.error) << "\n";
    return kExitDeviceFailure;
  }
  // The SVG goes into the page itself, which keeps the report a single file.
  const std::string html = SiteReportHtml(*rows, {&check, InlineSvg(map.svg), ReportTimeNow()});
  if (std::string error = WriteOutputFile(FOutput, html); !error.empty()) {
    // The message quotes the path as the user gave it, so it is escaped before printing.
    err << "kvlctl: " << EscapeText(error) << "\n";
    return kExitDeviceFailure;
  }
  return kExitOk;
}

}  // namespace kvl::cli
