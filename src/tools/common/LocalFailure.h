#pragma once

#include <string>

namespace kvl {

// A connection that this computer could not make (no descriptor, memory,
// local port or route) says nothing about the address it was meant for.
bool IsLocalFailure(int error);

// "Ошибка этого компьютера: ..." with the error's name, such as EMFILE.
std::string LocalFailureReason(int error);

}  // namespace kvl
