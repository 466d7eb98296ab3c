#include "Probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>

#include "address/Ipv4Address.h"

namespace kvl {

namespace {

using TClock = std::chrono::steady_clock;

// The event data of the companion's descriptor; a port's is slot * 2 + port.
constexpr std::uint64_t kCompanionData = ~std::uint64_t{0};

class TEpollFd {
 public:
  TEpollFd() : FFd(epoll_create1(EPOLL_CLOEXEC)) {}
  ~TEpollFd() {
    if (FFd >= 0) close(FFd);
  }
  TEpollFd(const TEpollFd&) = delete;
  TEpollFd& operator=(const TEpollFd&) = delete;
  int Fd() const { return FFd; }

 private:
  int FFd;
};

// Out of descriptors: waiting for others to close helps.
bool IsShortOfDescriptors(int error) {
  return error == EMFILE || error == ENFILE;
}

// The error of a connect that has ended (0 when it succeeded), or none while
// it goes on.
std::optional<int> FinishedConnectError(int fd) {
  pollfd ready{fd, POLLOUT, 0};
  if (poll(&ready, 1, 0) != 1) return std::nullopt;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

// The answer of a connect that ended with this error.
TPortAnswer AnswerOf(int error) {
  if (error == 0) return TPortAnswer::Accepted;
  return error == ECONNREFUSED ? TPortAnswer::Refused : TPortAnswer::Silent;
}

// One address in flight: a socket per port until that port answered.
struct TSlot {
  std::size_t index = 0;
  std::array<int, 2> fds{-1, -1};
  TProbeResult result;
  unsigned generation = 0;
  bool busy = false;
};

class TProbeRun {
 public:
  TProbeRun(const std::vector<std::string>& addresses, const TProbeOptions& options,
            const TProbeDecided& decided, const TProbeShortOfDescriptors& shortOfDescriptors)
      : FAddresses(addresses),
        FOptions(options),
        FDecided(decided),
        FShortOfDescriptors(shortOfDescriptors),
        FCap(std::max<std::size_t>(1, std::min(options.jobs, addresses.size()))),
        FSlots(FCap) {
    for (std::size_t slot = FCap; slot > 0; --slot) FFree.push_back(slot - 1);
  }

  ~TProbeRun() {
    for (TSlot& slot : FSlots) CloseAll(slot);
  }

  bool Run() {
    if (FEpoll.Fd() < 0) {
      // Without an event loop every address fails the same way.
      const int error = errno;
      for (std::size_t i = 0; i < FAddresses.size(); ++i) {
        if (Cancelled()) return false;
        TProbeResult result;
        result.localError = error;
        FDecided(i, result);
      }
      return true;
    }
    TProbeCompanion* const companion = FOptions.companion;
    if (companion != nullptr && companion->Fd() >= 0) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.u64 = kCompanionData;
      // Without it the companion still works on every turn, at least every kLoopCancelLook.
      epoll_ctl(FEpoll.Fd(), EPOLL_CTL_ADD, companion->Fd(), &event);
    }
    epoll_event events[kLoopMaxEvents];
    for (;;) {
      if (Cancelled()) return false;
      while (FInFlight < FCap && (!FRetry.empty() || FNext < FAddresses.size())) {
        std::size_t index = 0;
        if (!FRetry.empty()) {
          index = FRetry.front();
          FRetry.pop_front();
        } else {
          index = FNext++;
        }
        Start(index);
      }
      if (FInFlight == 0 && FRetry.empty() && FNext >= FAddresses.size()) return true;
      int wait = WaitMilliseconds();
      if (companion != nullptr) wait = std::min(wait, static_cast<int>(companion->Wait().count()));
      const int count = epoll_wait(FEpoll.Fd(), events, kLoopMaxEvents, wait);
      for (int i = 0; i < count; ++i) {
        const std::uint64_t data = events[i].data.u64;
        if (data == kCompanionData) continue;
        Answer(static_cast<std::size_t>(data >> 1), static_cast<int>(data & 1));
      }
      ExpireDeadlines();
      if (companion != nullptr) companion->Work();
    }
  }

 private:
  bool Cancelled() const { return FOptions.cancel != nullptr && FOptions.cancel->load(); }

  void Start(std::size_t index) {
    const std::size_t slotIndex = FFree.back();
    FFree.pop_back();
    TSlot& slot = FSlots[slotIndex];
    slot.index = index;
    slot.result = {};
    slot.busy = true;
    ++FInFlight;

    const std::optional<std::uint32_t> address =
        IsHostIpAddress(FAddresses[index]) ? AddressValue(FAddresses[index]) : std::nullopt;
    for (int port = 0; port < 2 && address; ++port) {
      if (FOptions.ports[port] == 0) continue;
      if (!Connect(slotIndex, port, *address)) return;
      // The preferred port accepted at once: the other is not needed.
      if (slot.result.ports[port] == TPortAnswer::Accepted) break;
    }
    if (!address) slot.result.ports = {TPortAnswer::Silent, TPortAnswer::Silent};
    FDeadlines.push_back({TClock::now() + FOptions.connectTimeout, slotIndex, slot.generation});
    DecideIfDone(slotIndex);
  }

  // Starts the connect of one port. False when the slot was given up: its
  // address went back to the queue, or was decided with a local error.
  bool Connect(std::size_t slotIndex, int port, std::uint32_t address) {
    TSlot& slot = FSlots[slotIndex];
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      LocalFailure(slotIndex, errno);
      return false;
    }
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(static_cast<std::uint16_t>(FOptions.ports[port]));
    endpoint.sin_addr.s_addr = htonl(address);
    int error =
        connect(fd, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) == 0 ? 0 : errno;
    // A host this near (this computer itself) has answered within connect
    // already: then the other port is not needed, and not tried.
    if (error == EINPROGRESS && port == 0) {
      const std::optional<int> finished = FinishedConnectError(fd);
      if (finished == 0 || finished == ECONNREFUSED) error = *finished;
    }
    if (error == 0 || error == ECONNREFUSED || error == EHOSTUNREACH || error == ETIMEDOUT) {
      close(fd);
      slot.result.ports[port] = AnswerOf(error);
      return true;
    }
    epoll_event event{};
    event.events = EPOLLOUT;
    event.data.u64 = (static_cast<std::uint64_t>(slotIndex) << 1) | static_cast<unsigned>(port);
    if (error != EINPROGRESS || epoll_ctl(FEpoll.Fd(), EPOLL_CTL_ADD, fd, &event) != 0) {
      // No local port, no buffer, no route from here, a local rule: the
      // address was never reached.
      const int failure = error != EINPROGRESS ? error : errno;
      close(fd);
      LocalFailure(slotIndex, failure);
      return false;
    }
    slot.fds[port] = fd;
    return true;
  }

