/*
 * Runs simulated units as HTTP servers on one epoll loop in one thread. A connection reads its
 * request, gets the answer from its unit's model, writes the reply, then drains until the client
 * closes or a deadline passes. Accepted settings may close the unit's listeners for a while or
 * move it to another address. Units are added first, then Start opens the sockets, Serve starts
 * the thread and Stop joins it. The loop thread uses units, connections and log without a lock, so
 * other threads must leave them alone while it runs.
 */
#include "DeviceServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include "DeviceRequests.h"
#include "FleetTarget.h"
#include "HttpRequestReader.h"
#include "HttpResponse.h"
#include "LogText.h"
#include "common/UniqueFd.h"

namespace kvl::sim {

namespace {

using TClock = std::chrono::steady_clock;

// A client has this long from its connect to deliver a whole request: idle
// and trickling connections are closed then.
constexpr auto kRequestTime = std::chrono::seconds(5);
// A client that does not take its reply in this time is dropped.
constexpr auto kReplyTime = std::chrono::seconds(5);
// After the reply the rest of the request is read and dropped this long, so
// that closing does not reset the reply away from the client.
constexpr auto kDrainTime = std::chrono::seconds(2);
// A unit that cannot listen again after a restart tries again this often.
constexpr auto kListenRetry = std::chrono::seconds(1);
// How often deadlines are looked at.
constexpr auto kTick = std::chrono::milliseconds(100);

// Beyond this many connections the oldest one is closed for a new one.
constexpr std::size_t kMaxConnections = 1000;
// Bytes that all requests under way may hold together; a request that needs
// more is answered 503.
constexpr std::size_t kRequestMemoryBudget = std::size_t{40} << 20;
// One recv takes up to 16384 bytes, so at four pieces a turn a connection reads at most 65536
// bytes before the loop moves on.
constexpr std::size_t kReadPiece = std::size_t{16} << 10;
// Pieces read from one connection before the others get their turn.
constexpr int kPiecesPerTurn = 4;
constexpr int kBacklog = 128;

// Ids from FNextId start at 1, so no socket can be taken for the wake-up event.
constexpr std::uint64_t kWakeId = 0;

// The static address a unit's settings give, when there is one.
std::optional<std::uint32_t> StaticAddress(const TDeviceModel& model) {
  std::string dotted;
  for (const char* name : {"B0", "B1", "B2", "B3"}) {
    if (!dotted.empty()) dotted += '.';
    dotted += model.Value(name).value_or("");
  }
  const std::optional<std::uint32_t> address = ParseDottedAddress(dotted);
  if (!address || *address == 0) return std::nullopt;
  return address;
}

}  // namespace

struct TDeviceServer::TImpl {
  struct TUnit {
    // In host byte order; Listen converts it with htonl for the bind.
    std::uint32_t address = 0;
    TDeviceModel model;
    std::string password;
    // Keys into FListeners, one per served port while the unit listens, empty while it is
    // restarting.
    std::vector<std::uint64_t> listeners;
    bool restarting = false;
    // Read only while `restarting` is set; Tick reopens the unit once this time has passed.
    TClock::time_point listenAgainAt;
    // An address planned by accepted settings but not yet bound. Other units may not take it
    // meanwhile, and MoveOrReopen clears it before the attempt, so it is tried once.
    std::optional<std::uint32_t> moveTo;
  };

  struct TListener {
    TUniqueFd fd;
    std::size_t unit = 0;
  };

  // Phases go forward only, and a connection carries one request.
  enum class TPhase { Reading, Writing, Draining };

  struct TConnection {
    TUniqueFd fd;
    std::size_t unit = 0;
    TPhase phase = TPhase::Reading;
    TClock::time_point accepted;
    // Set anew at each change of phase but not by progress within one, so taking a reply byte by
    // byte gains a client no time.
    TClock::time_point deadline;
    THttpRequestReader reader;
    std::size_t held = 0;  // bytes of the reader counted in FHeld
    std::string out;
    std::size_t sent = 0;
    std::string logLine;  // the request's, written once the reply is out
  };

