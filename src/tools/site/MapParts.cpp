#include "MapParts.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_map>

namespace kvl {

namespace {

// The sets of units that streams join, as a forest: each set's root is the
// unit it was joined under.
class TUnitSets {
 public:
  explicit TUnitSets(std::size_t units) : FParent(units) {
    std::iota(FParent.begin(), FParent.end(), std::size_t{0});
  }

  std::size_t Root(std::size_t unit) {
    while (FParent[unit] != unit) unit = FParent[unit] = FParent[FParent[unit]];
    return unit;
  }

  void Join(std::size_t a, std::size_t b) { FParent[Root(a)] = Root(b); }

 private:
  std::vector<std::size_t> FParent;
};

// The node of a stream's end that is no unit: its group, or the address where
// no fitting unit is; "" when both ends are units.
std::string OtherEnd(const TSiteStream& stream) {
  if (stream.kind == TStreamKind::MulticastSend || stream.kind == TStreamKind::MulticastReceive)
    return "g " + stream.address;
  if (!stream.fromUnit || !stream.toUnit) return "a " + stream.address;
  return {};
}

}  // namespace

TMapParts SplitMapParts(const TSite& site, std::size_t partUnits) {
  partUnits = std::max<std::size_t>(partUnits, 1);
  TMapParts map;
  map.partOf.assign(site.units.size(), 0);
  if (site.units.size() <= partUnits) {
    TMapPart whole;
    whole.units.resize(site.units.size());
    std::iota(whole.units.begin(), whole.units.end(), std::size_t{0});
    whole.streams.resize(site.streams.size());
    std::iota(whole.streams.begin(), whole.streams.end(), std::size_t{0});
    map.parts.push_back(std::move(whole));
    return map;
  }

  TUnitSets sets(site.units.size());
  std::unordered_map<std::string, std::size_t> firstAtEnd;  // group or address: a unit at it
  for (const TSiteStream& stream : site.streams) {
    const std::size_t unit = stream.toUnit ? *stream.toUnit : *stream.fromUnit;
    if (stream.fromUnit && stream.toUnit) sets.Join(*stream.fromUnit, *stream.toUnit);
    if (const std::string end = OtherEnd(stream); !end.empty()) {
      const auto [first, added] = firstAtEnd.emplace(end, unit);
      if (!added) sets.Join(unit, first->second);
    }
  }
  // The sets in the order of their first units, each in unit order.
  std::vector<std::vector<std::size_t>> joined;
  std::unordered_map<std::size_t, std::size_t> setOfRoot;
  for (std::size_t i = 0; i < site.units.size(); ++i) {
    const auto [entry, added] = setOfRoot.emplace(sets.Root(i), joined.size());
    if (added) joined.emplace_back();
    joined[entry->second].push_back(i);
  }

  std::size_t room = 0;
  for (const std::vector<std::size_t>& set : joined) {
    if (set.size() > room) room = 0;
    for (std::size_t unit : set) {
      if (room == 0) {
        map.parts.emplace_back();
        room = partUnits;
      }
      map.parts.back().units.push_back(unit);
      map.partOf[unit] = map.parts.size() - 1;
      --room;
    }
  }
  for (TMapPart& part : map.parts) std::sort(part.units.begin(), part.units.end());
  for (std::size_t s = 0; s < site.streams.size(); ++s) {
    const TSiteStream& stream = site.streams[s];
    const std::size_t unit = stream.toUnit ? *stream.toUnit : *stream.fromUnit;
    map.parts[map.partOf[unit]].streams.push_back(s);
  }
  return map;
}

}  // namespace kvl
