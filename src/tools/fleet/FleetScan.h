#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "FleetEngine.h"
#include "FleetReader.h"
#include "Probe.h"
#include "exchange/HttpExchange.h"

namespace kvl {

// The defaults of a scan, the same for every front end. An empty address on
// a LAN is silent: the connect time-out is what each one costs.
inline constexpr std::chrono::milliseconds kDefaultScanConnectTimeout{1'000};
// Addresses read at once: each holds a connection of the scan's event loop,
// and a thread while its read goes on from what the loop brought.
inline constexpr std::size_t kDefaultScanReadJobs = 64;

// The exchange bounds of a scan's reads: TExchangeOptions' own, with the
// scan's connect time-out.
TExchangeOptions DefaultScanExchange();

struct TScanOptions {
  // Bounds of each read. Its connect time-out also bounds each probe, and
  // its ports are the ports probed; cancel is taken from `cancel` below.
  TExchangeOptions exchange = DefaultScanExchange();
  // Addresses probed at once (see kDefaultProbeJobs).
  std::size_t probeJobs = kDefaultProbeJobs;
  // Addresses read at once.
  std::size_t readJobs = kDefaultScanReadJobs;
  // When set and true, the probe ends within 0.1 s, no further read starts
  // and the reads in flight are aborted.
  const std::atomic<bool>* cancel = nullptr;
  // Called at most once, on the calling thread, when this computer allows
  // fewer descriptors than the jobs need and the scan goes on with fewer:
  // the probe and read jobs it uses from then on.
  std::function<void(std::size_t probeJobs, std::size_t readJobs)> onFewerJobs;
};

// Finds the units among the addresses. Every address is first probed on the
// device ports, many at once from one event loop; an address where no port
// accepts is "no-answer" at once, with no further traffic. Each address with
// a port that accepted is read as ReadFleetUnit does, skipping the ports the
// probe found refused or silent: the same loop makes its first GETs (see
// TScanGets), and a pool of readJobs threads reads the pages and makes
// whatever further requests the read needs, while the probe goes on. The unit
// sees the requests of a read, in its order.
// Before starting, the soft descriptor limit is raised as far as the jobs
// need (up to the hard limit); when still short, fewer jobs run.
//
// The outcome and the hooks are those of ReadFleet: one entry per address in
// the order given; "done" counts an address once, when the probe found no
// answer or its read ended. Hooks are called one at a time under a lock, from
// the calling thread (probe results) or a read thread.
TFleetOutcome<TFleetRead> ScanFleet(const std::vector<std::string>& addresses,
                                    const TDevicePasswords& passwords,
                                    const TScanOptions& options = {},
                                    TFleetHooks<TFleetRead> hooks = {});

}  // namespace kvl
