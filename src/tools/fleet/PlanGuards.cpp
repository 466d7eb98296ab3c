/*
 * Finds the moves of a plan that clash, in two passes: the first maps device addresses to rows, so
 * that the second also catches a move onto a row further down. Only moves that hit no row go on to
 * CheckAddressMoves.
 */
#include "PlanGuards.h"

#include <algorithm>
#include <unordered_map>

#include "address/Ipv4Address.h"
#include "apply/ApplyText.h"

namespace kvl {

std::vector<TPlanProblem> CheckPlanMoves(const TFleetPlan& plan, const TGuardOptions& options,
                                         bool force, TLanguage language) {
  std::vector<TPlanProblem> problems;
  std::unordered_map<std::uint32_t, std::size_t> rowOfDevice;
  for (const TPlanRow& row : plan.rows) {
    if (const std::optional<std::uint32_t> device = AddressValue(row.device)) {
      // emplace keeps the first row when a device is listed twice.
      rowOfDevice.emplace(*device, row.row);
    }
  }
  std::vector<TAddressMove> moves;
  // Grows in step with moves, so that the verdict in checks[i] is reported against the right row.
  std::vector<std::size_t> rows;
  for (const TPlanRow& row : plan.rows) {
    const std::optional<std::uint32_t> target = NewStaticAddress(row.device, row.fields);
    if (!target) continue;
    if (const auto other = rowOfDevice.find(*target); other != rowOfDevice.end()) {
      problems.push_back({row.row, MoveOntoRowText(*target, other->second, language)});
      continue;
    }
    moves.push_back({row.device, *target});
    rows.push_back(row.row);
  }
  const std::vector<TMoveCheck> checks = CheckAddressMoves(moves, options);
  for (std::size_t i = 0; i < checks.size(); ++i) {
    if (checks[i].verdict != TMoveVerdict::Free && !force) {
      problems.push_back({rows[i], MoveCheckText(checks[i], language)});
    }
  }
  // Clashes within the plan were all added before the checks' findings, so row order has to be
  // restored.
  std::stable_sort(problems.begin(), problems.end(),
                   [](const TPlanProblem& a, const TPlanProblem& b) { return a.row < b.row; });
  return problems;
}

}  // namespace kvl