  TImpl(TServerSetup setup, std::ostream& log) : FSetup(std::move(setup)), FLog(log) {}

  // Setup, before the loop runs.
  bool Start(std::string& error);
  // The loop thread.
  void Run();
  void Stop();

  bool Listen(std::size_t unitIndex, std::string& error);
  void CloseListeners(TUnit& unit);
  void Watch(int fd, std::uint64_t id, std::uint32_t events);
  void Rewatch(int fd, std::uint64_t id, std::uint32_t events);

  void Accept(const TListener& listener);
  void CloseOldestConnection();
  void Close(std::uint64_t id);
  void Service(std::uint64_t id, TConnection& connection, std::uint32_t events);
  // Reads what has arrived; false when the connection was closed.
  bool ReadRequest(std::uint64_t id, TConnection& connection);
  void Answer(std::uint64_t id, TConnection& connection);
  void Reply(std::uint64_t id, TConnection& connection, const THttpResponse& response,
             bool headOnly);
  // Sends what the socket takes; false when the connection was closed.
  bool SendReply(std::uint64_t id, TConnection& connection);
  void ForgetRequest(TConnection& connection);
  void SettingsAccepted(std::size_t unitIndex);
  void MoveOrReopen(std::size_t unitIndex);
  void Tick(TClock::time_point now);
  std::string LogLine(const TUnit& unit, const THttpRequest& request, int status) const;
  void LogNote(const std::string& line);

  TServerSetup FSetup;
  std::ostream& FLog;
  std::vector<TUnit> FUnits;
  TUniqueFd FEpoll;
  TUniqueFd FWake;
  std::uint64_t FNextId = kWakeId + 1;
  // Erasing an entry closes its descriptor. Epoll carries the id, not the descriptor, because the
  // system may give a closed descriptor's number to a new socket while an old event is still
  // queued.
  std::map<std::uint64_t, TListener> FListeners;
  std::map<std::uint64_t, TConnection> FConnections;
  // The sum of `held` over all connections, compared with kRequestMemoryBudget after each piece
  // read.
  std::size_t FHeld = 0;
  std::thread FThread;
  // Touched by the loop thread alone; Stop asks for it through FWake.
  bool FStopping = false;
};

// No caller passes EPOLLET, so events are level-triggered: data left unread is reported again by
// the next wait. The early returns in the read loops rely on this.
void TDeviceServer::TImpl::Watch(int fd, std::uint64_t id, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = id;
  epoll_ctl(FEpoll.Get(), EPOLL_CTL_ADD, fd, &event);
}

// Replaces the event set: a connection waits either for input or for room to send, not for both.
void TDeviceServer::TImpl::Rewatch(int fd, std::uint64_t id, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = id;
  epoll_ctl(FEpoll.Get(), EPOLL_CTL_MOD, fd, &event);
}

// Opens one listening socket per port, all or nothing: with ports 8080 and 8081, a failure on 8081
// closes 8080 again. `error` is written on failure only.
bool TDeviceServer::TImpl::Listen(std::size_t unitIndex, std::string& error) {
  TUnit& unit = FUnits[unitIndex];
  for (int port : FSetup.ports) {
    TUniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int yes = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(unit.address);
    // SO_REUSEADDR lets a restarted unit bind its port again while connections from before linger
    // in TIME_WAIT.
    if (!fd.Valid() || ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.Get(), kBacklog) != 0) {
      error = "cannot listen on " + DottedAddress(unit.address) + ":" + std::to_string(port) +
              " (" + std::strerror(errno) + ")";
      CloseListeners(unit);
      return false;
    }
    const std::uint64_t id = FNextId++;
    Watch(fd.Get(), id, EPOLLIN);
    FListeners[id] = TListener{std::move(fd), unitIndex};
    unit.listeners.push_back(id);
  }
  return true;
}

void TDeviceServer::TImpl::CloseListeners(TUnit& unit) {
  // Closing the socket also takes it out of the epoll set; connections still
  // waiting in its backlog are refused.
  for (std::uint64_t id : unit.listeners) FListeners.erase(id);
  unit.listeners.clear();
}

