#pragma once

#include <string>
#include <string_view>

#include "ParamList.h"

namespace kvl::cli {

// The lines of the list as they are stored, each ended by LF.
std::string FormatParamLines(const ParamList& params);

// One JSON object, a key per line in list order, every value a string.
std::string FormatParamJson(const ParamList& params);

// A JSON string literal of the bytes: valid UTF-8 is kept, every other byte
// stands for the character with its code (0xE9 alone becomes U+00E9); control
// characters are written as \uXXXX, '"' and '\' with a backslash.
std::string JsonString(std::string_view bytes);

}  // namespace kvl::cli
