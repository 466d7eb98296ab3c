/*
 * Holds the steps that commands working on a scanned site share: loading the rows, drawing the
 * map, writing files and printing the check. LoadScanRows reports its errors itself, escaped,
 * while the functions that write files return theirs as plain text for the caller to escape and
 * print. WriteMapFile joins DrawSiteMap and WriteOutputFile.
 */
#include "SiteOutput.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "ProgressLine.h"
#include "common/TextEscape.h"
#include "site/ScanFile.h"

namespace kvl::cli {

namespace {

// Gives "1 unit", but "0 units" and "2 units"; it suits only words whose plural adds an s.
std::string Counted(std::size_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

std::optional<std::vector<TScanRow>> LoadScanRows(const std::string& path, std::ostream& err) {
  TScanFile file = LoadScanFile(path);
  if (file.Ok()) return std::move(file.rows);
  std::string text = "kvlctl: the scan file \"" + EscapeText(path) + "\" is refused:\n";
  for (const TScanFileProblem& problem : file.problems) {
    // Row 0 stands for a problem tied to no single row, which gets no prefix.
    if (problem.row != 0) text += "row " + std::to_string(problem.row) + ": ";
    AppendEscapedText(text, problem.message);
    text += '\n';
  }
  err << text << std::flush;
  return std::nullopt;
}

std::string WriteOutputFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return "cannot write \"" + path + "\": " + std::strerror(errno);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closed before the test, because buffered bytes may reach the disk only now, and a full disk
  // may show only then. The destructor would close the file too, but its failure would go
  // unnoticed.
  file.close();
  if (!file) return "cannot write \"" + path + "\": " + std::strerror(errno);
  return {};
}

TMapRender DrawSiteMap(const TSite& site, const TSiteCheck& check) {
  TProgressLine progress;
  TMapOptions options;
  options.onPart = [&progress](std::size_t done, std::size_t total) {
    progress.Update(done, total, "parts of the map");
  };
  TMapRender map = RenderSiteMap(site, check, options);
  progress.Finish();
  return map;
}

std::string WriteMapFile(const std::string& path, const TSite& site, const TSiteCheck& check) {
  // DOT needs no drawing, so this path shows no progress line. The comparison is case-sensitive: a
  // name ending in ".DOT" gets SVG.
  if (path.ends_with(".dot")) return WriteOutputFile(path, StreamMapDot(site, check));
  const TMapRender map = DrawSiteMap(site, check);
  if (!map.Ok()) return map.error;
  return WriteOutputFile(path, map.svg);
}

void WriteCheckText(std::ostream& out, const TSiteCheck& check) {
  // Errors come before warnings; within a group the problems keep the order of the check.
  for (TSiteSeverity severity : {TSiteSeverity::Error, TSiteSeverity::Warning}) {
    // A severity without problems gets no heading, so a site without any prints just the summary
    // line.
    if (check.Count(severity) == 0) continue;
    out << (severity == TSiteSeverity::Error ? "errors:\n" : "warnings:\n");
    for (const TSiteProblem& problem : check.problems) {
      if (problem.severity != severity) continue;
      // Messages quote settings as the units or the file gave them.
      out << "  " << problem.rule << "  ";
      for (std::size_t i = 0; i < problem.units.size(); ++i) {
        out << (i == 0 ? "" : ", ") << EscapeText(problem.units[i]);
      }
      out << ": " << EscapeText(problem.message) << "\n";
    }
  }
  out << Counted(check.units, "unit") << ": " << Counted(check.Count(TSiteSeverity::Error), "error")
      << ", " << Counted(check.Count(TSiteSeverity::Warning), "warning") << "\n";
}

std::string CheckJson(const TSiteCheck& check) {
  // The ordered type keeps keys as inserted, where plain nlohmann::json would sort them by name.
  nlohmann::ordered_json problems = nlohmann::ordered_json::array();
  for (const TSiteProblem& problem : check.problems) {
    nlohmann::ordered_json object;
    object["severity"] = SiteSeverityName(problem.severity);
    object["rule"] = problem.rule;
    object["units"] = problem.units;
    object["message"] = problem.message;
    object["message_ru"] = problem.messageRu;
    problems.push_back(std::move(object));
  }
  nlohmann::ordered_json json;
  json["problems"] = std::move(problems);
  json["summary"] = {{"units", check.units},
                     {"errors", check.Count(TSiteSeverity::Error)},
                     {"warnings", check.Count(TSiteSeverity::Warning)}};
  // Messages can quote bytes that are not valid UTF-8. The replace handler puts U+FFFD in their
  // place, where the default one would throw. The false keeps non-ASCII text such as Russian
  // unescaped.
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace kvl::cli
