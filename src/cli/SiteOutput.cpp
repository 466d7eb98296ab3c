#include "SiteOutput.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/TextEscape.h"
#include "site/StreamMap.h"

namespace kvl::cli {

namespace {

std::string Counted(std::size_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

std::string WriteOutputFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return "cannot write \"" + path + "\": " + std::strerror(errno);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.close();
  if (!file) return "cannot write \"" + path + "\": " + std::strerror(errno);
  return {};
}

std::string WriteMapFile(const std::string& path, const TSite& site, const TSiteCheck& check) {
  const std::string dot = StreamMapDot(site, check);
  if (path.ends_with(".dot")) return WriteOutputFile(path, dot);
  const TMapRender map = RenderMapSvg(dot);
  if (!map.Ok()) return map.error;
  return WriteOutputFile(path, map.svg);
}

void WriteCheckText(std::ostream& out, const TSiteCheck& check) {
  for (TSiteSeverity severity : {TSiteSeverity::Error, TSiteSeverity::Warning}) {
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
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace kvl::cli
