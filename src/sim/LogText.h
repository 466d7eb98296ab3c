#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kvl::sim {

// Text from a client as it may go into the log: printable ASCII stays, the
// backslash becomes "\\" and every other byte "\xHH", so that no client can
// write control sequences or forge lines. Longer texts are cut at maxLength
// bytes of input and end in "...".
std::string PrintableLogText(std::string_view text, std::size_t maxLength = 200);

}  // namespace kvl::sim
