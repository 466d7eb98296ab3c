/*
 * Turns the text of a CSV or JSON plan into a TFleetPlan that is either accepted with its rows or
 * refused with problems. LoadPlanFile reads the bytes and passes them to ParsePlan, which picks a
 * parser by the first non-blank byte. Both parsers check the column names, turn records into
 * TRawRow and hand them to a TPlanBuilder, which checks values, finds addresses used twice and
 * gathers the rows. Finish or Refuse comes last and once, since either moves the plan out of the
 * builder.
 */
#include "FleetPlan.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

#include "CsvTable.h"
#include "address/Ipv4Address.h"
#include "common/ByteOrderMark.h"
#include "common/FlatJson.h"
#include "common/SmallFileReading.h"
#include "common/TextEscape.h"
#include "settings/GivenFields.h"
#include "settings/RecordCheck.h"

namespace kvl {

namespace {

constexpr std::string_view kColumnDevice = "device";

// Columns that a scan writes and a plan does not act on.
bool IsIgnoredColumn(std::string_view name) {
  return name == "status" || name == "reason";
}

// One row of the file before its values are checked: cells by column name.
struct TRawRow {
  std::size_t row = 0;
  std::vector<std::pair<std::string, std::string>> cells;
};

// Holds the state of one parse. A bad row does not stop the reading, so one run reports the
// problems of many rows, yet a single problem refuses the whole plan. Rows must be added in file
// order, or "first in row" in the messages would name the wrong one.
class TPlanBuilder {
 public:
  explicit TPlanBuilder(TLanguage language) : FLanguage(language) {}

  // The plan's wording: kvlctl's English, or the windows' Russian.
  bool Russian() const { return FLanguage == TLanguage::Russian; }

  // Keeps the first kMaxListedPlanProblems problems in row order and counts
  // the rest, so that a file of bad rows costs neither memory nor time.
  void Problem(std::size_t row, std::string message) {
    std::vector<TPlanProblem>& listed = FPlan.problems;
    if (listed.size() == kMaxListedPlanProblems) {
      // Either the new problem or the one it pushes out goes unlisted, so the count grows by one
      // in both cases. With 100 listed and the last at row 150, a problem of row 200 is only
      // counted, while one of row 40 drops the last and is listed.
      ++FPlan.unlistedProblems;
      if (listed.back().row <= row) return;
      listed.pop_back();
    }
    // Problems come in row order but for a few: the place is at the end then.
    const auto place = std::upper_bound(
        listed.begin(), listed.end(), row,
        [](std::size_t r, const TPlanProblem& problem) { return r < problem.row; });
    // upper_bound gives the place after problems of the same row, so those of one row stay in the
    // order they were found.
    listed.insert(place, TPlanProblem{row, std::move(message)});
  }

  // Whether a column name may stand in a plan; reports it when not.
  bool CheckColumn(std::size_t row, const std::string& name) {
    if (name == kColumnDevice || IsIgnoredColumn(name) || IsSettingsField(name)) return true;
    Problem(row, (Russian() ? "неизвестный столбец \"" : "unknown column \"") + name + "\"");
    return false;
  }

