// kvl-device-sim: a simulated device, or a fleet of them, for demos, manual
// checks and end-to-end tests of the configurator and kvlctl.

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "DeviceModel.h"
#include "DeviceServer.h"
#include "FleetTarget.h"
#include "SimOptions.h"
#include "credentials/PasswordFile.h"
#include "exchange/DevicePassword.h"

namespace {

using namespace kvl::sim;

// The multicast group of the CK unit of this ordinal in a fleet: 239.1.0.1,
// 239.1.0.2, ..., the last octet kept from 0 and 255.
std::string FleetGroup(std::size_t ckOrdinal) {
  return "239.1." + std::to_string(ckOrdinal / 254) + "." + std::to_string(ckOrdinal % 254 + 1);
}

// A fleet unit shows its loopback address as its static address, so that a
// scan lists it and a plan can renumber it. With a group, a CK unit sends to
// it and an OK unit listens to it.
TDeviceModel FleetUnit(TDeviceKind kind, std::uint32_t address, const std::string& group) {
  TDeviceModel model(kind);
  if (!group.empty() && kind == TDeviceKind::CK) model.SetValue("S1042", group);
  if (!group.empty() && kind == TDeviceKind::OK) model.SetValue("S800", "rtp://" + group + ":4444");
  for (int i = 0; i < 4; ++i) {
    const auto byte = std::to_string((address >> (24 - 8 * i)) & 0xFF);
    model.SetValue("B" + std::to_string(i), byte);
    model.SetValue("N8B" + std::to_string(i), i == 0 ? "255" : "0");
    model.SetValue("B" + std::to_string(i + 4), "0");
  }
  return model;
}

}  // namespace

int main(int argc, char** argv) {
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
  if (options.version) {
    std::cout << "kvl-device-sim " << KVL_VERSION << "\n";
    return 0;
  }

  // A fleet listens on two sockets per unit and takes up to a thousand
  // clients: the soft limit of open files is often lower than that.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  // Request buffers of a megabyte are mapped and given back whole when freed,
  // instead of raising the heap's threshold and staying resident.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);

  // The signals are taken by sigwait below; blocked before any thread starts,
  // so that no other thread receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  TServerSetup setup;
  setup.ports = options.ports;
  if (options.password) {
    setup.password = *options.password;
  } else {
    kvl::TPasswordSetting setting = kvl::ReadPasswordSetting();
    if (!setting.Usable()) {
      std::cerr << "kvl-device-sim: " << setting.error << "\n";
      return 2;
    }
    setup.password = std::move(setting.password);
  }
  setup.restartAfterApply =
      std::chrono::milliseconds(static_cast<long long>(options.restartSeconds * 1000));
  setup.anyPassword = options.anyPassword;
  setup.fleet = options.fleetTarget.has_value();
  if (setup.fleet && !options.portsGiven) setup.optionalPorts = {kFleetSecondPort};

  kvl::TPasswordFile ownPasswords;
  if (options.passwordFile) {
    ownPasswords = kvl::ReadPasswordFileAt(*options.passwordFile, true);
    if (!ownPasswords.Usable()) {
      std::cerr << "kvl-device-sim: " << ownPasswords.error << "\n";
      return 2;
    }
  }
  // A unit has one password: the first entry that holds its address.
  const auto ownPassword = [&ownPasswords](std::uint32_t address) -> std::optional<std::string> {
    for (const kvl::TPasswordEntry& entry : ownPasswords.entries) {
      if (entry.range.Holds(address)) return entry.password;
    }
    return std::nullopt;
  };

  TDeviceServer server(setup, std::cout);
  int ckUnits = 0;
  if (setup.fleet) {
    // Every K-th unit is a CK unit sending to a group of its own; the OK
    // units before it listen to it, and those after the last CK unit to that
    // one, so that a fresh fleet is a working site.
    const std::size_t count = options.fleetAddresses.size();
    const std::size_t every = static_cast<std::size_t>(options.ckEvery);
    const std::size_t ckCount = every == 0 ? 0 : count / every;
    for (std::size_t i = 0; i < count; ++i) {
      const bool ck = every > 0 && (i + 1) % every == 0;
      ckUnits += ck ? 1 : 0;
      std::string group;
      if (ckCount > 0) group = FleetGroup(std::min(i / every, ckCount - 1));
      server.AddUnit(
          DottedAddress(options.fleetAddresses[i]),
          FleetUnit(ck ? TDeviceKind::CK : TDeviceKind::OK, options.fleetAddresses[i], group),
          ownPassword(options.fleetAddresses[i]));
    }
  } else {
    server.AddUnit(options.address, TDeviceModel(options.kind),
                   ownPassword(ParseDottedAddress(options.address).value_or(0)));
  }
  std::string startError;
  if (!server.Start(startError)) {
    std::cerr << "kvl-device-sim: " << startError << "\n";
    return 1;
  }
  const std::vector<int> ports = server.ServedPorts();
  for (int port : options.ports) {
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) {
      // One write, so that the line reaches a reader whole.
      std::cerr << "kvl-device-sim: port " + std::to_string(port) +
                       " needs privileges this process lacks; the fleet serves port " +
                       std::to_string(kDefaultSimPort) + " alone\n";
    }
  }
  for (int port : ports) {
    if (setup.fleet) {
      std::cout << "listening on " << DottedAddress(options.fleetAddresses.front()) << " to "
                << DottedAddress(options.fleetAddresses.back()) << " ("
                << options.fleetAddresses.size() << " units, " << ckUnits << " CK), port " << port
                << std::endl;
    } else {
      std::cout << "listening on " << options.address << ":" << port << std::endl;
    }
  }
  server.Serve();

  int received = 0;
  sigwait(&stopSignals, &received);
  server.Stop();
  std::cout << "stopped by " << (received == SIGINT ? "SIGINT" : "SIGTERM") << std::endl;
  return 0;
}
