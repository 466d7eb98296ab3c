#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "DeviceModel.h"

namespace kvl::sim {

struct TServerSetup {
  std::vector<int> ports;
  // Left out, with the units still served on the other ports, when binding
  // them needs privileges the process lacks.
  std::vector<int> optionalPorts;
  // The password of every unit added without one of its own.
  std::string password;
  // Every unit takes any password, as a unit whose check is broken does.
  bool anyPassword = false;
  // After a POST it accepted, a unit refuses connections this long, as a
  // restarting unit does.
  std::chrono::milliseconds restartAfterApply{0};
  // A fleet answers loopback clients only, writes each unit's address in its
  // log lines, and moves a unit whose static address is set to a loopback
  // address that no other unit holds.
  bool fleet = false;
};

// Serves simulated units over HTTP from one event loop thread, however many
// units and clients there are. Each unit listens on its own address and
// ports, so an address without a unit refuses connections. A request must
// arrive whole within 5 s of the connect (idle and trickling clients are
// closed then), its head within 64 KiB and its body within 1 MiB whatever its
// framing; the bytes held for all requests together are bounded too, so
// memory stays bounded whatever clients send. Writes one line per request to
// the log: (the unit's address,) method, page and status, in printable text,
// never credentials or posted values. A request's line is written once its
// reply has gone out whole (or the connection ended before it did), so that a
// reader of the log knows the client can have the reply. Only the loop thread
// writes to the log between Serve and Stop.
class TDeviceServer {
 public:
  TDeviceServer(TServerSetup setup, std::ostream& log);
  ~TDeviceServer();
  TDeviceServer(const TDeviceServer&) = delete;
  TDeviceServer& operator=(const TDeviceServer&) = delete;

  // Before Start: one more unit at a dotted IPv4 address, with its own
  // password or the setup's. A unit takes the password posted to it.
  void AddUnit(const std::string& address, TDeviceModel model,
               std::optional<std::string> password = std::nullopt);

  // Binds every port of every unit. On failure nothing is left bound and the
  // error text says which address and port failed.
  bool Start(std::string& error);
  // The ports bound by Start, optional ones left out.
  std::vector<int> ServedPorts() const;
  // Serves on a thread of its own until Stop.
  void Serve();
  // Stops serving and closes every connection; safe to call from any thread
  // but one at a time, and more than once.
  void Stop();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace kvl::sim