  void AddRow(const TRawRow& raw) {
    TPlanRow row{raw.row, {}, {}};
    bool hasDevice = false;
    bool ok = true;
    for (const auto& [name, value] : raw.cells) {
      if (name == kColumnDevice) {
        hasDevice = true;
        // TakeDevice stands before ok so that it runs even when an earlier cell failed. Otherwise
        // the preview would lack the device, and a later row naming it again would go unnoticed.
        ok = TakeDevice(raw.row, value, row.device) && ok;
        continue;
      }
      // An unknown name is passed over silently because CheckColumn is what reports it. Leaving
      // out empty values means that a field present in row.fields is one the plan really sets.
      if (IsIgnoredColumn(name) || value.empty() || !IsSettingsField(name)) continue;
      if (std::string error = CheckFieldValue(name, value, FLanguage); !error.empty()) {
        Problem(raw.row, error);
        ok = false;
        continue;
      }
      row.fields.push_back({name, value});
    }
    // A CSV header without this column already holds back its rows, so this catches JSON objects
    // that lack the key.
    if (!hasDevice) {
      Problem(raw.row, Russian() ? "не указан device" : "no device");
      ok = false;
    }
    // What the row's fields break among themselves needs no unit: found now,
    // the plan is refused before any row is sent.
    if (ok) {
      if (std::string error = CheckGivenTogether(row.fields, FLanguage); !error.empty()) {
        Problem(raw.row, error);
        ok = false;
      }
    }
    // Only a row without problems claims its static ip, so no later row is reported for sharing
    // one with a rejected row. A device, in contrast, is claimed even if other cells of its row
    // fail.
    if (ok) ok = CheckStaticIp(row);
    // Once the plan is refused, its rows are only shown: a file of bad rows
    // costs no more than the preview.
    if (FPlan.Ok() || FRead.size() < kMaxPreviewPlanRows) FRead.push_back(std::move(row));
    ++FRowCount;
  }

  // A file that could not be read as a whole is that one problem.
  TFleetPlan Refuse(std::size_t row, std::string message) {
    // Problems found before the reading failed are dropped. The rows in FRead are not handed over
    // either, so such a plan has no preview.
    FPlan = {};
    Problem(row, std::move(message));
    return std::move(FPlan);
  }

  TFleetPlan Finish() {
    // Rows that the parsers hold back are not counted but have left a problem, which already
    // explains the refusal.
    if (FRowCount == 0 && FPlan.problems.empty())
      Problem(0, Russian() ? "в плане нет ни одного блока" : "the plan names no unit");
    if (FPlan.Ok()) {
      FPlan.rows = std::move(FRead);
    } else {
      // Rows gathered while the plan was still good may exceed the preview. If 70000 good rows
      // precede a bad one, FRead holds 70000 and is cut to 65536 here.
      if (FRead.size() > kMaxPreviewPlanRows) FRead.resize(kMaxPreviewPlanRows);
      FPlan.preview = std::move(FRead);
    }
    return std::move(FPlan);
  }

 private:
  // Claims the address for this row and stores its text as AddressText writes it. Returns false,
  // with the problem reported, for a value that is no host address or one that an earlier row has
  // claimed.
  bool TakeDevice(std::size_t row, const std::string& value, std::string& device) {
    if (!IsHostIpAddress(value)) {
      Problem(row, "device \"" + value +
                       (Russian() ? "\": это не адрес узла" : "\" is no host address"));
      device = value;  // as given, for the preview
      return false;
    }
    // The value is dereferenced unchecked, which relies on the IsHostIpAddress test above.
    const std::uint32_t address = *AddressValue(value);
    device = AddressText(address);
    // emplace leaves an existing entry alone, so with one device in rows 2, 4 and 7 both later
    // rows are told of row 2.
    const auto [first, added] = FDevices.emplace(address, row);
    if (!added) {
      Problem(row, "device " + device +
                       (Russian() ? " указан дважды (впервые в строке "
                                  : " is named twice (first in row ") +
                       std::to_string(first->second) + ")");
      return false;
    }
    return true;
  }

  // Two units given the same static address would take it from each other.
  bool CheckStaticIp(const TPlanRow& row) {
    std::string ip;
    bool dhcp = false;
    for (const TSettingsField& field : row.fields) {
      if (field.name == kFieldIp) ip = field.value;
      if (field.name == kFieldNetwork) dhcp = field.value == "dhcp";
    }
    // An ip beside network "dhcp" is not claimed: two rows with the same ip clash only if neither
    // says dhcp.
    if (ip.empty() || dhcp) return true;
    const std::optional<std::uint32_t> address = AddressValue(ip);
    if (!address) return true;
    const auto [first, added] = FStaticIps.emplace(*address, row.row);
    if (added) return true;
    Problem(row.row, "ip " + AddressText(*address) +
                         (Russian() ? " задан дважды (впервые в строке "
                                    : " is given twice (first in row ") +
                         std::to_string(first->second) + ")");
    return false;
  }

