/*
 * Turns the text of a saved scan, CSV or JSON, into checked rows, or into a list of problems with
 * no rows at all. ParseScanFile picks the format by the first non-blank byte, and both parsers
 * feed one TScanFileBuilder, which applies the same rules to either. Column names are checked
 * before any cell is stored, since the value checks rely on known names. Problems are gathered
 * rather than stopping at the first, and Finish then orders them by row.
 */
#include "ScanFile.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

#include "address/Ipv4Address.h"
#include "common/FlatJson.h"
#include "common/SmallFileReading.h"
#include "fleet/CsvTable.h"
#include "fleet/FleetReader.h"
#include "settings/FieldTable.h"
#include "settings/RecordCheck.h"
#include "settings/SettingsRecord.h"

namespace kvl {

namespace {

bool IsScanStatus(std::string_view status) {
  // The accepted words come from FleetReadStatusName, so they stay the same as the names given to
  // these statuses elsewhere. A status missing from this list is refused.
  for (TFleetReadStatus s :
       {TFleetReadStatus::Found, TFleetReadStatus::AuthError, TFleetReadStatus::NotAUnit,
        TFleetReadStatus::NoAnswer, TFleetReadStatus::Error}) {
    if (status == FleetReadStatusName(s)) return true;
  }
  return false;
}

bool IsScanColumn(std::string_view name) {
  return name == "device" || name == "status" || name == "reason" || IsSettingsField(name);
}

// Whether a scan may hold the value of a settings field. A scan writes the
// value of a field with choices as one of them, and "" for a field that the
// unit's kind lacks; addresses and the volume it writes as the unit held
// them, which may be no value of the field: the rules take such an address
// as matching nothing.
bool TakesValue(std::string_view name, std::string_view value) {
  // The result is used without a null test, so the name must be a settings field. AddRow handles
  // the three other columns itself, and both parsers call it only after CheckColumn has accepted
  // the names.
  const TFieldSpec* field = FindField(name);
  return value.empty() || field->check != TFieldCheck::Choice || FieldTakes(*field, value);
}

// Gathers rows and problems for one file, whichever format it came in. Columns are checked before
// AddRow, and Finish comes last, because it moves the gathered result out of the builder.
class TScanFileBuilder {
 public:
  void Problem(std::size_t row, std::string message) {
    FFile.problems.push_back({row, std::move(message)});
  }

  bool CheckColumn(std::size_t row, const std::string& name) {
    if (IsScanColumn(name)) return true;
    Problem(row, "unknown column \"" + name + "\"");
    return false;
  }

  void AddRow(std::size_t rowNumber,
              const std::vector<std::pair<std::string, std::string>>& cells) {
    TScanRow row;
    bool hasDevice = false;
    bool hasStatus = false;
    bool ok = true;
    for (const auto& [name, value] : cells) {
      if (name == "device") {
        hasDevice = true;
        // TakeDevice stands before "&& ok" so that it runs even when the row has already failed;
        // otherwise its problem would go unreported.
        ok = TakeDevice(rowNumber, value, row.device) && ok;
      } else if (name == "status") {
        hasStatus = true;
        row.status = value;
        if (!IsScanStatus(value)) {
          Problem(rowNumber, "status \"" + value + "\" is none of a scan's");
          ok = false;
        }
      } else if (name == "reason") {
        row.reason = value;
      } else if (!TakesValue(name, value)) {
        Problem(rowNumber, CheckFieldValue(name, value, TLanguage::English));
        ok = false;
      } else if (!value.empty()) {
        // An empty value is left out of the record, so an empty CSV cell and an absent JSON key
        // give the same row.
        row.record.Set(name, value);
      }
    }
    // Catches a JSON object that lacks the key; for CSV the header check has already required the
    // column.
    if (!hasDevice) {
      Problem(rowNumber, "no device");
      ok = false;
    }
    if (!hasStatus) {
      Problem(rowNumber, "no status");
      ok = false;
    }
    // A refused row is dropped here, but its device stays known to TakeDevice, so a later row with
    // the same address is still reported as a repeat.
    if (ok) FFile.rows.push_back(std::move(row));
  }

  TScanFile Finish() {
    // Stable, so the problems of one row keep the order in which they were found.
    std::stable_sort(
        FFile.problems.begin(), FFile.problems.end(),
        [](const TScanFileProblem& a, const TScanFileProblem& b) { return a.row < b.row; });
    // One problem refuses the whole file: a caller gets either all rows or none, never a partial
    // scan.
    if (!FFile.Ok()) FFile.rows.clear();
    return std::move(FFile);
  }

 private:
  // Writes the address to device in the form AddressText gives, and records it as taken by this
  // row. Returns false after reporting a problem.
  bool TakeDevice(std::size_t row, const std::string& value, std::string& device) {
    if (!IsHostIpAddress(value)) {
      Problem(row, "device \"" + value + "\" is no host address");
      return false;
    }
    // The dereference relies on the IsHostIpAddress check above having turned away text that is no
    // address.
    const std::uint32_t address = *AddressValue(value);
    device = AddressText(address);
    // Keyed by the numeric address rather than by its text. emplace leaves an existing entry
    // alone, so the message names the first row even at a third repeat.
    const auto [first, added] = FDevices.emplace(address, row);
    if (added) return true;
    Problem(row, "device " + device + " is named twice (first in row " +
                     std::to_string(first->second) + ")");
    return false;
  }

