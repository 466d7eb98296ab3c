#pragma once

#include <string>
#include <vector>

#include "SiteCheck.h"
#include "fleet/ScanTable.h"

namespace kvl {

// What a handover report shows besides the scan's rows.
struct TReportParts {
  const TSiteCheck* check = nullptr;
  // The map as it goes into the page: an inline <svg> element for a file of
  // its own, an <img> of a resource for a document that holds it.
  std::string mapHtml;
  std::string madeAt;  // the time the report was made, as the reader reads it
};

// The handover report of a site as one HTML page in Russian that loads
// nothing from elsewhere: a summary (units by kind and by network, errors,
// warnings), the table of units with their settings, the problems, the map
// and the time it was made. Never holds a password: the rows carry none.
std::string SiteReportHtml(const std::vector<TScanRow>& rows, const TReportParts& parts);

// The time now, "YYYY-MM-DD HH:MM:SS +ZZZZ" in local time.
std::string ReportTimeNow();

}  // namespace kvl
