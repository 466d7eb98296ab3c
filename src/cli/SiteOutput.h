#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fleet/ScanTable.h"
#include "site/SiteCheck.h"
#include "site/SiteModel.h"
#include "site/StreamMap.h"

namespace kvl::cli {

// The rows of the scan file at `path`; nothing after writing to `err` why
// the file is refused, every problem with its row.
std::optional<std::vector<TScanRow>> LoadScanRows(const std::string& path, std::ostream& err);

// Writes the text to the file, replacing it. Returns the error naming the
// file, empty when written.
std::string WriteOutputFile(const std::string& path, const std::string& text);

// The stream map of the site as SVG (RenderSiteMap), with a progress line on
// a terminal while its parts are laid out.
TMapRender DrawSiteMap(const TSite& site, const TSiteCheck& check);

// Writes the stream map of the site to the file: DOT (its parts' graphs) when
// its name ends in ".dot", else SVG as DrawSiteMap draws it. Returns the
// error, empty when written.
std::string WriteMapFile(const std::string& path, const TSite& site, const TSiteCheck& check);

// The problems grouped by severity, one line each ("  rule  units: message"),
// then the summary line "N units: E errors, W warnings".
void WriteCheckText(std::ostream& out, const TSiteCheck& check);

// {"problems": [{"severity", "rule", "units", "message", "message_ru"}...],
//  "summary": {"units", "errors", "warnings"}}, indented by two.
std::string CheckJson(const TSiteCheck& check);

}  // namespace kvl::cli