  TScanFile FFile;
  std::unordered_map<std::uint32_t, std::size_t> FDevices;
};

TScanFile ParseCsvScan(std::string_view text) {
  TScanFileBuilder builder;
  const TCsvTable table = ReadCsv(text);
  if (!table.Ok()) {
    builder.Problem(table.errorRow, "not CSV: " + table.error);
    return builder.Finish();
  }
  // A table without even a header row gives a result with no rows and no problems.
  if (table.rows.empty()) return builder.Finish();
  const std::vector<std::string>& header = table.rows.front();
  bool columnsOk = true;
  std::set<std::string> seen;
  for (const std::string& name : header) {
    // Every header name is checked before giving up, so one pass reports unknown, repeated and
    // missing columns together.
    columnsOk = builder.CheckColumn(1, name) && columnsOk;
    if (!seen.insert(name).second) {
      builder.Problem(1, "column \"" + name + "\" is named twice");
      columnsOk = false;
    }
  }
  for (const char* required : {"device", "status"}) {
    if (seen.count(required) == 0) {
      builder.Problem(1, std::string("no column \"") + required + "\"");
      columnsOk = false;
    }
  }
  // Rows are not read under a faulty header: their cells could not be matched to known fields.
  if (!columnsOk) return builder.Finish();
  for (std::size_t i = 1; i < table.rows.size(); ++i) {
    const std::vector<std::string>& cells = table.rows[i];
    // A row of another length is reported and skipped, since the loop below pairs cells with
    // header names by index.
    if (cells.size() != header.size()) {
      // The header is row 1, so table.rows[i] is reported as row i + 1, and the first data row as
      // row 2.
      builder.Problem(i + 1, std::to_string(cells.size()) + " cells where the header has " +
                                 std::to_string(header.size()));
      continue;
    }
    std::vector<std::pair<std::string, std::string>> named;
    for (std::size_t c = 0; c < cells.size(); ++c)
      named.emplace_back(header[c], SpreadsheetCellValue(cells[c]));
    builder.AddRow(i + 1, named);
  }
  return builder.Finish();
}

TScanFile ParseJsonScan(std::string_view text) {
  TScanFileBuilder builder;
  const auto onObject = [&builder](TFlatJsonObject&& object) {
    bool ok = true;
    for (const TFlatJsonProblem& problem : object.problems) {
      ok = false;
      switch (problem.kind) {
        case TFlatJsonProblem::TKind::NotObject:
          builder.Problem(object.index, "not a JSON object");
          break;
        case TFlatJsonProblem::TKind::NotString:
          builder.Problem(object.index, "\"" + problem.key + "\" has a value that is not a string");
          break;
        case TFlatJsonProblem::TKind::RepeatedKey:
          builder.Problem(object.index, "\"" + problem.key + "\" is given twice");
          break;
      }
    }
    // Names are checked even when the object already has problems, so that all of them are listed;
    // AddRow then runs only if none was found.
    for (const auto& [name, value] : object.members) {
      ok = builder.CheckColumn(object.index, name) && ok;
    }
    if (ok) builder.AddRow(object.index, object.members);
  };
  const TFlatJsonEnd end = ReadFlatJson(text, TFlatJsonShape::Array, onObject);
  switch (end.status) {
    case TFlatJsonEnd::TStatus::Read:
      return builder.Finish();
    case TFlatJsonEnd::TStatus::NotJson:
      // Builds a fresh result, so whatever the builder has gathered is dropped and the syntax
      // error is the only problem, at row 0 for the file as a whole.
      return TScanFile{{}, {{0, "not JSON: " + end.error}}};
    case TFlatJsonEnd::TStatus::OtherShape:
      break;
  }
  return TScanFile{{},
                   {{0, end.objectForArray ? "not a JSON array but one object; a scan file is an "
                                             "array of objects, as scan --json writes it"
                                           : "not a JSON array"}}};
}

}  // namespace

TScanFile ParseScanFile(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // An opening '{' also goes to the JSON parser, although only an array is accepted, so that a
  // lone object gets a message about its shape instead of CSV errors.
  if (first != std::string_view::npos && (text[first] == '[' || text[first] == '{'))
    return ParseJsonScan(text);
  return ParseCsvScan(text);
}

TScanFile LoadScanFile(const std::string& path) {
  const TSmallFileResult file = ReadSmallFile(path, kMaxScanFileBytes);
  const std::string named = "the scan file \"" + path + "\"";
  switch (file.status) {
    case TSmallFileStatus::Read:
      return ParseScanFile(file.bytes);
    case TSmallFileStatus::Missing:
      return {{}, {{0, named + " does not exist"}}};
    case TSmallFileStatus::Unusable:
      break;
  }
  return {{}, {{0, "cannot read " + named + ": " + file.reason}}};
}

}  // namespace kvl
