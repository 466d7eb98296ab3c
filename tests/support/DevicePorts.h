#pragma once

#include "exchange/HttpExchange.h"

namespace kvl::test {

// The device's second port, 80, needs privileges to listen on. Tests run as
// any user: a process without those privileges stands in for it with a port
// that needs none, and points the exchange there through its options.
// Processes that have them test the documented port itself.
int SecondDevicePort();

// `options` with the ports 65480, then SecondDevicePort().
TExchangeOptions DevicePortOptions(TExchangeOptions options = {});

}  // namespace kvl::test
