#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "DeviceModel.h"

namespace kvl::sim {

// Serves one device model over HTTP on one address and one or more ports:
// "uiadvanced.html" and "status" by GET, "setup.cgi" by a form POST, each
// behind HTTP Basic authorisation with the given password (any user name).
// Writes one line per request to the log: method, page and status, never
// credentials or posted values.
class TDeviceServer {
 public:
  TDeviceServer(TDeviceModel& model, std::string password, std::ostream& log);
  ~TDeviceServer();
  TDeviceServer(const TDeviceServer&) = delete;
  TDeviceServer& operator=(const TDeviceServer&) = delete;

  // Binds every port and serves each on its own thread; returns once all of
  // them accept connections. On failure nothing is left serving and the error
  // text says which port failed.
  bool Start(const std::string& address, const std::vector<int>& ports, std::string& error);
  // Stops serving and waits for the threads; requests under way are finished.
  void Stop();

 private:
  struct TListener;

  void Configure(TListener& listener);
  void Log(const std::string& line);

  TDeviceModel& FModel;
  const std::string FPassword;
  std::ostream& FLog;
  std::mutex FModelMutex;
  std::mutex FLogMutex;
  std::vector<std::unique_ptr<TListener>> FListeners;
};

}  // namespace kvl::sim
