#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

namespace kvl::test {

// One TCP connection of a test client that misbehaves on purpose: sends what
// it likes, when it likes, and reads what comes back within a limit.
class TRawConnection {
 public:
  TRawConnection(const std::string& address, int port) {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    FConnected = FFd >= 0 && ::connect(FFd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~TRawConnection() {
    if (FFd >= 0) ::close(FFd);
  }
  TRawConnection(const TRawConnection&) = delete;
  TRawConnection& operator=(const TRawConnection&) = delete;

  bool Connected() const { return FConnected; }

  // False once the peer no longer takes bytes (it answered and closed).
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(FFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Tells the peer that the request is complete.
  void FinishSending() { ::shutdown(FFd, SHUT_WR); }

  // Everything received until the peer closes, or the limit passes.
  std::string ReadToClose(std::chrono::milliseconds limit) {
    std::string received;
    FClosed = false;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return received;
      pollfd p{FFd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return received;
      char buffer[16384];
      const ssize_t got = ::recv(FFd, buffer, sizeof buffer, 0);
      if (got <= 0) {
        FClosed = true;
        return received;
      }
      received.append(buffer, static_cast<std::size_t>(got));
    }
  }
  // Whether the last ReadToClose ended because the peer closed.
  bool Closed() const { return FClosed; }

 private:
  int FFd = -1;
  bool FConnected = false;
  bool FClosed = false;
};

}  // namespace kvl::test
