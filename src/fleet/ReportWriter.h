#pragma once

#include <QString>
#include <vector>

#include "fleet/ScanTable.h"

namespace kvl {

// Writes the handover report of the rows as PDF (the content of the page
// kvlctl report writes, the map as a picture) and as HTML (that page, map
// inline), from one check and one layout of the map. Returns why it failed,
// "" when both are written.
QString WriteReports(const std::vector<TScanRow>& rows, const QString& pdfPath,
                     const QString& htmlPath);

}  // namespace kvl
