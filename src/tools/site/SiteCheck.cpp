/*
 * Checks a site's units and streams against a set of network rules and returns errors and warnings
 * worded in English and Russian. CheckSite passes one constant TSite to the rule functions in
 * turn; they add what they find to a shared TProblems, whose Take sorts by severity at the end.
 * The rules work with unit indexes, which Add turns into device addresses. Loops over units skip
 * those not marked checked, except the last loop in UnitRules, which reports them.
 */
#include "SiteCheck.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "address/Ipv4Address.h"

namespace kvl {

namespace {

// Collects the problems of all rules for one site. It keeps a reference to the site, which must
// therefore outlive it.
class TProblems {
 public:
  explicit TProblems(const TSite& site) : FSite(site) {}

  // Returns a reference into the vector so that the caller can set the address of the new problem.
  // Use it at once: the next Add may reallocate the vector and leave it dangling.
  TSiteProblem& Add(TSiteSeverity severity, const char* rule, std::string message,
                    std::string messageRu, const std::vector<std::size_t>& units) {
    TSiteProblem problem{severity, rule, std::move(message), std::move(messageRu), {}, {}};
    // The order of the indexes is kept, so callers put the unit that the message is about first.
    for (std::size_t i : units) problem.units.push_back(FSite.units[i].device);
    FProblems.push_back(std::move(problem));
    return FProblems.back();
  }

  std::vector<TSiteProblem> Take() {
    // Rules run in order within each severity; stable keeps it.
    std::stable_sort(
        FProblems.begin(), FProblems.end(),
        [](const TSiteProblem& a, const TSiteProblem& b) { return a.severity < b.severity; });
    return std::move(FProblems);
  }

