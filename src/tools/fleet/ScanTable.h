#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "FleetEngine.h"
#include "FleetReader.h"
#include "settings/SettingsRecord.h"

namespace kvl {

// One address of a scan as the scan prints it and a plan reads it back.
struct TScanRow {
  std::string device;      // the address
  std::string status;      // FleetReadStatusName, or "error" when a value cannot be shown
  std::string reason;      // the message of the read; empty when found
  TSettingsRecord record;  // the unit's settings; empty unless found
};

// The row of one read. A unit whose values cannot be shown is an error with
// the mapping's message, and its record stays empty.
TScanRow ScanRowFromRead(const std::string& device, const TFleetRead& read);

// The rows of a scan sorted by address: every address that was read when
// `all`, else only "found" and "auth-error". Addresses that a cancel kept from
// being read, or whose read it cut short without finding a unit, are left out.
std::vector<TScanRow> ScanRows(const TFleetOutcome<TFleetRead>& outcome, bool all);

// "device", "status", "reason", then every settings field name in table order.
const std::vector<std::string>& ScanColumns();

// The row's values in the order of ScanColumns, as valid UTF-8 (other bytes
// stand for the characters of their codes); "" for a field the unit's kind
// does not have.
std::vector<std::string> ScanCells(const TScanRow& row);

// The cell as a spreadsheet shows it and never runs it: a leading '=', '+',
// '-', '@', tab or CR (a formula, for a spreadsheet) gets a "'" before it,
// and so does a leading "'" (which a spreadsheet takes as that mark), so that
// SpreadsheetCellValue can tell the two apart. No value of a field a plan
// takes begins so, and a plan refuses what does.
std::string SpreadsheetSafeCell(std::string cell);

// The value of a cell that SpreadsheetSafeCell wrote: the "'" it added taken
// off again, and nothing else.
std::string SpreadsheetCellValue(std::string cell);

// RFC 4180 CSV: a header row of ScanColumns, then one row per scan row, every
// cell made SpreadsheetSafeCell.
std::string WriteScanCsv(const std::vector<TScanRow>& rows);

// One JSON array of objects, keys in the order of ScanColumns, every value a
// string; indented by two and ended by a line end.
std::string WriteScanJson(const std::vector<TScanRow>& rows);

}  // namespace kvl
