// Client text as the simulator's log writes it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/LogText.h"

namespace kvl::sim {
namespace {

// The backslash is doubled too, so a client that sends the characters \x0D as text does not look
// in the log like one that sends a real carriage return.
TEST(LogText, EscapesAllButPrintableAscii) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"GET", "GET"},
      {"/a b?c=1", "/a b?c=1"},
      {"G\x1B[2J\x07T", "G\\x1B[2J\\x07T"},
      {"a\r\nGET /forged 200", "a\\x0D\\x0AGET /forged 200"},
      {std::string("n\0l", 3), "n\\x00l"},
      {"back\\slash", "back\\\\slash"},
      {"\xD0\xB0\x7F\xFF", "\\xD0\\xB0\\x7F\\xFF"},
  };
  for (const auto& [text, logged] : cases) EXPECT_EQ(PrintableLogText(text), logged) << logged;
  // Exactly 200 characters pass whole; 300 give the first 200 and the dots.
  EXPECT_EQ(PrintableLogText(std::string(300, 'a')), std::string(200, 'a') + "...");
  EXPECT_EQ(PrintableLogText(std::string(200, 'a')), std::string(200, 'a'));
}

}  // namespace
}  // namespace kvl::sim
