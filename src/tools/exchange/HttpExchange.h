#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "ExchangeOutcome.h"
#include "common/ParamList.h"

namespace kvl {

class TCurlHandle;
class TPrefetchedGets;

inline constexpr int kFirstDevicePort = 65480;
inline constexpr int kSecondDevicePort = 80;

// Bounds of one request, so that no device can hold the caller forever.
struct TExchangeOptions {
  // Giving up connecting is a connection failure (erNoResponse, NoAnswer).
  std::chrono::milliseconds connectTimeout{10'000};
  // No byte received for this long is an HTTP failure with status 0 (Stalled).
  std::chrono::milliseconds stallTimeout{30'000};
  // A larger reply body is an HTTP failure with status 0 (TooLarge).
  std::size_t maxBodyBytes = std::size_t{16} << 20;
  // A request not done within this time, from the start of connecting, is
  // erUnknownError (Deadline): a device that trickles its reply cannot hold
  // the caller.
  std::chrono::milliseconds totalTimeout{60'000};
  // When set and true, no new request starts and a running one is aborted
  // within about a second (erUnknownError, Cancelled), so that a fleet run
  // can stop.
  const std::atomic<bool>* cancel = nullptr;
  // The ports that port discovery tries, in this order; 0 leaves a place
  // out. A scan leaves out the ports its probe found refused or silent, so
  // that the read does not wait on them again; tests may point the exchange
  // at ports of their own.
  std::array<int, 2> ports{kFirstDevicePort, kSecondDevicePort};
  // When set, receives the errno of a failure of this computer (no
  // descriptor, memory, local port or route for a connection), whatever
  // result the exchange gives: such a failure says nothing about the device.
  // Left alone when there was none.
  int* localError = nullptr;
  // GETs already made for this read (by a scan's event loop): a GET of the
  // same port, page and password takes its reply from here, once, instead
  // of asking the unit again. Null for none.
  TPrefetchedGets* prefetched = nullptr;
};

// Initialises the HTTP library for the whole program; create one at start-up,
// before any exchange, and keep it until the end.
class THttpLibrary {
 public:
  THttpLibrary();
  ~THttpLibrary();
  THttpLibrary(const THttpLibrary&) = delete;
  THttpLibrary& operator=(const THttpLibrary&) = delete;
};

// While one lives, the exchanges of its thread use one library handle, reset
// before each request, instead of building a handle and its event loop (a
// socketpair and four fcntl calls) for every request: for threads that make
// many, such as a scan's. Requests and their bytes are the same either way.
// Create it on the thread that makes the requests; an inner one changes
// nothing.
class TExchangeThreadHandle {
 public:
  TExchangeThreadHandle();
  ~TExchangeThreadHandle();
  TExchangeThreadHandle(const TExchangeThreadHandle&) = delete;
  TExchangeThreadHandle& operator=(const TExchangeThreadHandle&) = delete;

 private:
  std::unique_ptr<TCurlHandle> FHandle;  // null for an inner one
};

// The Host and Authorization lines of every request to a unit, without their
// CRLF. The Host line carries the address as the user gave it: the device
// checks it against what was typed.
std::string HostLine(const std::string& address, int port);
std::string AuthorizationLine(const std::string& password);

// Every exchange authorises with the password its caller passes: the
// caller reads the setting once per command or connect (ReadPasswordSetting).
//
// A reply body that ends before its declared Content-Length, or a chunked
// body that ends before its last chunk, is a failure to receive (for a POST
// too: the reply was not read to its end). A body without either framing
// runs until the device closes the connection.

// Every function below also says what happened through `outcome`, when
// given: for a GET, Answered is a 200 reply read whole; for a POST, a 2xx
// reply read whole (the result is erOk for any reply read whole, as the
// window's Apply has always taken it).

// Exactly one GET on one port. pageText is the body on erOk, else empty.
TExchangeResult HttpGetDevicePage(const std::string& address, const std::string& password, int port,
                                  const std::string& page, std::string& pageText,
                                  const TExchangeOptions& options = {},
                                  TExchangeOutcome* outcome = nullptr);

// One POST of the form to "setup.cgi" on one port; erOk once the reply was
// read, whatever its status.
TExchangeResult HttpPostDeviceSettings(const std::string& address, const std::string& password,
                                       int port, const ParamList& params,
                                       const TExchangeOptions& options = {},
                                       TExchangeOutcome* outcome = nullptr);

// GET with port discovery and retries. On entry port is the port known to
// work, or 0 to discover one (options.ports in order: 65480, then 80); on exit the port the page
// came from when the result is erOk, else 0.
TExchangeResult FetchDevicePage(const std::string& address, const std::string& password,
                                const std::string& page, std::string& pageText, int& port,
                                const TExchangeOptions& options = {},
                                TExchangeOutcome* outcome = nullptr);

// POST with the port order and retries of discovery, always starting at the
// first of options.ports. The outcome is that of the last attempt.
TExchangeResult SendDeviceSettings(const std::string& address, const std::string& password,
                                   const ParamList& params, const TExchangeOptions& options = {},
                                   TExchangeOutcome* outcome = nullptr);

}  // namespace kvl