bool TDeviceServer::TImpl::Start(std::string& error) {
  FEpoll = TUniqueFd(::epoll_create1(EPOLL_CLOEXEC));
  FWake = TUniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!FEpoll.Valid() || !FWake.Valid()) {
    error = std::string("cannot create the event loop (") + std::strerror(errno) + ")";
    return false;
  }
  Watch(FWake.Get(), kWakeId, EPOLLIN);

  // An optional port that needs privileges is left out before any unit binds.
  for (int port : FSetup.optionalPorts) {
    // Without units there is no address to probe.
    if (FUnits.empty()) break;
    TUniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(FUnits.front().address);
    // Only EACCES drops the port. One that fails for another reason, such as being in use, stays
    // on the list and is left for Listen to judge. The probe socket closes at the end of its
    // round, before Listen binds the same port.
    if (probe.Valid() &&
        ::bind(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno == EACCES) {
      std::erase(FSetup.ports, port);
    }
  }

  // One unit that cannot listen takes the listeners of all the others down with it.
  for (std::size_t i = 0; i < FUnits.size(); ++i) {
    if (!Listen(i, error)) {
      for (TUnit& unit : FUnits) CloseListeners(unit);
      return false;
    }
  }
  return true;
}

void TDeviceServer::TImpl::LogNote(const std::string& line) {
  FLog << line << std::endl;
}

std::string TDeviceServer::TImpl::LogLine(const TUnit& unit, const THttpRequest& request,
                                          int status) const {
  std::string line;
  if (FSetup.fleet) line = DottedAddress(unit.address) + " ";
  line += request.method.empty() ? "-" : PrintableLogText(request.method);
  line += " ";
  line += request.target.empty() ? "-" : PrintableLogText(request.Path());
  line += " " + std::to_string(status);
  return line;
}

void TDeviceServer::TImpl::CloseOldestConnection() {
  auto oldest = std::min_element(
      FConnections.begin(), FConnections.end(),
      [](const auto& a, const auto& b) { return a.second.accepted < b.second.accepted; });
  if (oldest != FConnections.end()) Close(oldest->first);
}

// An id already gone is ignored. `logLine` is filled when an answer is ready and cleared once it
// is sent, so a client that gives up before its request is whole leaves no line. References to the
// connection are dead afterwards, so callers must return without using them.
void TDeviceServer::TImpl::Close(std::uint64_t id) {
  auto it = FConnections.find(id);
  if (it == FConnections.end()) return;
  // A reply cut short still leaves its request's line.
  if (!it->second.logLine.empty()) LogNote(it->second.logLine);
  FHeld -= it->second.held;
  FConnections.erase(it);
}

