/*
 * Runs BasicAuthPassword over a table of Authorization headers, well formed and malformed, and
 * compares the password it returns.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sim/BasicAuth.h"

namespace kvl::sim {
namespace {

// An unset password means that the header yields none, which is not the same as the empty password
// of "Basic Og==".
struct TAuthCase {
  const char* header;
  std::optional<std::string> password;
};

TEST(BasicAuth, PasswordIsTheTextAfterTheFirstColon) {
  const std::vector<TAuthCase> cases = {
      {"Basic Ok1FQl83NDEz", "MEB_7413"},    // ":MEB_7413", empty user name
      {"basic  Ok1FQl83NDEz ", "MEB_7413"},  // scheme in any case, extra blanks
      {"Basic dXNlcjpwYTpzcw==", "pa:ss"},   // "user:pa:ss"
      {"Basic dXNlcjpwYTpzcw", "pa:ss"},     // without padding
      {"Basic Og==", ""},                    // ":"
      {"Basic dXNlcg==", std::nullopt},      // "user", no colon
      {"Basic", std::nullopt},
      {"Basic ", std::nullopt},
      {"Bearer Ok1FQl83NDEz", std::nullopt},
      {"Basic Ok1FQl83NDEz!", std::nullopt},
      {"Basic Og=A", std::nullopt},
      {"Basic O", std::nullopt},
      {"", std::nullopt},
  };
  for (const TAuthCase& c : cases) {
    // Adds the header to a failure message, since all the cases share one expectation.
    SCOPED_TRACE(c.header);
    EXPECT_EQ(BasicAuthPassword(c.header), c.password);
  }
}

}  // namespace
}  // namespace kvl::sim
