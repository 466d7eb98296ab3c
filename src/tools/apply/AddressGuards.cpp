/*
 * Decides whether units may be moved to new static IPv4 addresses, by this computer's networks and
 * by whether something answers at the target. CheckAddressMoves compares each move with the
 * interface networks first and probes the remaining targets by TCP connect. StartProbe opens a
 * connect and RunProbes polls the pending ones; both write into the same vector of checks, which
 * runs parallel to the moves. Addresses are held in host byte order and converted where they meet
 * the socket structures.
 */
#include "AddressGuards.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "address/Ipv4Address.h"
#include "exchange/HttpExchange.h"

namespace kvl {

namespace {

constexpr std::uint32_t kLoopbackNetwork = 0x7F000000;
constexpr std::uint32_t kLoopbackMask = 0xFF000000;
// Probes in flight at once; keeps well below the common descriptor limit.
constexpr std::size_t kProbesAtOnce = 256;

// Owns one descriptor; -1 stands for none. Moving out leaves -1 behind, so a descriptor is closed
// once, and move assignment swaps, so the old one is closed by the other object's destructor.
class TFd {
 public:
  explicit TFd(int fd) : FFd(fd) {}
  TFd(TFd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  TFd& operator=(TFd&& other) noexcept {
    std::swap(FFd, other.FFd);
    return *this;
  }
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  int Get() const { return FFd; }

 private:
  int FFd;
};

// One connect to one port. `move` indexes both the moves and the checks; `connecting` is true only
// while poll has yet to report on the descriptor.
struct TProbe {
  std::size_t move = 0;
  TFd fd{-1};
  bool connecting = false;
};

// Starts a non-blocking connect; a result known at once is put in `check`.
void StartProbe(TProbe& probe, std::uint32_t target, int port, TMoveCheck& check) {
  probe.fd = TFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (probe.fd.Get() < 0) return;  // this computer's shortage says nothing of the target
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(target);
  if (::connect(probe.fd.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
    check.verdict = TMoveVerdict::InUse;
    return;
  }
  // EINPROGRESS leaves the answer to RunProbes. Errors not named here, such as an unreachable
  // network, leave the verdict as it was.
  if (errno == EINPROGRESS) {
    probe.connecting = true;
  } else if (errno == ECONNREFUSED && (target & kLoopbackMask) != kLoopbackNetwork) {
    check.verdict = TMoveVerdict::InUse;
  }
}

// Waits for the pending connects until none is left or the time is up. One deadline serves all
// rounds, so an early answer does not restart the wait for the others. A probe still pending at
// the end changes no verdict.
void RunProbes(std::vector<TProbe>& probes, const std::vector<TAddressMove>& moves,
               std::chrono::milliseconds timeout, std::vector<TMoveCheck>& checks) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Rebuilt each round from the probes still connecting; owners[i] is the probe behind
    // polled[i]. The pointers hold because `probes` does not grow here.
    std::vector<pollfd> polled;
    std::vector<TProbe*> owners;
    for (TProbe& probe : probes) {
      if (!probe.connecting) continue;
      polled.push_back({probe.fd.Get(), POLLOUT, 0});
      owners.push_back(&probe);
    }
    if (polled.empty()) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Has to return before the time left turns negative: poll takes a negative timeout as a wait
    // without end.
    if (left.count() <= 0) return;
    const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(left.count()));
    // A signal only leads to the next round, with what is left of the time; `ready` is -1 then, so
    // the loop below is skipped.
    if (ready < 0 && errno != EINTR) return;
    for (std::size_t i = 0; i < polled.size() && ready > 0; ++i) {
      // A failed connect wakes poll too, so revents only says that the connect has ended; SO_ERROR
      // tells how.
      if (polled[i].revents == 0) continue;
      TProbe& probe = *owners[i];
      probe.connecting = false;
      int error = 0;
      socklen_t size = sizeof error;
      ::getsockopt(probe.fd.Get(), SOL_SOCKET, SO_ERROR, &error, &size);
      const std::uint32_t target = moves[probe.move].target;
      if (error == 0 || (error == ECONNREFUSED && (target & kLoopbackMask) != kLoopbackNetwork)) {
        checks[probe.move].verdict = TMoveVerdict::InUse;
      }
    }
  }
}

}  // namespace

