#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvl::sim {

// The password of an "Authorization" header value "Basic <base64(user:password)>";
// nothing when the value is not well-formed Basic credentials.
std::optional<std::string> BasicAuthPassword(std::string_view headerValue);

// Standard Base64 (RFC 4648) with or without "=" padding; nothing for any
// other text.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace kvl::sim
