#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ApplyVerify.h"
#include "common/Language.h"

namespace kvl {

// The texts of applies, made here only: kvlctl prints them in English, the
// windows show them in Russian.

// One line saying how the apply of one unit ended, with why the journal could
// not record it when it could not.
std::string ApplyResultText(const TApplyResult& result, TLanguage language);

// Why a move is refused: "ip 10.0.0.7 is in use: a device answers there", or
// that the target is on none of this computer's networks (named).
std::string MoveCheckText(const TMoveCheck& check, TLanguage language);

// Why a plan row's new ip is refused: it is the device of another row.
std::string MoveOntoRowText(std::uint32_t target, std::size_t row, TLanguage language);

// A unit refused before anything was sent: "отклонено, ничего не отправлено: "
// and why.
std::string RefusedText(const std::string& why, TLanguage language);

// Why a plan row with no problem of its own is not applied: the plan was
// refused whole for the given rows.
std::string PlanRefusedByRowsText(const std::vector<std::size_t>& rows, TLanguage language);

// Why nothing was posted: the journal of changes cannot be used ("the
// journal cannot be used: " and the reason).
std::string JournalUnusableText(const std::string& error, TLanguage language);

// One field that the unit shows otherwise: "volume: wanted 40, unit has 75",
// or with the field's caption and the values as the windows show them.
std::string MismatchText(const TFieldMismatch& mismatch, TLanguage language);

// The short status: "verified", ... in English; "проверено", ... in Russian,
// where failed and refused are both "ошибка".
std::string ApplyStatusText(TApplyStatus status, TLanguage language);

// How many units ended in each status, indexed by TApplyStatus.
using TApplyCounts = std::array<std::size_t, 6>;

// The totals of a run over many units: "8 units: 8 verified, 0 unverified,
// 0 mismatch, 0 failed, 0 refused, 0 unchanged"; in Russian "Запись окончена.
// проверено: 4, ошибка: 1", naming only the statuses that occurred, and the
// units the window left out on purpose (a field their kind lacks), when any.
std::string ApplySummaryText(const TApplyCounts& counts, TLanguage language,
                             std::size_t skipped = 0);

// The state of a unit left out of a change on purpose: "skipped", "пропущено".
std::string SkippedText(TLanguage language);

}  // namespace kvl
