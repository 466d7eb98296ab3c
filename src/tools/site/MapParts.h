#pragma once

#include <cstddef>
#include <vector>

#include "SiteModel.h"

namespace kvl {

// One part of a stream map that is drawn in parts.
struct TMapPart {
  std::vector<std::size_t> units;    // the units drawn on it, in unit order
  std::vector<std::size_t> streams;  // the streams drawn on it, in stream order
};

struct TMapParts {
  std::vector<TMapPart> parts;      // at least one
  std::vector<std::size_t> partOf;  // by unit: the index of its part
};

// The site's units in parts of at most `partUnits` units (one at least). The
// units that streams join, directly or through a group or address, go into
// one part when they fit into it, else into the next; only a set larger than
// a part is split. A stream is drawn on the part of its receiver, or of its
// sender when it has no receiving unit.
TMapParts SplitMapParts(const TSite& site, std::size_t partUnits);

}  // namespace kvl
