#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/Language.h"
#include "settings/SettingsRecord.h"

namespace kvl {

// A plan file larger than this is refused unread (a /16 of units with every
// field filled stays well below it).
inline constexpr std::size_t kMaxPlanFileBytes = std::size_t{32} << 20;

// A refused plan lists at most this many problems and counts the rest.
inline constexpr std::size_t kMaxListedPlanProblems = 100;

// A refused plan shows at most this many of its rows.
inline constexpr std::size_t kMaxPreviewPlanRows = 65536;

// Row numbers: in a CSV plan, the line of the file at which the row starts
// (the header is usually row 1; blank lines and line breaks inside quoted
// cells count, as an editor shows them); in a JSON plan, the position of the
// object in the array, from 1. Row 0 is the plan as a whole.

// One unit of a plan: its address and the fields to put over its settings.
struct TPlanRow {
  std::size_t row = 0;
  std::string device;
  // The non-empty settings fields of the row in column order, "kind" among
  // them when given; each passed CheckFieldValue.
  std::vector<TSettingsField> fields;
};

struct TPlanProblem {
  std::size_t row = 0;
  std::string message;  // one line naming the column or value
};

struct TFleetPlan {
  std::vector<TPlanRow> rows;  // in plan order; empty when refused
  // In row order, at most kMaxListedPlanProblems; the plan is refused when any.
  std::vector<TPlanProblem> problems;
  // The problems found beyond those listed.
  std::size_t unlistedProblems = 0;
  // When refused: its first kMaxPreviewPlanRows rows as read, with the
  // fields that passed their own checks (a device that is no address as
  // given), to show what the plan would change. Never applied.
  std::vector<TPlanRow> preview{};

  bool Ok() const { return problems.empty(); }
};

// The plan of a text in the form that `scan --json` writes (an array of
// objects of string values; chosen when the first non-blank byte is '[') or
// that `scan --csv` writes (a header row of column names, then a row per
// unit). "device" is required; "status" and "reason" are ignored; every other
// column must be a settings field; an empty value keeps the unit's value.
// The whole plan is checked before it is used: unknown or repeated columns
// (a JSON key given twice in an object too), rows of the wrong width, values
// outside their field's table, fields of a row that break a rule among
// themselves (CheckGivenTogether), a device that is no host address, a device
// named twice, two rows giving the same static ip, a plan without units. The
// problems are listed with their rows, worded in kvlctl's English or the
// windows' Russian. A leading byte order mark is skipped; a text whose first
// non-blank byte is '[' or '{' is read as JSON. Time and memory grow linearly
// with the text.
TFleetPlan ParsePlan(std::string_view text, TLanguage language = TLanguage::English);

// Reads a plan file of at most kMaxPlanFileBytes without blocking (a FIFO or
// a device is refused) and parses it; a file that cannot be read, or is not
// UTF-8 text, is one problem of row 0 naming the file.
TFleetPlan LoadPlanFile(const std::string& path, TLanguage language = TLanguage::English);

}  // namespace kvl
