/*
 * Searches the stored GETs from the front and removes the match, so duplicates come out in the
 * order added.
 */
#include "PrefetchedGets.h"

#include <algorithm>

namespace kvl {

std::optional<TPrefetchedGet> TPrefetchedGets::Take(int port, std::string_view page,
                                                    std::string_view password) {
  const auto found = std::find_if(FGets.begin(), FGets.end(), [&](const TPrefetchedGet& get) {
    return get.port == port && get.page == page && get.password == password;
  });
  if (found == FGets.end()) return std::nullopt;
  // Moved out before the erase, which overwrites or destroys this element.
  std::optional<TPrefetchedGet> get(std::move(*found));
  FGets.erase(found);
  return get;
}

}  // namespace kvl
