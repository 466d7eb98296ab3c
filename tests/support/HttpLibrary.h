#pragma once

#include "exchange/HttpExchange.h"

namespace kvl::test {

// The HTTP library set up once for a whole test binary, before any test runs.
inline const THttpLibrary kHttpLibrary;

}  // namespace kvl::test
