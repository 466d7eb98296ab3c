#include "FakeDevice.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kvl::test {

namespace {

using TClock = std::chrono::steady_clock;

// However a client misbehaves, one request is read for no longer than this, so
// a test never hangs on the device.
constexpr auto kRequestReadBound = std::chrono::seconds(2);
// A client that stops reading a reply is given up on after this long.
constexpr auto kReplySendBound = std::chrono::seconds(5);

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// The Content-Length of a request's header block, 0 when it declares none.
std::size_t DeclaredContentLength(std::string_view headers) {
  constexpr std::string_view kName = "content-length:";
  std::size_t lineStart = 0;
  while (lineStart < headers.size()) {
    std::size_t lineEnd = headers.find("\r\n", lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = headers.size();
    const std::string_view line = headers.substr(lineStart, lineEnd - lineStart);
    if (line.size() > kName.size() && EqualsIgnoringCase(line.substr(0, kName.size()), kName)) {
      std::size_t length = 0;
      for (const char c : line.substr(kName.size())) {
        if (c >= '0' && c <= '9') length = length * 10 + static_cast<std::size_t>(c - '0');
      }
      return length;
    }
    lineStart = lineEnd + 2;
  }
  return 0;
}

// Waits until fd is ready for events or the device is stopped; false when the
// device was stopped or the deadline passed.
bool WaitFor(int fd, short events, int wakeFd, TClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now());
  if (left.count() <= 0) return false;
  pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
  if (poll(fds, 2, static_cast<int>(left.count())) <= 0) return false;
  return fds[1].revents == 0 && fds[0].revents != 0;
}

// Up to the end of the header block plus the declared body, as far as the
// client sends it within the read bound.
std::string ReadRequest(int fd, int wakeFd) {
  const TClock::time_point deadline = TClock::now() + kRequestReadBound;
  std::string raw;
  std::size_t expectedSize = std::string::npos;
  char buffer[16384];
  while (raw.size() < expectedSize && WaitFor(fd, POLLIN, wakeFd, deadline)) {
    const ssize_t received = recv(fd, buffer, sizeof buffer, 0);
    if (received <= 0) break;
    raw.append(buffer, static_cast<std::size_t>(received));
    if (expectedSize == std::string::npos) {
      const std::size_t headerEnd = raw.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        expectedSize =
            headerEnd + 4 + DeclaredContentLength(std::string_view(raw).substr(0, headerEnd));
      }
    }
  }
  return raw;
}

void SendAll(int fd, std::string_view bytes, int wakeFd) {
  const TClock::time_point deadline = TClock::now() + kReplySendBound;
  while (!bytes.empty() && WaitFor(fd, POLLOUT, wakeFd, deadline)) {
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (sent <= 0) return;  // the client has gone, which some tests want
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

TScriptedReply TScriptedReply::Send(std::string bytes) {
  return {TKind::Bytes, std::move(bytes)};
}

TScriptedReply TScriptedReply::Close() {
  return {TKind::CloseSilently, {}};
}

TScriptedReply TScriptedReply::Stall() {
  return {TKind::Stall, {}};
}

TScriptedReply TScriptedReply::Trickle(std::string bytes) {
  return {TKind::Trickle, std::move(bytes)};
}

std::string HttpReply(int status, std::string_view body, std::string_view reason) {
  std::string reply = "HTTP/1.1 " + std::to_string(status) + ' ';
  reply += reason.empty() ? ReasonPhrase(status) : reason;
  reply += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  reply += body;
  return reply;
}

TFakeDevice::TFakeDevice(std::string address, int port)
    : FAddress(std::move(address)), FPort(port) {
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, FAddress.c_str(), &endpoint.sin_addr) != 1) {
    throw std::runtime_error("Not an IPv4 address: " + FAddress);
  }
  FListenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FListenFd < 0) throw SystemError("socket");
  const int on = 1;
  // Tests reuse an address right after the previous device on it stopped.
  setsockopt(FListenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const std::string where = FAddress + ':' + std::to_string(port);
  if (bind(FListenFd, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0 ||
      listen(FListenFd, 16) != 0 || pipe2(FWakeFd, O_CLOEXEC) != 0) {
    const std::runtime_error error = SystemError("Cannot listen on " + where);
    close(FListenFd);
    throw error;
  }
  try {
    FThread = std::thread(&TFakeDevice::Serve, this);
  } catch (...) {
    close(FListenFd);
    close(FWakeFd[0]);
    close(FWakeFd[1]);
    throw;
  }
}

TFakeDevice::~TFakeDevice() {
  // The byte stays unread, so every wait of the thread sees it.
  const char stop = 1;
  while (write(FWakeFd[1], &stop, 1) < 0 && errno == EINTR) {
  }
  FThread.join();
  close(FListenFd);
  close(FWakeFd[0]);
  close(FWakeFd[1]);
}

void TFakeDevice::Push(TScriptedReply reply) {
  const std::lock_guard lock(FMutex);
  FScript.push_back(std::move(reply));
}

void TFakeDevice::Push(std::vector<TScriptedReply> replies) {
  const std::lock_guard lock(FMutex);
  for (auto& reply : replies) FScript.push_back(std::move(reply));
}

std::vector<TRecordedRequest> TFakeDevice::Requests() const {
  const std::lock_guard lock(FMutex);
  return FRequests;
}

void TFakeDevice::Serve() {
  std::vector<int> heldOpen;
  for (;;) {
    pollfd fds[2] = {{FListenFd, POLLIN, 0}, {FWakeFd[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    const int fd = accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    TRecordedRequest request{{}, TClock::now()};
    request.raw = ReadRequest(fd, FWakeFd[0]);
    // A scan's probe connects and closes without a byte: no request, as a
    // unit sees it.
    if (request.raw.empty()) {
      close(fd);
      continue;
    }

    TScriptedReply reply;
    {
      const std::lock_guard lock(FMutex);
      FRequests.push_back(std::move(request));
      if (!FScript.empty()) {
        reply = std::move(FScript.front());
        FScript.pop_front();
      }
    }
    switch (reply.kind) {
      case TScriptedReply::TKind::Bytes:
        SendAll(fd, reply.bytes, FWakeFd[0]);
        close(fd);
        break;
      case TScriptedReply::TKind::CloseSilently:
        close(fd);
        break;
      case TScriptedReply::TKind::Stall:
        SendAll(fd, reply.bytes, FWakeFd[0]);
        heldOpen.push_back(fd);
        break;
      case TScriptedReply::TKind::Trickle:
        for (std::size_t i = 0; i < reply.bytes.size(); ++i) {
          SendAll(fd, std::string_view(reply.bytes).substr(i, 1), FWakeFd[0]);
          // Ends early when the device stops.
          pollfd wake{FWakeFd[0], POLLIN, 0};
          if (poll(&wake, 1, static_cast<int>(kTrickleInterval.count())) != 0) break;
        }
        close(fd);
        break;
    }
  }
  for (const int fd : heldOpen) close(fd);
}

}  // namespace kvl::test
