#pragma once

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

#include "credentials/PasswordFile.h"

namespace kvl::cli {

// A new password longer than this is refused.
inline constexpr std::size_t kMaxNewPasswordBytes = kMaxPasswordBytes;

// Reads the new password from `in`, never from the command line, where every
// local user could read it in the process list: one line (its CR and LF
// dropped); on a terminal it is asked for on `err` and typed twice, without
// echo. Gives nothing after telling `err` why (two texts that differ, an
// empty or unusable password, no input); the password is never written.
std::optional<std::string> ReadNewPassword(std::FILE* in, std::ostream& err);

}  // namespace kvl::cli
