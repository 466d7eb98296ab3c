#pragma once

namespace kvl::test {

// The device password of the window tests, with characters that the form
// encoding must escape.
inline constexpr const char* kTestPassword = "kvl pw_7413";
inline constexpr const char* kTestPasswordEncoded = "kvl%20pw%5F7413";

}  // namespace kvl::test
