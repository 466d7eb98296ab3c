#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "exchange/HttpExchange.h"

namespace kvl {

// What one port of an address did when the probe connected to it.
enum class TPortAnswer {
  Unknown,   // not tried, or not waited for once the preferred port accepted
  Accepted,  // the connection was made (and closed at once)
  Refused,   // the host answered with a reset: nothing listens there
  Silent,    // no answer within the connect time-out, or unreachable
};

struct TProbeResult {
  // One answer per port of TProbeOptions::ports, in that order.
  std::array<TPortAnswer, 2> ports{TPortAnswer::Unknown, TPortAnswer::Unknown};
  // errno of a failure of this computer (no descriptor, memory or local
  // port): the answers then say nothing about the address. 0 when none.
  int localError = 0;

  bool Answered() const;
};

// On a LAN each address in flight holds an entry of the neighbour table, and
// Linux drops entries above gc_thresh3, 1,024 by default.
inline constexpr std::size_t kDefaultProbeJobs = 1024;

// The probe's event loop and a companion's look at the cancel flag this often
// while they wait, and take at most this many events from one wait.
inline constexpr std::chrono::milliseconds kLoopCancelLook{50};
inline constexpr int kLoopMaxEvents = 256;

// Work that shares the probe's event loop, such as a scan's GETs: the loop
// waits on its descriptor beside its own and lets it work on every turn.
class TProbeCompanion {
 public:
  virtual ~TProbeCompanion() = default;
  // An epoll descriptor (-1 for none) the loop also waits on.
  virtual int Fd() const = 0;
  // Handles what is ready and what is due, without waiting.
  virtual void Work() = 0;
  // How long the loop may wait before Work is due.
  virtual std::chrono::milliseconds Wait() const = 0;
};

struct TProbeOptions {
  // The ports connected to at once, the preferred first; 0 leaves a slot out.
  std::array<int, 2> ports{kFirstDevicePort, kSecondDevicePort};
  // A port that has not answered within this time is silent.
  std::chrono::milliseconds connectTimeout{1'000};
  // At most this many addresses in flight (0 is taken as 1); each holds a
  // socket per port.
  std::size_t jobs = kDefaultProbeJobs;
  // When set and true, the probe ends within 0.1 s; addresses not yet
  // decided are not reported.
  const std::atomic<bool>* cancel = nullptr;
  // Work run in the probe's loop; null for none.
  TProbeCompanion* companion = nullptr;
};

// Called for each address once it is decided, with its index in the list.
using TProbeDecided = std::function<void(std::size_t index, const TProbeResult& result)>;
// Called once when this computer ran out of descriptors and the probe went on
// with fewer addresses in flight; the argument is the number now in flight.
using TProbeShortOfDescriptors = std::function<void(std::size_t jobs)>;

// Connects to the ports of every address at once, many addresses in flight,
// from one event loop on the calling thread, and sends nothing. An address is
// decided as soon as its preferred port accepts, or when every port accepted,
// refused or stayed silent. Addresses that are no host address are decided
// with every port silent. Calls `decided` on the calling thread. Returns false
// when the cancel cut the probe short.
bool ProbeAddresses(const std::vector<std::string>& addresses, const TProbeOptions& options,
                    const TProbeDecided& decided,
                    const TProbeShortOfDescriptors& shortOfDescriptors = {});

}  // namespace kvl
