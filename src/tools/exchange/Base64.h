#pragma once

#include <string>
#include <string_view>

namespace kvl {

// Base64 with the standard alphabet and "=" padding, as HTTP Basic
// authorisation wants it.
std::string Base64Encode(std::string_view bytes);

}  // namespace kvl
