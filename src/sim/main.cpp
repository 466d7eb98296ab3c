// kvl-device-sim: a simulated device for demos, manual checks and end-to-end
// tests of the configurator and kvlctl.

#include <pthread.h>

#include <csignal>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "DeviceModel.h"
#include "DevicePassword.h"
#include "DeviceServer.h"
#include "SimOptions.h"

int main(int argc, char** argv) {
  using namespace kvl::sim;

  TSimOptions options;
  const std::string error =
      ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc), options);
  if (!error.empty()) {
    std::cerr << "kvl-device-sim: " << error << "\n" << SimUsage();
    return 2;
  }
  if (options.help) {
    std::cout << SimUsage();
    return 0;
  }

  // The signals are taken by sigwait below; blocked before any thread starts,
  // so that no server thread receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::string password;
  if (options.password) {
    password = *options.password;
  } else {
    kvl::TPasswordSetting setting = kvl::ReadPasswordSetting();
    if (!setting.Usable()) {
      std::cerr << "kvl-device-sim: " << setting.error << "\n";
      return 2;
    }
    password = std::move(setting.password);
  }
  TDeviceModel model(options.kind);
  TDeviceServer server(model, password, std::cout);
  std::string startError;
  if (!server.Start(options.address, options.ports, startError)) {
    std::cerr << "kvl-device-sim: " << startError << "\n";
    return 1;
  }
  for (int port : options.ports) {
    std::cout << "listening on " << options.address << ":" << port << std::endl;
  }

  int received = 0;
  sigwait(&stopSignals, &received);
  server.Stop();
  std::cout << "stopped by " << (received == SIGINT ? "SIGINT" : "SIGTERM") << std::endl;
  return 0;
}
