#pragma once

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

namespace kvl::cli {

// A new password longer than this is refused: a unit's text settings hold at
// most 255 bytes.
inline constexpr std::size_t kMaxNewPasswordBytes = 255;

// Reads the new password from `in`, never from the command line, where every
// local user could read it in the process list: one line (its CR and LF
// dropped); on a terminal it is asked for on `err` and typed twice, without
// echo. Gives nothing after telling `err` why (two texts that differ, an
// empty or unusable password, no input); the password is never written.
std::optional<std::string> ReadNewPassword(std::FILE* in, std::ostream& err);

}  // namespace kvl::cli
