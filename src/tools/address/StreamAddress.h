#pragma once

#include <string>

namespace kvl {

enum TStreamAddressKind { skRequest = 0, skUnicast = 1, skMulticast = 2, skHttp = 3, skNone = 4 };

// Classifies "scheme://a.b.c.d:port". Both outputs are always assigned: on
// failure kind is skNone and address is empty. Never raises.
bool ParseStreamAddress(const std::string& text, TStreamAddressKind& kind, std::string& address);

}  // namespace kvl
