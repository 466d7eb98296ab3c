#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "DeviceModel.h"

namespace kvl::sim {

// The fields of an application/x-www-form-urlencoded body, in body order:
// "+" is a space, "%XX" one byte; a "%" without two hex digits stays as it
// is. A field without "=" has an empty value; fields without a name are left
// out.
std::vector<TFormField> DecodeFormBody(std::string_view body);

// One name or value of a form body.
std::string DecodeFormComponent(std::string_view text);

}  // namespace kvl::sim
