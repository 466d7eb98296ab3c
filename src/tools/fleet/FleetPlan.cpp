#include "FleetPlan.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "CsvTable.h"
#include "Targets.h"
#include "address/Ipv4Address.h"
#include "exchange/SmallFileReading.h"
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

class TPlanBuilder {
 public:
  void Problem(std::size_t row, std::string message) {
    FPlan.problems.push_back({row, std::move(message)});
  }

  // Whether a column name may stand in a plan; reports it when not.
  bool CheckColumn(std::size_t row, const std::string& name) {
    if (name == kColumnDevice || IsIgnoredColumn(name) || IsSettingsField(name)) return true;
    Problem(row, "unknown column \"" + name + "\"");
    return false;
  }

  void AddRow(const TRawRow& raw) {
    TPlanRow row{raw.row, {}, {}};
    bool hasDevice = false;
    bool ok = true;
    for (const auto& [name, value] : raw.cells) {
      if (name == kColumnDevice) {
        hasDevice = true;
        ok = TakeDevice(raw.row, value, row.device) && ok;
        continue;
      }
      if (IsIgnoredColumn(name) || value.empty() || !IsSettingsField(name)) continue;
      if (std::string error = CheckFieldValue(name, value); !error.empty()) {
        Problem(raw.row, error);
        ok = false;
        continue;
      }
      row.fields.push_back({name, value});
    }
    if (!hasDevice) {
      Problem(raw.row, "no device");
      ok = false;
    }
    if (ok) ok = CheckStaticIp(row);
    if (ok) FPlan.rows.push_back(std::move(row));
  }

  TFleetPlan Finish(bool readAll) {
    if (readAll && FPlan.rows.empty() && FPlan.problems.empty()) {
      Problem(0, "the plan names no unit");
    }
    std::stable_sort(FPlan.problems.begin(), FPlan.problems.end(),
                     [](const TPlanProblem& a, const TPlanProblem& b) { return a.row < b.row; });
    if (!FPlan.Ok()) FPlan.rows.clear();
    return std::move(FPlan);
  }

 private:
  bool TakeDevice(std::size_t row, const std::string& value, std::string& device) {
    if (!IsHostIpAddress(value)) {
      Problem(row, "device \"" + value + "\" is no host address");
      return false;
    }
    const std::uint32_t address = *AddressValue(value);
    device = AddressText(address);
    const auto [first, added] = FDevices.emplace(address, row);
    if (!added) {
      Problem(row, "device " + device + " is named twice (first in row " +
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
    if (ip.empty() || dhcp) return true;
    const std::optional<std::uint32_t> address = AddressValue(ip);
    if (!address) return true;
    const auto [first, added] = FStaticIps.emplace(*address, row.row);
    if (added) return true;
    Problem(row.row, "ip " + AddressText(*address) + " is given twice (first in row " +
                         std::to_string(first->second) + ")");
    return false;
  }

  TFleetPlan FPlan;
  std::unordered_map<std::uint32_t, std::size_t> FDevices;
  std::unordered_map<std::uint32_t, std::size_t> FStaticIps;
};

TFleetPlan ParseCsvPlan(std::string_view text) {
  TPlanBuilder builder;
  const TCsvTable table = ReadCsv(text);
  if (!table.Ok()) {
    std::string message = table.error;
    const std::string prefix = "row " + std::to_string(table.errorRow) + ": ";
    if (message.starts_with(prefix)) message.erase(0, prefix.size());
    builder.Problem(table.errorRow, "not CSV: " + message);
    return builder.Finish(false);
  }
  if (table.rows.empty()) return builder.Finish(true);

  const std::vector<std::string>& header = table.rows.front();
  bool columnsOk = true;
  std::map<std::string, std::size_t> seen;
  for (const std::string& name : header) {
    columnsOk = builder.CheckColumn(1, name) && columnsOk;
    if (!seen.emplace(name, 0).second) {
      builder.Problem(1, "column \"" + name + "\" is named twice");
      columnsOk = false;
    }
  }
  if (seen.count(std::string(kColumnDevice)) == 0) {
    builder.Problem(1, "no column \"device\"");
    columnsOk = false;
  }
  for (std::size_t i = 1; i < table.rows.size(); ++i) {
    const std::size_t rowNumber = i + 1;
    const std::vector<std::string>& cells = table.rows[i];
    if (cells.size() != header.size()) {
      builder.Problem(rowNumber, std::to_string(cells.size()) + " cells where the header has " +
                                     std::to_string(header.size()));
      continue;
    }
    if (!columnsOk) continue;
    TRawRow raw{rowNumber, {}};
    for (std::size_t c = 0; c < cells.size(); ++c) raw.cells.emplace_back(header[c], cells[c]);
    builder.AddRow(raw);
  }
  return builder.Finish(true);
}

TFleetPlan ParseJsonPlan(std::string_view text) {
  TPlanBuilder builder;
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_array()) {
    builder.Problem(0, "not a JSON array");
    return builder.Finish(false);
  }
  std::size_t rowNumber = 0;
  for (const nlohmann::ordered_json& element : json) {
    ++rowNumber;
    if (!element.is_object()) {
      builder.Problem(rowNumber, "not a JSON object");
      continue;
    }
    TRawRow raw{rowNumber, {}};
    bool ok = true;
    for (const auto& [name, value] : element.items()) {
      ok = builder.CheckColumn(rowNumber, name) && ok;
      if (!value.is_string()) {
        builder.Problem(rowNumber, "\"" + name + "\" has a value that is not a string");
        ok = false;
        continue;
      }
      raw.cells.emplace_back(name, value.get<std::string>());
    }
    if (ok) builder.AddRow(raw);
  }
  return builder.Finish(true);
}

}  // namespace

TFleetPlan ParsePlan(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && text[first] == '[') return ParseJsonPlan(text);
  return ParseCsvPlan(text);
}

TFleetPlan LoadPlanFile(const std::string& path) {
  const TSmallFileResult file = ReadSmallFile(path, kMaxPlanFileBytes);
  const std::string named = "the plan file \"" + path + "\"";
  switch (file.status) {
    case TSmallFileStatus::Read:
      return ParsePlan(file.bytes);
    case TSmallFileStatus::Missing:
      return {{}, {{0, named + " does not exist"}}};
    case TSmallFileStatus::Unusable:
      break;
  }
  return {{}, {{0, "cannot read " + named + ": " + file.reason}}};
}

TFleetOutcome<TApplyResult> ApplyPlan(const TFleetPlan& plan, TApplyOptions options,
                                      const TFleetOptions& fleet, TFleetHooks<TApplyResult> hooks) {
  if (options.exchange.cancel == nullptr) options.exchange.cancel = fleet.cancel;
  if (!hooks.isFound) {
    hooks.isFound = [](const TApplyResult& result) {
      return result.Status() == TApplyStatus::Verified ||
             result.Status() == TApplyStatus::Unverified ||
             result.Status() == TApplyStatus::Unchanged;
    };
  }
  std::vector<std::string> devices;
  std::unordered_map<std::string, const TPlanRow*> rowOf;
  devices.reserve(plan.rows.size());
  for (const TPlanRow& row : plan.rows) {
    devices.push_back(row.device);
    rowOf.emplace(row.device, &row);
  }
  return RunFleet<TApplyResult>(
      devices,
      [&](const std::string& device) {
        return ApplyDeviceSettings(device, rowOf.at(device)->fields, options);
      },
      fleet, hooks);
}

}  // namespace kvl