 private:
  const TSite& FSite;
  std::vector<TSiteProblem> FProblems;
};

// Names the units at an address in a message, or says there is none.
std::string Shown(const std::string& text) {
  // An empty address appears as a pair of quotes, so the sentence around it does not end up with a
  // gap.
  return text.empty() ? "\"\"" : text;
}

void MulticastRules(const TSite& site, TProblems& problems) {
  std::unordered_map<std::string, std::vector<std::size_t>> senders;
  std::map<std::string, std::vector<std::size_t>> listeners;
  // The listeners map is ordered by address text, so this list keeps the order of the units for
  // the report.
  std::vector<std::string> groupOrder;  // by first listener
  for (std::size_t i = 0; i < site.units.size(); ++i) {
    const TSiteUnit& unit = site.units[i];
    if (!unit.checked) continue;
    if (unit.send == TSendMode::Multicast) senders[unit.streamAddress].push_back(i);
    if (unit.receive == TReceiveMode::Multicast) {
      std::vector<std::size_t>& list = listeners[unit.streamAddress];
      // An empty list means that operator[] has just created it, so each group is entered once, at
      // its first listener.
      if (list.empty()) groupOrder.push_back(unit.streamAddress);
      list.push_back(i);
    }
  }
  for (const std::string& group : groupOrder) {
    if (senders.count(group) != 0) continue;
    const std::string shown = Shown(group);
    problems
        .Add(TSiteSeverity::Error, "multicast-no-sender",
             "no CK unit sends to multicast group " + shown + ", which these OK units wait on",
             "ни один ЦК не передаёт в группу " + shown + ", которую ждут эти ОК", listeners[group])
        .address = group;
  }
  std::vector<std::pair<std::size_t, std::string>> shared;  // by first sender
  for (const auto& [group, list] : senders) {
    if (list.size() > 1) shared.emplace_back(list.front(), group);
  }
  // The senders map is unordered; sorting by the index of the first sender makes the report's
  // order repeatable. A unit is in one group's list only, so the indexes do not tie.
  std::sort(shared.begin(), shared.end());
  for (const auto& [first, group] : shared) {
    const std::string shown = Shown(group);
    problems
        .Add(TSiteSeverity::Error, "group-two-senders",
             "several CK units send to multicast group " + shown,
             "несколько ЦК передают в одну группу " + shown, senders[group])
        .address = group;
  }
}

// Reports each requesting unit whose target address has no CK unit that sends. The wording depends
// on what is there: nothing, a silent CK unit, or units of which none is CK.
void RequestRule(const TSite& site, TProblems& problems) {
  for (std::size_t i = 0; i < site.units.size(); ++i) {
    const TSiteUnit& unit = site.units[i];
    if (!unit.checked || unit.receive != TReceiveMode::Request) continue;
    const std::vector<std::size_t> there = site.UnitsAt(unit.streamValue);
    bool served = false;
    bool silentCk = false;
    for (std::size_t j : there) {
      if (site.units[j].kind != kvlCK) continue;
      served = served || site.units[j].send != TSendMode::None;
      // Set for a sending CK unit too, but read only after the served test, and by then it means
      // that the CK units there all send nothing.
      silentCk = true;
    }
    if (served) continue;
    const std::string target = Shown(unit.streamAddress);
    std::string message = "requests its stream from " + target + ", where no unit was found";
    std::string messageRu =
        "запрашивает поток с адреса " + target + ", где не найдено ни одного узла";
    if (silentCk) {
      message = "requests its stream from " + target + ", a CK unit that sends nothing";
      messageRu = "запрашивает поток у ЦК " + target + ", который ничего не передаёт";
    } else if (!there.empty()) {
      message = "requests its stream from " + target + ", which is an OK unit, not a CK unit";
      messageRu = "запрашивает поток с адреса " + target + ", где ОК, а не ЦК";
    }
    // The requesting unit comes first, followed by the units found at the address it asks.
    std::vector<std::size_t> named{i};
    named.insert(named.end(), there.begin(), there.end());
    problems
        .Add(TSiteSeverity::Error, "request-no-ck", std::move(message), std::move(messageRu), named)
        .address = unit.streamAddress;
  }
}

void DuplicateAddressRule(const TSite& site, TProblems& problems) {
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> holders;
  std::vector<std::uint32_t> order;
  for (std::size_t i = 0; i < site.units.size(); ++i) {
    const TSiteUnit& unit = site.units[i];
    if (!unit.checked || !unit.ipValue) continue;
    std::vector<std::size_t>& list = holders[*unit.ipValue];
    list.push_back(i);
    // Only the second holder adds the address, so three units with one address, say 0, 4 and 7,
    // give one problem, entered at unit 4 and naming all three.
    if (list.size() == 2) order.push_back(*unit.ipValue);
  }
  // Puts the addresses in the order of their first holders rather than of their second ones, in
  // which they were entered.
  std::sort(order.begin(), order.end(), [&holders](std::uint32_t a, std::uint32_t b) {
    return holders[a].front() < holders[b].front();
  });
  for (std::uint32_t address : order) {
    const std::string text = AddressText(address);
    problems
        .Add(TSiteSeverity::Error, "duplicate-static-address",
             "several units hold static address " + text,
             "статический адрес " + text + " задан нескольким узлам", holders[address])
        .address = text;
  }
}

void GatewayRule(const TSite& site, TProblems& problems) {
  for (std::size_t i = 0; i < site.units.size(); ++i) {
    const TSiteUnit& u = site.units[i];
    // All three values are needed for the comparison; a unit lacking one of them is passed over.
    if (!u.checked || !u.ipValue || !u.maskValue || !u.gatewayValue) continue;
    // Compares the network parts under the unit's own mask. With a /24 mask, an address ending in
    // 1.10 and a gateway ending in 2.1 reduce to 1.0 and 2.0, which differ, so the unit is
    // reported.
    if ((*u.gatewayValue & *u.maskValue) == (*u.ipValue & *u.maskValue)) continue;
    problems.Add(
        TSiteSeverity::Error, "gateway-outside-network",
        "gateway " + u.gateway + " is outside the unit's network " + u.ip + " mask " + u.mask,
        "шлюз " + u.gateway + " вне сети узла " + u.ip + " с маской " + u.mask, {i});
  }
}

// Looks for streams with one side missing. The first loop gathers who is heard and who is reached;
// the three after it report senders without a receiver, unicast to an address that takes none, and
// unicast receivers without a sender.
void ReceiverRules(const TSite& site, TProblems& problems) {
  std::unordered_set<std::string> heardGroups;
  std::unordered_set<std::size_t> heardUnits;    // CK units with a receiver
  std::unordered_set<std::size_t> reachedUnits;  // OK units a CK unit sends unicast to
  for (const TSiteStream& stream : site.streams) {
    if (stream.kind == TStreamKind::MulticastReceive) heardGroups.insert(stream.address);
    if (stream.kind == TStreamKind::Request || stream.kind == TStreamKind::Unicast) {
      // A direct stream counts only with a unit at both ends; one that leads to a bare address
      // makes nobody heard or reached.
      if (stream.fromUnit && stream.toUnit) {
        heardUnits.insert(*stream.fromUnit);
        reachedUnits.insert(*stream.toUnit);
      }
    }
  }
  for (std::size_t i = 0; i < site.units.size(); ++i) {
    const TSiteUnit& unit = site.units[i];
    if (!unit.checked || unit.send == TSendMode::None) continue;
    // A multicast sender is also heard through its group: one receiver there is enough for every
    // unit that sends to it.
    const bool heard = heardUnits.count(i) != 0 ||
                       (unit.send == TSendMode::Multicast && heardGroups.count(unit.streamAddress));
    if (heard) continue;
    problems.Add(TSiteSeverity::Warning, "ck-no-receiver",
                 "no OK unit receives the stream of this CK unit",
                 "ни один ОК не принимает поток этого ЦК", {i});
  }
  for (const TSiteStream& stream : site.streams) {
    if (stream.kind != TStreamKind::Unicast || stream.toUnit) continue;
    // Read without a test, so a unicast stream must have its sending unit set.
    const std::size_t sender = *stream.fromUnit;
    std::vector<std::size_t> named{sender};
    // Units may well stand at the target address without taking unicast; they are named after the
    // sender to show what is there.
    const std::vector<std::size_t> there = site.UnitsAt(site.units[sender].streamValue);
    named.insert(named.end(), there.begin(), there.end());
    const std::string target = Shown(stream.address);
    problems
        .Add(TSiteSeverity::Warning, "unicast-to-non-receiver",
             "sends its stream to " + target + ", where no OK unit takes unicast",
             "передаёт поток на адрес " + target + ", где нет ОК с одноадресным приёмом", named)
        .address = stream.address;
  }
  for (std::size_t i = 0; i < site.units.size(); ++i) {
    const TSiteUnit& unit = site.units[i];
    if (!unit.checked || unit.receive != TReceiveMode::Unicast || reachedUnits.count(i)) continue;
    problems.Add(TSiteSeverity::Warning, "unicast-no-sender",
                 "is set to unicast, but no CK unit sends to it",
                 "ждёт одноадресный поток, но ни один ЦК не передаёт на его адрес", {i});
  }
}

void MovedAddressRule(const TSite& site, TProblems& problems) {
  for (std::size_t i = 0; i < site.units.size(); ++i) {
    const TSiteUnit& u = site.units[i];
    // Needs both the static address and the one the unit was found at. Equal values mean that the
    // setting is already in effect.
    if (!u.checked || !u.ipValue || !u.found || *u.ipValue == *u.found) continue;
    problems.Add(TSiteSeverity::Warning, "found-at-other-address",
                 "found at " + u.device + ", but its static address is " + u.ip +
                     " (changed, not restarted yet)",
                 "найден по адресу " + u.device + ", а его статический адрес " + u.ip +
                     " (изменён, но узел ещё не перезапущен)",
                 {i});
  }
}

// Units a and b conflict when each address lies in the other's network by
// the other's mask and the masks differ: they agree on every bit of both
// masks. So the units of two masks are bucketed by the address under both.
void MaskRule(const TSite& site, TProblems& problems) {
  // The units that take part, in ascending index order. Later steps rely on that order to find the
  // first unit of a mask.
  std::vector<std::size_t> units;
  std::vector<std::uint32_t> masks;
  for (std::size_t i = 0; i < site.units.size(); ++i) {
    const TSiteUnit& u = site.units[i];
    if (!u.checked || !u.ipValue || !u.maskValue) continue;
    units.push_back(i);
    // A linear search that keeps each distinct mask once, in the order first met. The pair keys
    // below follow this order.
    if (std::find(masks.begin(), masks.end(), *u.maskValue) == masks.end()) {
      masks.push_back(*u.maskValue);
    }
  }
  // With a single mask in use no two units can differ, so the grouping is skipped.
  if (masks.size() < 2) return;

  std::vector<std::size_t> parent(site.units.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  // Follows the parents up to the root of the unit's set, pointing visited units at their
  // grandparents on the way so that later walks are shorter.
  auto root = [&parent](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  std::vector<bool> conflicted(site.units.size(), false);
  // For each pair of masks: the address under both, to the units of each mask.
  using TBuckets =
      std::unordered_map<std::uint32_t,
                         std::pair<std::vector<std::size_t>, std::vector<std::size_t>>>;
  std::map<std::pair<std::uint32_t, std::uint32_t>, TBuckets> pairs;
  // Each unordered pair of masks is handled once, so the work grows with the number of distinct
  // masks squared rather than with the units squared.
  for (std::size_t a = 0; a < masks.size(); ++a) {
    for (std::size_t b = a + 1; b < masks.size(); ++b) {
      // With masks /24 and /16 this is /24. A /24 unit ending in 1.10 and a /16 unit ending in
      // 1.20 both reduce to 1.0 and share a bucket; a /16 unit ending in 2.20 reduces to 2.0 and
      // does not conflict with the first.
      const std::uint32_t both = masks[a] | masks[b];
      TBuckets buckets;
      for (std::size_t i : units) {
        const TSiteUnit& u = site.units[i];
        if (*u.maskValue == masks[a]) buckets[*u.ipValue & both].first.push_back(i);
        if (*u.maskValue == masks[b]) buckets[*u.ipValue & both].second.push_back(i);
      }
      for (auto it = buckets.begin(); it != buckets.end();) {
        auto& [left, right] = it->second;
        // A bucket with units of one mask holds no conflict. Dropping it also guarantees that a
        // bucket partner finds has units on both sides, so front() there has something to return.
        if (left.empty() || right.empty()) {
          it = buckets.erase(it);
          continue;
        }
        // Every unit on the left conflicts with every one on the right, so the whole bucket
        // becomes one set, under the root of the first right unit.
        for (std::size_t i : left) parent[root(i)] = root(right.front());
        for (std::size_t i : right) parent[root(i)] = root(right.front());
        for (std::size_t i : left) conflicted[i] = true;
        for (std::size_t i : right) conflicted[i] = true;
        ++it;
      }
      pairs.emplace(std::make_pair(masks[a], masks[b]), std::move(buckets));
    }
  }
  // The first unit of the other mask that a unit conflicts with.
  auto partner = [&](std::size_t i, std::uint32_t other) -> std::optional<std::size_t> {
    const TSiteUnit& u = site.units[i];
    // A pair is stored under one order of its masks only, so both must be tried. The order also
    // tells which side holds the other mask. Calling this with the unit's own mask would make at()
    // throw, as no such pair exists.
    const bool first = pairs.count({*u.maskValue, other}) != 0;
    const TBuckets& buckets =
        first ? pairs.at({*u.maskValue, other}) : pairs.at({other, *u.maskValue});
    auto it = buckets.find(*u.ipValue & (*u.maskValue | other));
    if (it == buckets.end()) return std::nullopt;
    return first ? it->second.second.front() : it->second.first.front();
  };

  // In each group of conflicting units the mask most of them hold is the
  // network's; each unit with another mask is a warning naming one unit of it.
  std::unordered_map<std::size_t, std::map<std::uint32_t, std::pair<std::size_t, std::size_t>>>
      tally;  // root: mask to (units, first unit)
  for (std::size_t i : units) {
    if (!conflicted[i]) continue;
    // try_emplace stores i only when the mask is new to the group; as units ascend, that is the
    // first unit holding it.
    auto [entry, added] =
        tally[root(i)].try_emplace(*site.units[i].maskValue, std::make_pair(std::size_t{0}, i));
    ++entry->second.first;
  }
  for (std::size_t i : units) {
    if (!conflicted[i]) continue;
    const auto& counts = tally[root(i)];
    // The group's tally is never empty here, because the loop above has counted this unit in it.
    std::uint32_t main = counts.begin()->first;
    for (const auto& [mask, count] : counts) {
      const auto& best = counts.at(main);
      // The larger count wins, and on a tie the mask whose first unit comes earlier. Two /24 units
      // against one /16 unit make /24 the main mask; one against one leaves it to the earlier
      // unit.
      if (count.first > best.first || (count.first == best.first && count.second < best.second)) {
        main = mask;
      }
    }
    const TSiteUnit& u = site.units[i];
    // Units with the main mask are not reported, which also keeps partner from being asked about a
    // unit's own mask.
    if (*u.maskValue == main) continue;
    std::optional<std::size_t> other = partner(i, main);
    // A unit may belong to the group without conflicting directly with the main mask. Take /24
    // units ending in 1.5 and 1.6, a /16 unit ending in 1.201 and a /25 unit ending in 1.200.
    // Under /25 the last gives 1.128 and the /24 units 1.0, so only the /16 unit links them, and
    // it is the one named.
    for (auto it = counts.begin(); !other && it != counts.end(); ++it) {
      if (it->first != *u.maskValue) other = partner(i, it->first);
    }
    // Always set by now: a conflicted unit shares a bucket with a unit of another mask, and that
    // mask is in the same group's tally.
    const TSiteUnit& o = site.units[*other];
    problems.Add(TSiteSeverity::Warning, "different-masks",
                 "mask " + u.mask + " differs from mask " + o.mask + " of " + o.device +
                     " in the same network",
                 "маска " + u.mask + " отличается от маски " + o.mask + " узла " + o.device +
                     " в той же сети",
                 {i, *other});
  }
}

// Reports DHCP units and units that could not be checked. Two separate loops keep all DHCP
// warnings ahead of the not-checked ones.
void UnitRules(const TSite& site, TProblems& problems) {
  for (std::size_t i = 0; i < site.units.size(); ++i) {
    const TSiteUnit& u = site.units[i];
    if (!u.checked || !u.dhcp) continue;
    problems.Add(TSiteSeverity::Warning, "dhcp",
                 "takes its address by DHCP, which can change under the site's plan",
                 "получает адрес по DHCP: он может измениться в обход плана объекта", {i});
  }
  for (std::size_t i = 0; i < site.units.size(); ++i) {
    const TSiteUnit& u = site.units[i];
    if (u.checked) continue;
    // A refused password gets its own wording, because it tells the reader what to correct; other
    // unchecked units are reported as of unknown kind.
    if (u.authError) {
      problems.Add(TSiteSeverity::Warning, "not-checked",
                   "not checked: the unit refused the password",
                   "не проверен: узел не принял пароль", {i});
    } else {
      problems.Add(TSiteSeverity::Warning, "not-checked", "not checked: the unit's kind is unknown",
                   "не проверен: тип узла не определён", {i});
    }
  }
}

}  // namespace

const char* SiteSeverityName(TSiteSeverity severity) {
  return severity == TSiteSeverity::Error ? "error" : "warning";
}

std::size_t TSiteCheck::Count(TSiteSeverity severity) const {
  return static_cast<std::size_t>(
      std::count_if(problems.begin(), problems.end(),
                    [severity](const TSiteProblem& p) { return p.severity == severity; }));
}

// The order of the calls is the order of the report within one severity, since Take sorts stably.
// Moving a call reorders the output but not what is found, as no rule reads another's problems.
TSiteCheck CheckSite(const TSite& site) {
  TProblems problems(site);
  MulticastRules(site, problems);
  RequestRule(site, problems);
  DuplicateAddressRule(site, problems);
  GatewayRule(site, problems);
  ReceiverRules(site, problems);
  MovedAddressRule(site, problems);
  MaskRule(site, problems);
  UnitRules(site, problems);
  return {site.units.size(), problems.Take()};
}

TSiteCheck CheckSite(const std::vector<TScanRow>& rows) {
  // The temporary site lives until the inner call returns, which covers the whole time TProblems
  // refers to it.
  return CheckSite(BuildSite(rows));
}

}  // namespace kvl
