/*
 * Builds constant settings records for tests, one of kind "ok" and one of kind "ck". They are
 * inline variables, so the sources of a binary share one copy of each. kOkUnit agrees with the
 * default values of OkUnitValues: the volume of 75, for example, is B244 there, so a change to one
 * may call for the same change to the other.
 */
#pragma once

#include <vector>

#include "settings/SettingsRecord.h"

namespace kvl::test {

inline TSettingsRecord RecordOf(const std::vector<TSettingsField>& fields) {
  TSettingsRecord record;
  // Fields go in one by one in the given order; an empty value is passed on like any other, as
  // stream_address is for kCkUnit.
  for (const TSettingsField& field : fields) record.Set(field.name, field.value);
  return record;
}

// An OK unit as read: a static address and a multicast stream.
inline const TSettingsRecord kOkUnit = RecordOf({{"kind", "ok"},
                                                 {"network", "static"},
                                                 {"ip", "192.168.1.10"},
                                                 {"mask", "255.255.255.0"},
                                                 {"gateway", "192.168.1.1"},
                                                 {"spoken_ip", "no"},
                                                 {"volume", "75"},
                                                 {"stream_type", "multicast"},
                                                 {"stream_address", "239.1.2.3"}});

// A CK unit as read: a static address, streaming on request.
inline const TSettingsRecord kCkUnit = RecordOf({{"kind", "ck"},
                                                 {"ip", "192.168.1.20"},
                                                 {"mask", "255.255.255.0"},
                                                 {"gateway", "192.168.1.1"},
                                                 {"stream_address", ""},
                                                 {"connection", "request"},
                                                 {"bandwidth", "192"}});

}  // namespace kvl::test
