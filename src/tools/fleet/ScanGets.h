#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Probe.h"
#include "common/UniqueFd.h"
#include "exchange/GetReplyReader.h"
#include "exchange/HttpExchange.h"
#include "exchange/PrefetchedGets.h"

namespace kvl {

// An address whose probe found a port accepting, with what its read needs.
struct TScanGetRequest {
  std::size_t index = 0;
  std::string address;  // as given: it is what the Host line carries
  std::uint32_t ip = 0;
  // The ports the read may try, 0 for none; the GETs go to the first one.
  std::array<int, 2> ports{};
  std::vector<std::string> passwords;  // the unit's, in order: the GETs use the first

  int Port() const { return ports[0] != 0 ? ports[0] : ports[1]; }
};

// The first GETs of a scan's reads, made from one event loop rather than by a
// thread each: the settings page, then the status page from the same port,
// each on a connection of its own, with the bytes, bounds and order of the
// exchange. Each address's GETs go to `done`, which gives them to the
// address's read as prefetched: the read decides from them and makes any
// further request (a retry, the other port, the next password) itself. A GET whose reply
// TGetReplyReader does not understand, or that this computer could not start, is not handed on, so
// the read makes it.
//
// Threading: every member is called on one thread; `done` is called on it.
class TScanGets : public TProbeCompanion {
 public:
  // Called with the request back, and what its GETs brought.
  using TDone = std::function<void(TScanGetRequest request, TPrefetchedGets gets)>;

  // At most `jobs` addresses at once, each holding one connection. The
  // exchange's bounds apply to each GET; its cancel ends them all, but a
  // reply already arrived whole is still taken.
  TScanGets(const TExchangeOptions& exchange, std::size_t jobs, TDone done);
  TScanGets(const TScanGets&) = delete;
  TScanGets& operator=(const TScanGets&) = delete;

  // The epoll descriptor of the GETs, for an outer event loop to wait on.
  int Fd() const override { return FEpoll.Get(); }
  // Starts the GETs of an address, or queues them while `jobs` addresses are
  // in flight.
  void Start(TScanGetRequest request);
  // Handles what is ready and what is due, without waiting.
  void Work() override { Poll(0); }
  // How long an outer loop may wait before Work is due.
  std::chrono::milliseconds Wait() const override;
  // Works until no address is in flight or waiting; after a cancel, the
  // waiting ones are dropped unread.
  void Finish();

 private:
  using TClock = std::chrono::steady_clock;
  enum class TPhase { Connecting, Sending, Receiving };

  struct TSlot {
    bool busy = false;
    std::uint32_t generation = 0;
    TScanGetRequest request;
    TUniqueFd fd;
    TPhase phase = TPhase::Connecting;
    bool statusPage = false;
    std::string out;
    std::size_t sent = 0;
    std::optional<TGetReplyReader> reader;
    TClock::time_point started;
    TClock::time_point lastActivity;
    TPrefetchedGets gets;
  };

  bool Cancelled() const;
  void Poll(int timeoutMilliseconds);
  void Begin(std::size_t slot, TScanGetRequest request);
  void BeginGet(std::size_t slot);
  void OnEvent(std::size_t slot, std::uint32_t events);
  bool Send(std::size_t slot);
  void Receive(std::size_t slot);
  void Record(std::size_t slot, TExchangeOutcome outcome, std::string body = {});
  void HandOn(std::size_t slot);
  void StartWaiting();
  void ExpireTimers();
  std::optional<TClock::time_point> DueAt(const TSlot& slot) const;

  const TExchangeOptions FExchange;
  const TDone FDone;
  TUniqueFd FEpoll;
  std::vector<TSlot> FSlots;
  std::vector<std::size_t> FFree;
  std::deque<TScanGetRequest> FWaiting;
  std::vector<char> FBuffer;
};

}  // namespace kvl
