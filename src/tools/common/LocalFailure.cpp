/*
 * Sorts errno values into failures of this computer and all others, and words them in Russian for
 * a message. Both switches name the same codes, so a code added to the first needs a wording in
 * the second, or it falls to the generic text there.
 */
#include "LocalFailure.h"

#include <cerrno>
#include <cstring>

namespace kvl {

bool IsLocalFailure(int error) {
  switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOBUFS:
    case EADDRNOTAVAIL:
    case EAGAIN:
    case ENETUNREACH:
    case EACCES:
    case EPERM:
      return true;
    default:
      return false;
  }
}

std::string LocalFailureReason(int error) {
  std::string what;
  switch (error) {
    case EMFILE:
      what = "программе не хватает дескрипторов файлов (EMFILE)";
      break;
    case ENFILE:
      what = "системе не хватает дескрипторов файлов (ENFILE)";
      break;
    case ENOMEM:
      what = "не хватает памяти (ENOMEM)";
      break;
    case ENOBUFS:
      what = "не хватает сетевых буферов (ENOBUFS)";
      break;
    case EADDRNOTAVAIL:
    case EAGAIN:
      what = "нет свободного локального порта (EADDRNOTAVAIL)";
      break;
    case ENETUNREACH:
      what = "нет маршрута в эту сеть (ENETUNREACH)";
      break;
    case EACCES:
    case EPERM:
      what = "соединение запрещено правилами этого компьютера (EPERM)";
      break;
    default:
      // strerrordesc_np returns a null pointer for a number it does not know, and a std::string
      // must not be built from null, hence the fallback text.
      const char* text = strerrordesc_np(error);
      what = std::string(text != nullptr ? text : "unknown error") + " (errno " +
             std::to_string(error) + ")";
      break;
  }
  return "Ошибка этого компьютера: " + what;
}

}  // namespace kvl