std::vector<TLocalNetwork> LocalNetworks() {
  std::vector<TLocalNetwork> networks;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return networks;
  const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr) continue;
    if (entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
    networks.push_back(
        {entry->ifa_name, ntohl(address->sin_addr.s_addr), ntohl(mask->sin_addr.s_addr)});
  }
  return networks;
}

bool OnLocalNetworks(std::uint32_t address, const std::vector<TLocalNetwork>& networks) {
  return std::any_of(networks.begin(), networks.end(), [address](const TLocalNetwork& network) {
    return (address & network.mask) == (network.address & network.mask);
  });
}

std::string LocalNetworksText(const std::vector<TLocalNetwork>& networks) {
  if (networks.empty()) return "none";
  std::string text;
  for (const TLocalNetwork& network : networks) {
    if (!text.empty()) text += ", ";
    text += network.interface + " " + AddressText(network.address & network.mask) + "/" +
            std::to_string(PrefixLength(network.mask));
  }
  return text;
}

std::optional<std::uint32_t> NewStaticAddress(const std::string& device,
                                              const std::vector<TSettingsField>& given) {
  std::optional<std::uint32_t> target;
  bool dhcp = false;
  for (const TSettingsField& field : given) {
    if (field.name == kFieldIp) target = AddressValue(field.value);
    if (field.name == kFieldNetwork) dhcp = field.value == "dhcp";
  }
  if (dhcp || !target || *target == 0 || target == AddressValue(device)) return std::nullopt;
  return target;
}

bool LeavesLocalNetworks(std::uint32_t device, std::uint32_t target,
                         const std::vector<TLocalNetwork>& networks) {
  return OnLocalNetworks(device, networks) && !OnLocalNetworks(target, networks);
}

TGuardOptions DefaultGuardOptions() {
  TGuardOptions options;
  options.networks = LocalNetworks();
  options.ports = {kFirstDevicePort, kSecondDevicePort};
  return options;
}

std::vector<TMoveCheck> CheckAddressMoves(const std::vector<TAddressMove>& moves,
                                          const TGuardOptions& options) {
  std::vector<TMoveCheck> checks(moves.size());
  std::vector<std::size_t> toProbe;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    checks[i].target = moves[i].target;
    const std::optional<std::uint32_t> device = AddressValue(moves[i].device);
    // A device text that gives no address skips the reach guard, and its target is probed.
    if (device && LeavesLocalNetworks(*device, moves[i].target, options.networks)) {
      checks[i].verdict = TMoveVerdict::OutOfReach;
      checks[i].networks = LocalNetworksText(options.networks);
    } else {
      toProbe.push_back(i);
    }
  }
  // Targets per batch: 256 probes over 2 ports give 128. The inner max avoids a division by zero
  // when there are no ports; the outer one keeps the loop advancing when there are more than 256.
  const std::size_t perBatch =
      std::max<std::size_t>(1, kProbesAtOnce / std::max<std::size_t>(1, options.ports.size()));
  for (std::size_t first = 0; first < toProbe.size(); first += perBatch) {
    std::vector<TProbe> probes;
    const std::size_t last = std::min(toProbe.size(), first + perBatch);
    probes.reserve((last - first) * options.ports.size());
    for (std::size_t k = first; k < last; ++k) {
      for (int port : options.ports) {
        probes.push_back({toProbe[k], TFd(-1), false});
        StartProbe(probes.back(), moves[toProbe[k]].target, port, checks[toProbe[k]]);
      }
    }
    // Each batch may wait the full timeout: 300 targets on two ports make batches of 128, 128 and
    // 44, about 4.5 s at most with 1500 ms. The sockets close with `probes` before the next batch
    // opens its own.
    RunProbes(probes, moves, options.probeTimeout, checks);
  }
  return checks;
}

std::optional<TMoveCheck> CheckRecordMove(const std::string& address, const TSettingsRecord* held,
                                          const TSettingsRecord& wanted,
                                          const TGuardOptions& options) {
  if (wanted.Value(kFieldNetwork) == "dhcp") return std::nullopt;
  const std::optional<std::uint32_t> target = AddressValue(wanted.Value(kFieldIp));
  if (!target || *target == 0 || target == AddressValue(address) ||
      (held != nullptr && target == AddressValue(held->Value(kFieldIp)))) {
    return std::nullopt;
  }
  TMoveCheck check = CheckAddressMoves({{address, *target}}, options).front();
  if (check.verdict == TMoveVerdict::Free) return std::nullopt;
  return check;
}

}  // namespace kvl
