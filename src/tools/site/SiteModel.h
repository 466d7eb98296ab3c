#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "fleet/ScanTable.h"
#include "reading/DeviceReader.h"

namespace kvl {

// How an OK unit takes its stream (its stream_type); None when it is empty.
enum class TReceiveMode { None, Multicast, Request, Unicast };
// What a CK unit sends besides serving requests (its connection); None when
// the connection is empty: such a unit serves nothing either.
enum class TSendMode { None, Request, Unicast, Multicast };

// One unit of a site as the rules and the map see it. Addresses that are not
// one dotted address are kept as text and match nothing.
struct TSiteUnit {
  std::string device;  // the address it was found at, as the scan names it
  std::optional<std::uint32_t> found;
  TKvlType kind = kvlUnknown;
  // Found and of a known kind: the rules apply to it. Else it is only listed.
  bool checked = false;
  bool authError = false;  // refused the password (not checked)
  bool dhcp = false;
  // The static settings; empty when DHCP or not given.
  std::string ip, mask, gateway;
  std::optional<std::uint32_t> ipValue, maskValue, gatewayValue;
  TReceiveMode receive = TReceiveMode::None;
  TSendMode send = TSendMode::None;
  std::string streamAddress;  // canonical when it is an address
  std::optional<std::uint32_t> streamValue;
};

enum class TStreamKind {
  MulticastSend,     // a CK unit to its group
  MulticastReceive,  // a group to an OK unit on it
  Request,           // the CK unit at an address to the OK unit requesting from it
  Unicast,           // a CK unit to the address it sends to
};

// One line of the stream map. An end is a unit (its index), a multicast group
// or an address where no fitting unit is.
struct TSiteStream {
  TStreamKind kind = TStreamKind::Request;
  std::optional<std::size_t> fromUnit;  // nothing: the group or the empty address
  std::optional<std::size_t> toUnit;
  std::string address;  // the group, the requested address or the unicast target
};

// The units of a scan that belong to the site (found and auth-error rows, in
// the rows' order) and the streams between them. Rows of other statuses are
// not part of the site.
struct TSite {
  std::vector<TSiteUnit> units;
  std::vector<TSiteStream> streams;
  // Every unit at an address: found there, or holding it as static address.
  std::unordered_multimap<std::uint32_t, std::size_t> at;

  // The checked units at the address, in unit order.
  std::vector<std::size_t> UnitsAt(const std::optional<std::uint32_t>& address) const;
};

TSite BuildSite(const std::vector<TScanRow>& rows);

}  // namespace kvl
