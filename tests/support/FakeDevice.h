#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kvl::test {

// What the fake device does with one connection.
struct TScriptedReply {
  enum class TKind {
    Bytes,          // read the request, send `bytes`, close
    CloseSilently,  // read the request, close without a word
    Stall,          // read the request, send `bytes` (none from Stall()), then hold the
                    // connection open without a word until the device stops
    Trickle,        // read the request, send `bytes` one byte every kTrickleInterval, close
  };
  TKind kind = TKind::CloseSilently;
  std::string bytes;

  static TScriptedReply Send(std::string bytes);
  static TScriptedReply Close();
  static TScriptedReply Stall();
  static TScriptedReply Trickle(std::string bytes);
};

// The pause between two bytes of a trickled reply: far below any stall
// time-out, so only an overall deadline can stop the reply.
inline constexpr std::chrono::milliseconds kTrickleInterval{50};

// A complete reply with Content-Length, e.g. HttpReply(200, "<html>").
std::string HttpReply(int status, std::string_view body = {}, std::string_view reason = {});

// The status line of a success, for replies written out byte by byte.
inline const std::string kStatusLine200 = "HTTP/1.1 200 OK\r\n";

// The bytes sent whole, as a table of cases writes it.
inline TScriptedReply Send(std::string bytes) {
  return TScriptedReply::Send(std::move(bytes));
}

struct TRecordedRequest {
  std::string raw;                                 // the bytes received, as received
  std::chrono::steady_clock::time_point accepted;  // when the connection was accepted
};

// Listens on one loopback address and port and answers each connection with
// the next scripted reply; once the script is used up, connections are closed
// without a word. Records every request. Binds in the constructor (throws
// std::runtime_error when it cannot) and stops in the destructor.
class TFakeDevice {
 public:
  TFakeDevice(std::string address, int port);
  ~TFakeDevice();
  TFakeDevice(const TFakeDevice&) = delete;
  TFakeDevice& operator=(const TFakeDevice&) = delete;

  void Push(TScriptedReply reply);
  void Push(std::vector<TScriptedReply> replies);
  std::vector<TRecordedRequest> Requests() const;

  const std::string& Address() const { return FAddress; }
  int Port() const { return FPort; }

 private:
  void Serve();

  std::string FAddress;
  int FPort;
  int FListenFd = -1;
  int FWakeFd[2] = {-1, -1};
  mutable std::mutex FMutex;
  std::deque<TScriptedReply> FScript;
  std::vector<TRecordedRequest> FRequests;
  std::thread FThread;
};

}  // namespace kvl::test