  // This computer could not start a connect. Short of descriptors while
  // others are in flight, the address waits for them and fewer go at once.
  void LocalFailure(std::size_t slotIndex, int error) {
    TSlot& slot = FSlots[slotIndex];
    if (IsShortOfDescriptors(error) && FInFlight > 1) {
      CloseAll(slot);
      FRetry.push_front(slot.index);
      Release(slotIndex);
      FCap = FInFlight;
      if (!FToldShort && FShortOfDescriptors) FShortOfDescriptors(FCap);
      FToldShort = true;
      return;
    }
    CloseAll(slot);
    slot.result.ports = {TPortAnswer::Unknown, TPortAnswer::Unknown};
    slot.result.localError = error;
    Decide(slotIndex);
  }

  void Answer(std::size_t slotIndex, int port) {
    TSlot& slot = FSlots[slotIndex];
    const int fd = slot.fds[port];
    if (fd < 0) return;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    close(fd);
    slot.fds[port] = -1;
    slot.result.ports[port] = AnswerOf(error);
    DecideIfDone(slotIndex);
  }

  void DecideIfDone(std::size_t slotIndex) {
    TSlot& slot = FSlots[slotIndex];
    if (!slot.busy) return;
    const int preferred = FOptions.ports[0] != 0 ? 0 : 1;
    const bool waiting = slot.fds[0] >= 0 || slot.fds[1] >= 0;
    if (waiting && slot.result.ports[preferred] != TPortAnswer::Accepted) return;
    CloseAll(slot);
    Decide(slotIndex);
  }

