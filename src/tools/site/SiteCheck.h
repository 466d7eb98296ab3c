#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "SiteModel.h"
#include "fleet/ScanTable.h"

namespace kvl {

enum class TSiteSeverity { Error, Warning };

// "error" or "warning".
const char* SiteSeverityName(TSiteSeverity severity);

// One thing wrong with the site as a whole.
struct TSiteProblem {
  TSiteSeverity severity = TSiteSeverity::Error;
  std::string rule;       // a short name such as "multicast-no-sender"
  std::string message;    // one line in English, for kvlctl
  std::string messageRu;  // the same line in Russian, for the windows, the map and the report
  std::vector<std::string> units;  // the addresses the units were found at, the first the subject
  // The group or address the problem is about, when it is about one; the map
  // marks it.
  std::string address;

  bool operator==(const TSiteProblem&) const = default;
};

struct TSiteCheck {
  std::size_t units = 0;  // the units of the site: found, or refusing the password
  // Errors first, then warnings; within each in the order of the rules, then
  // of the units.
  std::vector<TSiteProblem> problems;

  std::size_t Count(TSiteSeverity severity) const;
};

// The rules, most severe first, with what each finds:
//   error   multicast-no-sender       OK units on a group no CK unit sends to (one per group)
//   error   group-two-senders         CK units sending to one multicast group (one per group)
//   error   request-no-ck             an OK unit requesting from an address with no serving CK unit
//   error   duplicate-static-address  units holding one static address (one per address)
//   error   gateway-outside-network   a gateway outside the unit's own network
//   warning ck-no-receiver            a CK unit whose stream no OK unit receives
//   warning unicast-to-non-receiver   a CK unit sending unicast where no OK unit takes unicast
//   warning unicast-no-sender         an OK unit set to unicast that no CK unit sends to
//   warning found-at-other-address    a static address other than the one found at
//   warning different-masks           units of one network with different masks
//   warning dhcp                      a unit whose address can change under the site's plan
//   warning not-checked               a unit refusing the password or of unknown kind
// A unit is at an address when it was found there or holds it as static
// address; request and unicast targets are matched that way.
TSiteCheck CheckSite(const TSite& site);
TSiteCheck CheckSite(const std::vector<TScanRow>& rows);

}  // namespace kvl
