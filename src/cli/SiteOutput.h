#pragma once

#include <ostream>
#include <string>

#include "site/SiteCheck.h"
#include "site/SiteModel.h"

namespace kvl::cli {

// Writes the text to the file, replacing it. Returns the error naming the
// file, empty when written.
std::string WriteOutputFile(const std::string& path, const std::string& text);

// Writes the stream map of the site to the file: DOT when its name ends in
// ".dot", else SVG laid out by Graphviz. Returns the error, empty when written.
std::string WriteMapFile(const std::string& path, const TSite& site, const TSiteCheck& check);

// The problems grouped by severity, one line each ("  rule  units: message"),
// then the summary line "N units: E errors, W warnings".
void WriteCheckText(std::ostream& out, const TSiteCheck& check);

// {"problems": [{"severity", "rule", "units", "message", "message_ru"}...],
//  "summary": {"units", "errors", "warnings"}}, indented by two.
std::string CheckJson(const TSiteCheck& check);

}  // namespace kvl::cli
