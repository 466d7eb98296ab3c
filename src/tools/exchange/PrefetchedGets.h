#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ExchangeOutcome.h"

namespace kvl {

// A GET already made for a read, with what it brought.
struct TPrefetchedGet {
  int port = 0;
  std::string page;
  std::string password;
  TExchangeOutcome outcome;
  std::string body;  // the page, when answered
};

// The GETs a scan's event loop made for one read, handed to the read so that
// it does not ask the unit again: the read goes on from them with the same
// rules (retries, the next port or password) as if it had made them itself.
class TPrefetchedGets {
 public:
  void Add(TPrefetchedGet get) { FGets.push_back(std::move(get)); }
  bool Empty() const { return FGets.empty(); }

  // The first GET made of this page on this port with this password, taken
  // out; none when there is no such GET (left).
  std::optional<TPrefetchedGet> Take(int port, std::string_view page, std::string_view password);

 private:
  std::vector<TPrefetchedGet> FGets;
};

}  // namespace kvl
