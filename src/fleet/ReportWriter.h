#pragma once

#include <QString>
#include <vector>

#include "fleet/ScanTable.h"

namespace kvl {

// Writes the handover report of the rows as HTML (the page kvlctl report
// writes, map inline) and as PDF (the same content, the map as a picture).
// Returns why it failed, "" when written.
QString WriteReportHtml(const std::vector<TScanRow>& rows, const QString& path);
QString WriteReportPdf(const std::vector<TScanRow>& rows, const QString& path);

}  // namespace kvl
