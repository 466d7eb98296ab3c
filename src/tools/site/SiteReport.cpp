/*
 * Writes the report as one HTML page, top to bottom: summary, networks, units, problems, map.
 * SiteReportHtml first picks the found and refused rows and counts them by kind and network,
 * because the summary stands ahead of the tables. Values from the scan and the check are escaped
 * by Html as they are written, while the map goes in last as ready markup. The check is optional,
 * and its pointer is tested before each use.
 */
#include "SiteReport.h"

#include <array>
#include <ctime>
#include <map>
#include <sstream>

#include "address/Ipv4Address.h"
#include "common/TextEscape.h"
#include "fleet/FleetReader.h"
#include "settings/SettingsRecord.h"

namespace kvl {

namespace {

// Text of the page as HTML: DisplayText's, with the markup characters as
// references. Every text of the page goes through here.
std::string Html(std::string_view text) {
  // Each input character is looked at once, so the "&" of a reference just written is not escaped
  // again. Going byte by byte keeps Cyrillic intact, as no byte of a multibyte UTF-8 character
  // equals an ASCII one.
  std::string out;
  for (char c : DisplayText(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string KindText(const std::string& kind) {
  if (kind == "ok") return "ОК";
  if (kind == "ck") return "ЦК";
  return "?";
}

// The network a unit's static settings put it in, "DHCP", or "—".
std::string NetworkOf(const TScanRow& row) {
  if (row.record.Value(kFieldNetwork) == "dhcp") return "DHCP";
  const std::optional<std::uint32_t> ip = AddressValue(row.record.Value(kFieldIp));
  const std::optional<std::uint32_t> mask = AddressValue(row.record.Value(kFieldMask));
  // This text is also a key of the network table, so units without a usable address or mask are
  // counted together in one row.
  if (!ip || !mask) return "—";
  return AddressText(*ip & *mask) + "/" + std::to_string(PrefixLength(*mask));
}

// The classes error and warning must match the names SiteSeverityName returns, which the problem
// table writes as class attributes.
constexpr const char* kStyle =
    "body{font-family:'DejaVu Sans','Liberation Sans',Arial,sans-serif;font-size:13px;"
    "margin:24px;color:#1a1a1a}"
    "h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:24px 0 8px}"
    "table{border-collapse:collapse;margin:4px 0}"
    "th,td{border:1px solid #b8c2cc;padding:2px 6px;text-align:left;vertical-align:top}"
    "th{background:#e8eef5}.error{color:#c62828;font-weight:bold}.warning{color:#a15c00}"
    ".made{color:#555}.map svg{max-width:100%;height:auto}";

}  // namespace

std::string SiteReportHtml(const std::vector<TScanRow>& rows, const TReportParts& parts) {
  const std::string found = FleetReadStatusName(TFleetReadStatus::Found);
  const std::string authError = FleetReadStatusName(TFleetReadStatus::AuthError);
  // Pointers into the caller's rows, which outlive the call, spare a copy of each record.
  std::vector<const TScanRow*> units;
  for (const TScanRow& row : rows) {
    if (row.status == found || row.status == authError) units.push_back(&row);
  }
  std::size_t ok = 0, ck = 0, other = 0;
  // Network: (OK units, CK units).
  std::map<std::string, std::pair<std::size_t, std::size_t>> networks;
  for (const TScanRow* row : units) {
    // A refused unit gets an empty kind and so falls under the unchecked ones.
    const std::string kind = row->status == found ? row->record.Value(kFieldKind) : "";
    if (kind == "ok") ++ok;
    if (kind == "ck") ++ck;
    if (kind != "ok" && kind != "ck") {
      ++other;
      continue;
    }
    auto& [okCount, ckCount] = networks[NetworkOf(*row)];
    ++(kind == "ok" ? okCount : ckCount);
  }

  std::ostringstream page;
  page << "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
       << "<title>Отчёт об объекте</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n"
       << "<h1>Отчёт об объекте: узлы КВЛ 500 IP</h1>\n"
       << "<p class=\"made\">Составлен: " << Html(parts.madeAt) << "</p>\n";

  page << "<h2>Сводка</h2>\n<p>Узлов: " << units.size() << " (ОК: " << ok << ", ЦК: " << ck
       << ", не проверено: " << other << ")";
  if (parts.check != nullptr) {
    page << ". Ошибок: " << parts.check->Count(TSiteSeverity::Error)
         << ", предупреждений: " << parts.check->Count(TSiteSeverity::Warning);
  }
  page << ".</p>\n<table>\n<tr><th>Сеть</th><th>ОК</th><th>ЦК</th></tr>\n";
  for (const auto& [network, counts] : networks) {
    page << "<tr><td>" << Html(network) << "</td><td>" << counts.first << "</td><td>"
         << counts.second << "</td></tr>\n";
  }
  page << "</table>\n";

  page << "<h2>Узлы</h2>\n<table>\n<tr><th>Адрес</th><th>Состояние</th><th>Тип</th>"
          "<th>Сеть</th><th>IP-адрес</th><th>Маска</th><th>Шлюз</th><th>Громкость</th>"
          "<th>Поток</th><th>Адрес потока</th><th>Полоса, кбит/с</th><th>Произносить IP</th>"
          "</tr>\n";
  for (const TScanRow* row : units) {
    const TSettingsRecord& r = row->record;
    const bool isFound = row->status == found;
    const std::string network = r.Value(kFieldNetwork);
    const std::string spoken = r.Value(kFieldSpokenIp);
    // The cells follow the order of the header row above, so change both together: too few values
    // would compile and leave empty cells at the end. Network and spoken-IP values other than the
    // expected ones are shown as they are.
    const std::array<std::string, 12> cells = {
        row->device,
        isFound ? "найден" : "неверный пароль",
        isFound ? KindText(r.Value(kFieldKind)) : "",
        network == "dhcp" ? "DHCP" : (network == "static" ? "статический" : network),
        r.Value(kFieldIp),
        r.Value(kFieldMask),
        r.Value(kFieldGateway),
        r.Value(kFieldVolume),
        r.Has(kFieldConnection) ? r.Value(kFieldConnection) : r.Value(kFieldStreamType),
        r.Value(kFieldStreamAddress),
        r.Value(kFieldBandwidth),
        spoken == "yes" ? "да" : (spoken == "no" ? "нет" : spoken)};
    page << "<tr>";
    for (const std::string& cell : cells) page << "<td>" << Html(cell) << "</td>";
    page << "</tr>\n";
  }
  page << "</table>\n";

  page << "<h2>Проблемы</h2>\n";
  if (parts.check == nullptr || parts.check->problems.empty()) {
    page << "<p>Проблем не найдено.</p>\n";
  } else {
    page << "<table>\n<tr><th>Важность</th><th>Проблема</th><th>Узлы</th></tr>\n";
    for (const TSiteProblem& problem : parts.check->problems) {
      const bool error = problem.severity == TSiteSeverity::Error;
      // Joined raw and escaped once when written below.
      std::string named;
      for (const std::string& device : problem.units) {
        named += (named.empty() ? "" : ", ") + device;
      }
      page << "<tr><td class=\"" << SiteSeverityName(problem.severity) << "\">"
           << (error ? "ошибка" : "предупреждение") << "</td><td>" << Html(problem.messageRu)
           << "</td><td>" << Html(named) << "</td></tr>\n";
    }
    page << "</table>\n";
  }

  page << "<h2>Карта потоков</h2>\n<div class=\"map\">\n";
  // The map of a large site runs to tens of megabytes: copied once.
  constexpr std::string_view kEnd = "\n</div>\n</body>\n</html>\n";
  // Calling str() on the moved stream hands over its buffer instead of copying it, so page must
  // not be used for output after this.
  std::string html = std::move(page).str();
  // Room for the whole document at once, so that neither append below reallocates.
  html.reserve(html.size() + parts.mapHtml.size() + kEnd.size());
  // Not escaped, since it is markup: the caller must pass a finished element.
  html += parts.mapHtml;
  html += kEnd;
  return html;
}

std::string ReportTimeNow() {
  const std::time_t now = std::time(nullptr);
  // localtime_r fills this local struct, where localtime would use one shared by all threads.
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  // The text takes 25 characters for a four-digit year, well within the buffer. strftime returns
  // the length without the terminating null, which is what the string needs.
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  return std::string(text, length);
}

}  // namespace kvl
