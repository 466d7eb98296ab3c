#pragma once

#include <QString>
#include <vector>

#include "settings/ChangePreview.h"

namespace kvl {

// What a change does to one unit, as the fleet window's dialogs show it:
// "volume: 75 -> 40; ...", "без изменений", or why it is not known.
QString UnitPreviewText(const kvl::TUnitPreview& preview);

// How many units each field change touches, then the units left unchanged
// and those not read: "Изменится: volume: 12 устр., без изменений: 1 устр.";
// "" when nothing is counted.
QString FieldCountText(const std::vector<kvl::TUnitPreview>& previews);

}  // namespace kvl
