#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/SettingsRecord.h"

namespace kvl {

// An IPv4 network of one of this computer's interfaces.
struct TLocalNetwork {
  std::string interface;
  std::uint32_t address = 0;
  std::uint32_t mask = 0;
};

// The IPv4 networks of the interfaces that are up; empty when they cannot be
// listed.
std::vector<TLocalNetwork> LocalNetworks();

// Whether the address lies in one of the networks.
bool OnLocalNetworks(std::uint32_t address, const std::vector<TLocalNetwork>& networks);

// "lo 127.0.0.0/8, eth0 192.168.1.0/24".
std::string LocalNetworksText(const std::vector<TLocalNetwork>& networks);

// The static address that the given fields move a unit at `device` to: nothing
// when they give no ip, ask for DHCP, or give the device's own address.
std::optional<std::uint32_t> NewStaticAddress(const std::string& device,
                                              const std::vector<TSettingsField>& given);

// Whether a unit that is reached at `device` would leave this computer's
// reach at `target`: its address lies in a local network and the target in
// none. A unit off every local network (reached through a router) stays
// where it was reachable from.
bool LeavesLocalNetworks(std::uint32_t device, std::uint32_t target,
                         const std::vector<TLocalNetwork>& networks);

struct TAddressMove {
  std::string device;      // where the unit is reached now
  std::uint32_t target{};  // the static address it is to take
};

enum class TMoveVerdict {
  Free,        // nothing answered at the target
  OutOfReach,  // the target is on none of this computer's networks; not probed
  InUse,       // something answered at the target
};

// A decided move; MoveCheckText (settings/ApplyText.h) words it.
struct TMoveCheck {
  TMoveVerdict verdict = TMoveVerdict::Free;
  std::uint32_t target = 0;
  // This computer's networks as LocalNetworksText gives them, for OutOfReach.
  std::string networks;
};

struct TGuardOptions {
  std::vector<TLocalNetwork> networks;
  // How long a probe waits for a connection; a target silent this long is
  // taken as free.
  std::chrono::milliseconds probeTimeout{1500};
  // The device ports probed at each target.
  std::vector<int> ports;
};

// This computer's networks and the two device ports.
TGuardOptions DefaultGuardOptions();

// Decides every move, in order: the reach guard first, so that no probe is
// sent to an address off this computer's networks; then one TCP connect to
// each device port of every remaining target, all at once. An accepted
// connection means a device is there; so does an active refusal off
// loopback (a host answered). A loopback refusal or silence counts as free.
std::vector<TMoveCheck> CheckAddressMoves(const std::vector<TAddressMove>& moves,
                                          const TGuardOptions& options);

// The guard that stands against applying `wanted` to the unit reached at
// `address`, which holds `held` (null when its record is unknown): the
// decided move when the wanted static ip is in use or out of reach. Nothing
// when the unit asks for DHCP, gets no static ip, or keeps the ip it holds or
// is reached at (it answers there itself).
std::optional<TMoveCheck> CheckRecordMove(const std::string& address, const TSettingsRecord* held,
                                          const TSettingsRecord& wanted,
                                          const TGuardOptions& options);

}  // namespace kvl