  void ExpireDeadlines() {
    const TClock::time_point now = TClock::now();
    while (!FDeadlines.empty() && FDeadlines.front().at <= now) {
      const TDeadline deadline = FDeadlines.front();
      FDeadlines.pop_front();
      TSlot& slot = FSlots[deadline.slot];
      if (!slot.busy || slot.generation != deadline.generation) continue;
      // A connect that ended while this loop was busy or not scheduled
      // counts as it ended, not as silence.
      for (int port = 0; port < 2 && slot.busy; ++port) {
        pollfd ready{slot.fds[port], POLLOUT, 0};
        if (slot.fds[port] >= 0 && poll(&ready, 1, 0) == 1) Answer(deadline.slot, port);
      }
      if (!slot.busy) continue;
      for (int port = 0; port < 2; ++port) {
        if (slot.fds[port] >= 0) slot.result.ports[port] = TPortAnswer::Silent;
      }
      CloseAll(slot);
      Decide(deadline.slot);
    }
    // Decided slots leave their deadline behind; drop those at the front.
    while (!FDeadlines.empty() &&
           (!FSlots[FDeadlines.front().slot].busy ||
            FSlots[FDeadlines.front().slot].generation != FDeadlines.front().generation)) {
      FDeadlines.pop_front();
    }
  }

  int WaitMilliseconds() const {
    auto wait = std::chrono::milliseconds(kLoopCancelLook);
    if (!FDeadlines.empty()) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(FDeadlines.front().at - TClock::now());
      wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)));
    }
    return static_cast<int>(wait.count());
  }

  void Decide(std::size_t slotIndex) {
    TSlot& slot = FSlots[slotIndex];
    const std::size_t index = slot.index;
    const TProbeResult result = slot.result;
    Release(slotIndex);
    FDecided(index, result);
  }

  void Release(std::size_t slotIndex) {
    TSlot& slot = FSlots[slotIndex];
    slot.busy = false;
    ++slot.generation;
    FFree.push_back(slotIndex);
    --FInFlight;
  }

  static void CloseAll(TSlot& slot) {
    for (int& fd : slot.fds) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }

  struct TDeadline {
    TClock::time_point at;
    std::size_t slot = 0;
    unsigned generation = 0;
  };

  const std::vector<std::string>& FAddresses;
  const TProbeOptions& FOptions;
  const TProbeDecided& FDecided;
  const TProbeShortOfDescriptors& FShortOfDescriptors;
  std::size_t FCap;
  std::vector<TSlot> FSlots;
  std::vector<std::size_t> FFree;
  // Every deadline is start + the same time-out, so start order is deadline order.
  std::deque<TDeadline> FDeadlines;
  std::deque<std::size_t> FRetry;
  std::size_t FNext = 0;
  std::size_t FInFlight = 0;
  bool FToldShort = false;
  TEpollFd FEpoll;
};

}  // namespace

bool TProbeResult::Answered() const {
  return localError == 0 && std::any_of(ports.begin(), ports.end(), [](TPortAnswer answer) {
           return answer == TPortAnswer::Accepted;
         });
}

bool ProbeAddresses(const std::vector<std::string>& addresses, const TProbeOptions& options,
                    const TProbeDecided& decided,
                    const TProbeShortOfDescriptors& shortOfDescriptors) {
  if (addresses.empty()) return true;
  TProbeRun run(addresses, options, decided, shortOfDescriptors);
  return run.Run();
}

}  // namespace kvl