  TLanguage FLanguage;
  TFleetPlan FPlan;
  // Every row read, accepted or not: the plan's rows once it is accepted,
  // else its preview.
  std::vector<TPlanRow> FRead;
  // Counts rejected rows too, and those no longer kept in FRead.
  std::size_t FRowCount = 0;
  std::unordered_map<std::uint32_t, std::size_t> FDevices;
  std::unordered_map<std::uint32_t, std::size_t> FStaticIps;
};

// Why a text is no CSV, in the windows' Russian.
std::string CsvTroubleText(TCsvReadEnd::TTrouble trouble) {
  switch (trouble) {
    case TCsvReadEnd::TTrouble::OutOfMemory:
      return "не хватило памяти";
    case TCsvReadEnd::TTrouble::Quoting:
      return "не CSV: кавычки не на месте (кавычка внутри поля без кавычек, текст после "
             "закрывающей кавычки или незакрытая кавычка)";
    case TCsvReadEnd::TTrouble::None:
    case TCsvReadEnd::TTrouble::Other:
      break;
  }
  return "не CSV";
}

// Rows are named by the line of the file they start at.
TFleetPlan ParseCsvPlan(std::string_view text, TLanguage language) {
  TPlanBuilder builder(language);
  const bool ru = builder.Russian();
  std::vector<std::string> header;
  // 0 means that no header has been seen yet, which works because lines are numbered from 1.
  std::size_t headerLine = 0;
  bool columnsOk = true;
  const auto onRow = [&](TCsvRow&& cells, std::size_t line) {
    if (headerLine == 0) {
      header = std::move(cells);
      headerLine = line;
      // The transparent std::less<> lets count() below take the string_view kColumnDevice without
      // building a string.
      std::set<std::string, std::less<>> seen;
      for (const std::string& name : header) {
        // CheckColumn comes first in the && so that each bad name in the header is reported, not
        // just the first.
        columnsOk = builder.CheckColumn(line, name) && columnsOk;
        if (!seen.insert(name).second) {
          builder.Problem(line, (ru ? "столбец \"" : "column \"") + name +
                                    (ru ? "\" указан дважды" : "\" is named twice"));
          columnsOk = false;
        }
      }
      if (seen.count(kColumnDevice) == 0) {
        builder.Problem(line, ru ? "нет столбца \"device\"" : "no column \"device\"");
        columnsOk = false;
      }
      return;
    }
    // header[c] below is indexed by cell, so a row of another width must not get past this point.
    if (cells.size() != header.size()) {
      builder.Problem(line, ru ? "ячеек " + std::to_string(cells.size()) + ", а в заголовке " +
                                     std::to_string(header.size())
                               : std::to_string(cells.size()) + " cells where the header has " +
                                     std::to_string(header.size()));
      return;
    }
    // With a bad header the rows are still checked for width, but their values are not, and the
    // preview stays empty.
    if (!columnsOk) return;
    TRawRow raw{line, {}};
    raw.cells.reserve(cells.size());
    // Names are copied because later rows need the header again; the cells belong to this row and
    // are moved.
    for (std::size_t c = 0; c < cells.size(); ++c)
      raw.cells.emplace_back(header[c], std::move(cells[c]));
    builder.AddRow(raw);
  };
  const TCsvReadEnd end = ReadCsvRows(text, onRow);
  if (!end.Ok())
    return builder.Refuse(end.errorLine,
                          ru ? CsvTroubleText(end.trouble) : "not CSV: " + end.error);
  return builder.Finish();
}

TFleetPlan ParseJsonPlan(std::string_view text, TLanguage language) {
  TPlanBuilder builder(language);
  const bool ru = builder.Russian();
  const auto onObject = [&builder, ru](TFlatJsonObject&& object) {
    bool ok = true;
    // An object with problems still has its remaining keys checked below, but it is not added and
    // so is missing from the preview.
    for (const TFlatJsonProblem& problem : object.problems) {
      ok = false;
      switch (problem.kind) {
        case TFlatJsonProblem::TKind::NotObject:
          builder.Problem(object.index, ru ? "не объект JSON" : "not a JSON object");
          break;
        case TFlatJsonProblem::TKind::NotString:
          builder.Problem(object.index, "\"" + problem.key +
                                            (ru ? "\": значение не строка"
                                                : "\" has a value that is not a string"));
          break;
        case TFlatJsonProblem::TKind::RepeatedKey:
          builder.Problem(object.index,
                          "\"" + problem.key + (ru ? "\" указан дважды" : "\" is given twice"));
          break;
      }
    }
    TRawRow raw{object.index, {}};
    for (auto& [name, value] : object.members) {
      // The name must be checked before the next line moves it away.
      ok = builder.CheckColumn(object.index, name) && ok;
      raw.cells.emplace_back(std::move(name), std::move(value));
    }
    if (ok) builder.AddRow(raw);
  };
  const TFlatJsonEnd end = ReadFlatJson(text, TFlatJsonShape::Array, onObject);
  switch (end.status) {
    case TFlatJsonEnd::TStatus::Read:
      return builder.Finish();
    case TFlatJsonEnd::TStatus::NotJson:
      // Rows of a JSON plan are positions in the array, so a syntax error is reported for row 0,
      // the plan as a whole.
      return builder.Refuse(0, ru ? "не JSON: ошибка в строке " + std::to_string(end.errorLine)
                                  : "not JSON: " + end.error);
    case TFlatJsonEnd::TStatus::OtherShape:
      break;
  }
  if (ru) {
    return builder.Refuse(0, end.objectForArray
                                 ? "не массив JSON, а один объект; план - массив объектов, "
                                   "как в сохранённой таблице"
                                 : "не массив JSON");
  }
  return builder.Refuse(0, end.objectForArray
                               ? "not a JSON array but one object; a plan is an array of "
                                 "objects, as scan --json writes it"
                               : "not a JSON array");
}

}  // namespace

TFleetPlan ParsePlan(std::string_view text, TLanguage language) {
  // The mark has to go first: as the first byte found below, it would send a JSON plan to the CSV
  // parser.
  text = WithoutByteOrderMark(text);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // A lone object is no valid plan, but sending '{' to the JSON parser gets it a message about the
  // missing array instead of CSV errors. Empty or blank text goes to the CSV parser.
  if (first != std::string_view::npos && (text[first] == '[' || text[first] == '{'))
    return ParseJsonPlan(text, language);
  return ParseCsvPlan(text, language);
}

TFleetPlan LoadPlanFile(const std::string& path, TLanguage language) {
  const TSmallFileResult file = ReadSmallFile(path, kMaxPlanFileBytes);
  const bool ru = language == TLanguage::Russian;
  const std::string named = (ru ? "файл плана \"" : "the plan file \"") + path + "\"";
  switch (file.status) {
    case TSmallFileStatus::Read:
      // Tested before parsing, since problems quote names and values from the file.
      if (!IsUtf8Text(file.bytes))
        return {{}, {{0, named + (ru ? ": это не текст в UTF-8" : " is not UTF-8 text")}}};
      return ParsePlan(file.bytes, language);
    case TSmallFileStatus::Missing:
      // The initializer fills rows and then problems; the one problem is what makes Ok() false.
      return {{}, {{0, ru ? "файла плана \"" + path + "\" нет" : named + " does not exist"}}};
    case TSmallFileStatus::Unusable:
      break;
  }
  if (ru) return {{}, {{0, named + " не читается: " + file.reason}}};
  return {{}, {{0, "cannot read " + named + ": " + file.reason}}};
}

}  // namespace kvl
