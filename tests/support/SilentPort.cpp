/*
 * Opens listening sockets whose connections nobody accepts, and can fill such a queue so that
 * later connects hang. A failed call shows only in Ok(), which a test has to ask before it relies
 * on the port.
 */
#include "SilentPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace kvl::test {

namespace {

sockaddr_in Endpoint(const std::string& address, int port) {
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr);
  return endpoint;
}

}  // namespace

TListeningPort::TListeningPort(const std::string& address, int port, int backlog)
    : FFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  const int yes = 1;
  const sockaddr_in endpoint = Endpoint(address, port);
  // The chain stops at the first call that fails; SO_REUSEADDR has to be set before bind to have
  // an effect on it.
  FOk = FFd >= 0 && setsockopt(FFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
        bind(FFd, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) == 0 &&
        listen(FFd, backlog) == 0;
}

TListeningPort::~TListeningPort() {
  if (FFd >= 0) close(FFd);
}

TSilentPort::TSilentPort(const std::string& address, int port)
    : FListener(address, port, 0), FFiller(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  const sockaddr_in endpoint = Endpoint(address, port);
  // The kernel finishes this handshake without an accept, so connect returns, and the connection
  // keeps its place in the queue until FFiller is closed.
  FOk = FListener.Ok() && FFiller >= 0 &&
        connect(FFiller, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) == 0;
}

TSilentPort::~TSilentPort() {
  if (FFiller >= 0) close(FFiller);
}

}  // namespace kvl::test
