/*
 * Turns the reads of a fleet scan into sorted rows and writes those as CSV or JSON. ScanRows
 * filters the outcome and has ScanRowFromRead map each kept read to a settings record; both
 * writers then take their cells from ScanCells, in the order of ScanColumns. The CSV path alone
 * guards cells against formulas, so SpreadsheetCellValue belongs to cells read back from CSV, not
 * to JSON values.
 */
#include "ScanTable.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "CsvTable.h"
#include "address/Targets.h"
#include "common/TextEscape.h"

namespace kvl {

TScanRow ScanRowFromRead(const std::string& device, const TFleetRead& read) {
  TScanRow row{device, FleetReadStatusName(read.status), read.reason, {}};
  if (read.status != TFleetReadStatus::Found) return row;
  // Filled apart from the row, so that a mapping that fails halfway leaves no partial settings in
  // it.
  TSettingsRecord record;
  std::string error;
  if (!RecordFromDeviceParams(read.params, record, error)) {
    row.status = FleetReadStatusName(TFleetReadStatus::Error);
    row.reason = error;
    return row;
  }
  row.record = std::move(record);
  return row;
}

std::vector<TScanRow> ScanRows(const TFleetOutcome<TFleetRead>& outcome, bool all) {
  std::vector<TScanRow> rows;
  for (const TFleetEntry<TFleetRead>& entry : outcome.entries) {
    if (!entry.result) continue;
    const TFleetReadStatus status = entry.result->status;
    if (entry.end == TFleetTaskEnd::Cancelled && status != TFleetReadStatus::Found) continue;
    // This tests the read's own status: a found unit whose values fail to map is still listed
    // without `all`, as an error.
    if (!all && status != TFleetReadStatus::Found && status != TFleetReadStatus::AuthError) {
      continue;
    }
    rows.push_back(ScanRowFromRead(entry.address, *entry.result));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const TScanRow& a, const TScanRow& b) {
    return AddressLess(a.device, b.device);
  });
  return rows;
}

const std::vector<std::string>& ScanColumns() {
  static const std::vector<std::string> columns = [] {
    std::vector<std::string> names{"device", "status", "reason"};
    for (std::string_view name : SettingsFieldNames()) names.emplace_back(name);
    return names;
  }();
  return columns;
}

std::vector<std::string> ScanCells(const TScanRow& row) {
  std::vector<std::string> cells{ToValidUtf8(row.device), ToValidUtf8(row.status),
                                 ToValidUtf8(row.reason)};
  // Must walk the same names as ScanColumns, since WriteScanJson pairs cells and columns by index.
  for (std::string_view name : SettingsFieldNames()) {
    cells.push_back(ToValidUtf8(row.record.Value(name)));
  }
  return cells;
}

namespace {

// The first characters of a cell that SpreadsheetSafeCell guards.
constexpr std::string_view kGuardedStarts = "=+-@\t\r'";

}  // namespace

std::string SpreadsheetSafeCell(std::string cell) {
  if (!cell.empty() && kGuardedStarts.find(cell.front()) != std::string_view::npos)
    cell.insert(cell.begin(), '\'');
  return cell;
}

std::string SpreadsheetCellValue(std::string cell) {
  // "'=1" becomes "=1" and "''a" becomes "'a", but "'a" stays: its second character is not
  // guarded, so the quote was not added here.
  if (cell.size() >= 2 && cell.front() == '\'' &&
      kGuardedStarts.find(cell[1]) != std::string_view::npos)
    cell.erase(cell.begin());
  return cell;
}

std::string WriteScanCsv(const std::vector<TScanRow>& rows) {
  std::vector<TCsvRow> table;
  table.reserve(rows.size() + 1);
  table.push_back(ScanColumns());
  for (const TScanRow& row : rows) {
    TCsvRow cells = ScanCells(row);
    for (std::string& cell : cells) cell = SpreadsheetSafeCell(std::move(cell));
    table.push_back(std::move(cells));
  }
  return WriteCsv(table);
}

std::string WriteScanJson(const std::vector<TScanRow>& rows) {
  const std::vector<std::string>& columns = ScanColumns();
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const TScanRow& row : rows) {
    const std::vector<std::string> cells = ScanCells(row);
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < columns.size(); ++i) object[columns[i]] = cells[i];
    array.push_back(std::move(object));
  }
  // dump throws on invalid UTF-8 by default, so the cells rely on the conversion in ScanCells.
  return array.dump(2) + "\n";
}

}  // namespace kvl
