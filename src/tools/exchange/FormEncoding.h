#pragma once

#include <string>
#include <string_view>

#include "common/ParamList.h"

namespace kvl {

// The body of an application/x-www-form-urlencoded POST, in list order. Lines
// without a name are left out.
std::string EncodeFormData(const ParamList& params);
// Percent-encodes byte by byte; a space becomes "%20", "_" and "~" are escaped.
std::string UrlEncode(std::string_view text);

}  // namespace kvl