void TDeviceServer::TImpl::Accept(const TListener& listener) {
  // Takes every waiting client; the usual way out is EAGAIN once the backlog is empty.
  for (;;) {
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    TUniqueFd fd(::accept4(listener.fd.Get(), reinterpret_cast<sockaddr*>(&peer), &peerLength,
                           SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.Valid()) {
      if (errno == EINTR) continue;
      // Out of descriptors: closing the oldest connection frees one for the retry. Otherwise the
      // waiting client would keep the listener readable and wake the loop again and again.
      if ((errno == EMFILE || errno == ENFILE) && !FConnections.empty()) {
        CloseOldestConnection();
        continue;
      }
      return;
    }
    // A fleet serves loopback clients only; `continue` destroys `fd`, which closes the new socket
    // unanswered.
    if (FSetup.fleet && !IsLoopbackAddress(ntohl(peer.sin_addr.s_addr))) continue;
    // At 1000 open connections one goes first, so the new one brings the count back to 1000.
    if (FConnections.size() >= kMaxConnections) CloseOldestConnection();
    const std::uint64_t id = FNextId++;
    TConnection& connection = FConnections[id];
    connection.fd = std::move(fd);
    connection.unit = listener.unit;
    connection.accepted = TClock::now();
    connection.deadline = connection.accepted + kRequestTime;
    Watch(connection.fd.Get(), id, EPOLLIN);
  }
}

// Gives the request's share back to the budget and replaces the reader, so whatever is needed from
// the request must be taken before this.
void TDeviceServer::TImpl::ForgetRequest(TConnection& connection) {
  FHeld -= connection.held;
  connection.held = 0;
  connection.reader = THttpRequestReader();
}

// Feeds the reader until the socket is empty, the turn is used up or the request is decided.
// Close, Answer and Reply may erase the connection, so each is followed by a return that does not
// touch it.
bool TDeviceServer::TImpl::ReadRequest(std::uint64_t id, TConnection& connection) {
  std::array<char, kReadPiece> piece;
  for (int turn = 0; turn < kPiecesPerTurn; ++turn) {
    const ssize_t got = ::recv(connection.fd.Get(), piece.data(), piece.size(), 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (got <= 0) {
      // Closed or broken before the request was whole: nobody to answer.
      Close(id);
      return false;
    }
    const TReadState state = connection.reader.Feed(std::string_view(piece.data(), got));
    // Swaps the old count for the new one: with FHeld at 50000 and `held` growing from 16384 to
    // 32768, FHeld becomes 66384.
    FHeld -= connection.held;
    connection.held = connection.reader.HeldBytes();
    FHeld += connection.held;
    // A client that sent "Expect: 100-continue" may hold its body back until this interim response
    // arrives.
    if (connection.reader.TakeContinueRequest()) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      ::send(connection.fd.Get(), kContinue.data(), kContinue.size(), MSG_NOSIGNAL);
    }
    if (state == TReadState::Failed) {
      connection.logLine = LogLine(FUnits[connection.unit], connection.reader.Request(),
                                   connection.reader.FailureStatus());
      Reply(id, connection, ErrorResponse(connection.reader.FailureStatus()), false);
      return false;
    }
    // The limit is on the sum, so the connection whose piece crosses it gets the 503, however
    // small its own request. Tested before Complete, so even a finished request is turned away
    // before it can change the model.
    if (FHeld > kRequestMemoryBudget) {
      connection.logLine = LogLine(FUnits[connection.unit], connection.reader.Request(), 503);
      Reply(id, connection, ErrorResponse(503), false);
      return false;
    }
    if (state == TReadState::Complete) {
      Answer(id, connection);
      return false;
    }
  }
  return true;
}

void TDeviceServer::TImpl::Answer(std::uint64_t id, TConnection& connection) {
  const std::size_t unitIndex = connection.unit;
  TUnit& unit = FUnits[unitIndex];
  const THttpRequest& request = connection.reader.Request();
  const TDeviceAnswer answer =
      AnswerDeviceRequest(unit.model, request, unit.password, FSetup.anyPassword);
  // Made now: a move changes the unit's address before the reply goes out.
  connection.logLine = LogLine(unit, request, answer.response.status);
  // Must be read before Reply, which resets the reader that `request` refers to.
  const bool headOnly = request.method == "HEAD";
  // A restart or move starts before the reply goes out, so that a client that
  // has the reply never reaches the unit as it was.
  if (answer.settingsAccepted) SettingsAccepted(unitIndex);
  Reply(id, connection, answer.response, headOnly);
}

void TDeviceServer::TImpl::Reply(std::uint64_t id, TConnection& connection,
                                 const THttpResponse& response, bool headOnly) {
  ForgetRequest(connection);
  connection.out = ResponseBytes(response, headOnly);
  connection.sent = 0;
  connection.phase = TPhase::Writing;
  connection.deadline = TClock::now() + kReplyTime;
  // Sends at once, so a short reply need not wait for epoll. SendReply has to come first in the
  // condition: after false the connection no longer exists. After a full send the phase is
  // Draining and the socket is already watched for input.
  if (SendReply(id, connection) && connection.phase == TPhase::Writing) {
    Rewatch(connection.fd.Get(), id, EPOLLOUT);
  }
}

bool TDeviceServer::TImpl::SendReply(std::uint64_t id, TConnection& connection) {
  // A send may take only part: if 6000 of 10000 bytes go out, `sent` is 6000 and the next call
  // offers the remaining 4000.
  while (connection.sent < connection.out.size()) {
    // MSG_NOSIGNAL turns a client's hang-up into an error return instead of a SIGPIPE, which by
    // default ends the process.
    const ssize_t sent = ::send(connection.fd.Get(), connection.out.data() + connection.sent,
                                connection.out.size() - connection.sent, MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (sent < 0) {
      Close(id);
      return false;
    }
    connection.sent += static_cast<std::size_t>(sent);
  }
  connection.out = std::string();
  LogNote(connection.logLine);
  // Left in place, the line would be written a second time by Close.
  connection.logLine.clear();
  ::shutdown(connection.fd.Get(), SHUT_WR);
  connection.phase = TPhase::Draining;
  connection.deadline = TClock::now() + kDrainTime;
  Rewatch(connection.fd.Get(), id, EPOLLIN);
  return true;
}

void TDeviceServer::TImpl::Service(std::uint64_t id, TConnection& connection,
                                   std::uint32_t events) {
  switch (connection.phase) {
    case TPhase::Reading:
      ReadRequest(id, connection);
      return;
    case TPhase::Writing:
      // Epoll reports these two although only EPOLLOUT was asked for.
      if ((events & (EPOLLERR | EPOLLHUP)) != 0) {
        Close(id);
      } else {
        SendReply(id, connection);
      }
      return;
    case TPhase::Draining: {
      std::array<char, kReadPiece> piece;
      for (int turn = 0; turn < kPiecesPerTurn; ++turn) {
        // The bytes are thrown away; 0 means that the client has closed its side too. A client
        // that stays is closed by Tick at the deadline.
        const ssize_t got = ::recv(connection.fd.Get(), piece.data(), piece.size(), 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (got <= 0) {
          Close(id);
          return;
        }
      }
      return;
    }
  }
}

// Plans a move, a restart or both. Open connections are kept, among them the one that posted, so
// its reply can still go out.
void TDeviceServer::TImpl::SettingsAccepted(std::size_t unitIndex) {
  TUnit& unit = FUnits[unitIndex];
  if (FSetup.fleet) {
    const std::optional<std::uint32_t> wanted = StaticAddress(unit.model);
    // The new address must differ from the present one, be on loopback and be neither used by nor
    // planned for any unit. Otherwise no new move is planned, though the settings stay applied.
    const bool free =
        wanted && *wanted != unit.address && IsLoopbackAddress(*wanted) &&
        std::none_of(FUnits.begin(), FUnits.end(), [&](const TUnit& other) {
          return other.address == *wanted || (other.moveTo && *other.moveTo == *wanted);
        });
    if (free) unit.moveTo = wanted;
  }
  // With a restart time of zero there is no pause: a planned move happens at once, and without one
  // the listeners stay open.
  if (FSetup.restartAfterApply.count() > 0) {
    CloseListeners(unit);
    unit.restarting = true;
    // Another post accepted during the pause, over a connection still open, starts the wait anew.
    unit.listenAgainAt = TClock::now() + FSetup.restartAfterApply;
    return;
  }
  if (unit.moveTo) MoveOrReopen(unitIndex);
}

// Opens the unit at its planned address, falls back to its present one, and if that fails too
// leaves `restarting` set so that Tick tries again after kListenRetry.
void TDeviceServer::TImpl::MoveOrReopen(std::size_t unitIndex) {
  TUnit& unit = FUnits[unitIndex];
  CloseListeners(unit);
  std::string error;
  if (unit.moveTo) {
    const std::uint32_t from = unit.address;
    unit.address = *unit.moveTo;
    unit.moveTo.reset();
    if (Listen(unitIndex, error)) {
      LogNote("moved " + DottedAddress(from) + " to " + DottedAddress(unit.address));
      unit.restarting = false;
      return;
    }
    LogNote(error + "; the unit stays at " + DottedAddress(from));
    // The old address must be back before the Listen below, which binds whatever the unit holds.
    unit.address = from;
  }
  if (Listen(unitIndex, error)) {
    unit.restarting = false;
  } else {
    LogNote(error);
    unit.restarting = true;
    unit.listenAgainAt = TClock::now() + kListenRetry;
  }
}

void TDeviceServer::TImpl::Tick(TClock::time_point now) {
  std::vector<std::uint64_t> expired;
  // Ids are collected first because Close erases from the map being walked.
  for (const auto& [id, connection] : FConnections) {
    if (connection.deadline <= now) expired.push_back(id);
  }
  for (std::uint64_t id : expired) Close(id);
  for (std::size_t i = 0; i < FUnits.size(); ++i) {
    if (FUnits[i].restarting && FUnits[i].listenAgainAt <= now) MoveOrReopen(i);
  }
}

void TDeviceServer::TImpl::Run() {
  std::array<epoll_event, 256> events;
  TClock::time_point lastTick = TClock::now();
  while (!FStopping) {
    // Returns after at most 100 ms without events, so deadlines are kept on a quiet server too. On
    // an error `count` is -1 and the event loop below is skipped.
    const int count = ::epoll_wait(FEpoll.Get(), events.data(), static_cast<int>(events.size()),
                                   static_cast<int>(kTick.count()));
    for (int i = 0; i < count && !FStopping; ++i) {
      // An earlier event of the same batch may have closed this id; then both lookups miss and the
      // event is dropped.
      const std::uint64_t id = events[i].data.u64;
      if (id == kWakeId) {
        FStopping = true;
      } else if (auto listener = FListeners.find(id); listener != FListeners.end()) {
        Accept(listener->second);
      } else if (auto connection = FConnections.find(id); connection != FConnections.end()) {
        Service(id, connection->second, events[i].events);
      }
    }
    const TClock::time_point now = TClock::now();
    // Keeps a busy loop from walking all connections at every wake-up.
    if (now - lastTick >= kTick) {
      Tick(now);
      lastTick = now;
    }
  }
  while (!FConnections.empty()) Close(FConnections.begin()->first);
  FListeners.clear();
  FHeld = 0;
}

// Can be called twice, or without Serve, since the thread is then not joinable. The join has to
// come before the clearing, because the loop uses these maps until it ends.
void TDeviceServer::TImpl::Stop() {
  if (FThread.joinable()) {
    const std::uint64_t one = 1;
    // Makes FWake readable, so the loop wakes at once instead of at its timeout.
    [[maybe_unused]] const ssize_t written = ::write(FWake.Get(), &one, sizeof one);
    FThread.join();
  }
  FConnections.clear();
  FListeners.clear();
  for (TUnit& unit : FUnits) unit.listeners.clear();
}

TDeviceServer::TDeviceServer(TServerSetup setup, std::ostream& log)
    : FImpl(std::make_unique<TImpl>(std::move(setup), log)) {}

// Needed because destroying a std::thread that is still joinable calls std::terminate.
TDeviceServer::~TDeviceServer() {
  Stop();
}

// Must come before Start, which opens listeners for the units present then. An address that does
// not parse becomes 0, which binds on all interfaces. A unit without its own password takes the
// setup's. The initialisers follow the field order of TUnit.
void TDeviceServer::AddUnit(const std::string& address, TDeviceModel model,
                            std::optional<std::string> password) {
  FImpl->FUnits.push_back(TImpl::TUnit{ParseDottedAddress(address).value_or(0),
                                       std::move(model),
                                       password.value_or(FImpl->FSetup.password),
                                       {},
                                       false,
                                       {},
                                       {}});
}

bool TDeviceServer::Start(std::string& error) {
  return FImpl->Start(error);
}

// Final only after Start, which may drop optional ports.
std::vector<int> TDeviceServer::ServedPorts() const {
  return FImpl->FSetup.ports;
}

// Call after a successful Start. The thread holds a plain pointer to the implementation, which
// stays valid because the destructor joins the thread before FImpl is released.
void TDeviceServer::Serve() {
  FImpl->FThread = std::thread([impl = FImpl.get()] { impl->Run(); });
}

void TDeviceServer::Stop() {
  FImpl->Stop();
}

}  // namespace kvl::sim
