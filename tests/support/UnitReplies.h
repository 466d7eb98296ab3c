#pragma once

#include <map>
#include <string>

#include "support/FakeDevice.h"
#include "support/UnitPages.h"

namespace kvl::test {

// A unit's replies as a fake device scripts them: its settings page (an OK
// unit's values with the changes given), its status page, a post taken.
inline TScriptedReply Page(const std::map<std::string, std::string>& changes = {}) {
  return TScriptedReply::Send(HttpReply(200, SettingsPageOf(OkUnitValues(changes))));
}

inline TScriptedReply Status(const char* marker = "ID 14") {
  return TScriptedReply::Send(HttpReply(200, std::string("<p>") + marker + "</p>"));
}

inline TScriptedReply Accepted() {
  return TScriptedReply::Send(HttpReply(200, "ok"));
}

}  // namespace kvl::test
