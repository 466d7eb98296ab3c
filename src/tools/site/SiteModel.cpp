/*
 * Turns the rows of a scan into units and the streams between them, which the checks and the map
 * read. A unit is known by its index in row order, and both the address index and the streams
 * refer to it that way. BuildSite runs in three passes that must keep their order: the units, then
 * the address index, then the streams, which find their far ends through UnitsAt and so need the
 * index complete.
 */
#include "SiteModel.h"

#include <algorithm>

#include "address/Ipv4Address.h"
#include "fleet/FleetReader.h"
#include "settings/SettingsRecord.h"

namespace kvl {

namespace {

// The value of an address text, and the text in its canonical form.
std::optional<std::uint32_t> TakeAddress(const std::string& text, std::string& canonical) {
  std::optional<std::uint32_t> value = AddressValue(text);
  // The map names its group nodes by this text, so one address must have one spelling.
  canonical = value ? AddressText(*value) : text;
  return value;
}

TSiteUnit UnitOfRow(const TScanRow& row) {
  TSiteUnit unit;
  unit.device = row.device;
  std::string canonical;
  unit.found = TakeAddress(row.device, canonical);
  // BuildSite lets through only found and refused rows, so any other status here is a refusal. The
  // unit leaves with its kind unknown and no settings.
  if (row.status != FleetReadStatusName(TFleetReadStatus::Found)) {
    unit.authError = true;
    return unit;
  }
  unit.kind = KindFromFieldValue(row.record.Value(kFieldKind)).value_or(kvlUnknown);
  unit.checked = unit.kind != kvlUnknown;
  if (!unit.checked) return unit;

  const TSettingsRecord& r = row.record;
  // A CK unit has no choice of DHCP: its address is always static.
  unit.dhcp = unit.kind == kvlOK && r.Value(kFieldNetwork) == "dhcp";
  if (!unit.dhcp) {
    unit.ipValue = TakeAddress(r.Value(kFieldIp), unit.ip);
    unit.maskValue = TakeAddress(r.Value(kFieldMask), unit.mask);
    unit.gatewayValue = TakeAddress(r.Value(kFieldGateway), unit.gateway);
    // 0.0.0.0 is how a unit without a gateway shows it.
    if (unit.gatewayValue == 0u) {
      // An unreadable gateway does not get here: an empty optional never equals 0, so its text
      // stays.
      unit.gateway.clear();
      unit.gatewayValue.reset();
    }
  }
  unit.streamValue = TakeAddress(r.Value(kFieldStreamAddress), unit.streamAddress);
  if (unit.kind == kvlOK) {
    const std::string type = r.Value(kFieldStreamType);
    // An empty or unlisted type matches none of these and leaves None, which gives the unit no
    // stream.
    if (type == "multicast") unit.receive = TReceiveMode::Multicast;
    if (type == "request") unit.receive = TReceiveMode::Request;
    if (type == "unicast") unit.receive = TReceiveMode::Unicast;
  } else {
    const std::string connection = r.Value(kFieldConnection);
    if (connection == "request") unit.send = TSendMode::Request;
    if (connection == "unicast+request") unit.send = TSendMode::Unicast;
    if (connection == "multicast+request") unit.send = TSendMode::Multicast;
  }
  return unit;
}

}  // namespace

std::vector<std::size_t> TSite::UnitsAt(const std::optional<std::uint32_t>& address) const {
  std::vector<std::size_t> found;
  if (!address) return found;
  auto [first, last] = at.equal_range(*address);
  for (auto it = first; it != last; ++it) {
    if (units[it->second].checked) found.push_back(it->second);
  }
  // A hash multimap promises no order by index. Sorting restores unit order, which BuildSite
  // relies on when it takes the first fit, and std::unique drops only adjacent equals.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

TSite BuildSite(const std::vector<TScanRow>& rows) {
  TSite site;
  const std::string found = FleetReadStatusName(TFleetReadStatus::Found);
  const std::string authError = FleetReadStatusName(TFleetReadStatus::AuthError);
  for (const TScanRow& row : rows) {
    if (row.status != found && row.status != authError) continue;
    site.units.push_back(UnitOfRow(row));
  }
  for (std::size_t i = 0; i < site.units.size(); ++i) {
    const TSiteUnit& unit = site.units[i];
    if (unit.found) site.at.emplace(*unit.found, i);
    if (unit.checked && unit.ipValue && unit.ipValue != unit.found)
      site.at.emplace(*unit.ipValue, i);
  }

  for (std::size_t i = 0; i < site.units.size(); ++i) {
    const TSiteUnit& unit = site.units[i];
    if (!unit.checked) continue;
    if (unit.send == TSendMode::Multicast) {
      site.streams.push_back({TStreamKind::MulticastSend, i, std::nullopt, unit.streamAddress});
    } else if (unit.send == TSendMode::Unicast) {
      std::optional<std::size_t> receiver;
      // When several units share the address, the one with the lowest index is taken, so a sender
      // has one stream. With no fit the receiver stays empty and the map draws the bare address.
      for (std::size_t j : site.UnitsAt(unit.streamValue)) {
        if (site.units[j].receive == TReceiveMode::Unicast) {
          receiver = j;
          break;
        }
      }
      site.streams.push_back({TStreamKind::Unicast, i, receiver, unit.streamAddress});
    }
    if (unit.receive == TReceiveMode::Multicast) {
      site.streams.push_back({TStreamKind::MulticastReceive, std::nullopt, i, unit.streamAddress});
    } else if (unit.receive == TReceiveMode::Request) {
      std::optional<std::size_t> sender;
      for (std::size_t j : site.UnitsAt(unit.streamValue)) {
        if (site.units[j].kind == kvlCK && site.units[j].send != TSendMode::None) {
          sender = j;
          break;
        }
      }
      site.streams.push_back({TStreamKind::Request, sender, i, unit.streamAddress});
    }
  }
  return site;
}

}  // namespace kvl
