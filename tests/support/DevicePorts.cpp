#include "DevicePorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kvl::test {
namespace {

constexpr int kUnprivilegedSecondPort = 8080;

// Only a refusal for lack of privileges counts: a port already taken still
// shows that this process may listen there.
bool MayListenOn(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool refused =
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
      (errno == EACCES || errno == EPERM);
  ::close(fd);
  return !refused;
}

}  // namespace

int SecondDevicePort() {
  static const int port =
      MayListenOn(kSecondDevicePort) ? kSecondDevicePort : kUnprivilegedSecondPort;
  return port;
}

TExchangeOptions DevicePortOptions(TExchangeOptions options) {
  options.ports = {kFirstDevicePort, SecondDevicePort()};
  return options;
}

}  // namespace kvl::test
