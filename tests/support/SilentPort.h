#pragma once

#include <string>

namespace kvl::test {

// A loopback port that completes handshakes and never accepts: the kernel
// queues up to `backlog` + 1 connections for it.
class TListeningPort {
 public:
  TListeningPort(const std::string& address, int port, int backlog = 64);
  ~TListeningPort();
  TListeningPort(const TListeningPort&) = delete;
  TListeningPort& operator=(const TListeningPort&) = delete;
  bool Ok() const { return FOk; }

 private:
  int FFd = -1;
  bool FOk = false;
};

// A loopback port that is silent, as an empty address on a LAN is: it
// listens with a backlog of 0 and one connection fills its queue, so further
// SYNs are dropped and a connect waits out its whole time-out.
class TSilentPort {
 public:
  TSilentPort(const std::string& address, int port);
  ~TSilentPort();
  TSilentPort(const TSilentPort&) = delete;
  TSilentPort& operator=(const TSilentPort&) = delete;
  bool Ok() const { return FOk; }

 private:
  TListeningPort FListener;
  int FFiller = -1;
  bool FOk = false;
};

}  // namespace kvl::test
