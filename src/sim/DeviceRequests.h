#pragma once

#include <string>

#include "DeviceModel.h"
#include "HttpRequestReader.h"
#include "HttpResponse.h"

namespace kvl::sim {

struct TDeviceAnswer {
  THttpResponse response;
  bool settingsAccepted = false;  // a posted form was taken: the unit restarts
};

// What a unit answers to one complete request: every request needs HTTP Basic
// authorisation with the password (any user name), else 401; then GET or HEAD
// of "uiadvanced.html" and "status", and a form POST to "setup.cgi" (415 for
// any other body type, 400 with nothing changed when a value is refused);
// 404 for anything else.
// A post the unit accepts that carries a password (the OK's "P1", the CK's
// "S122") changes `password` to it, as a real unit's does. With
// `anyPassword` no request needs the password: the unit takes any, or none.
TDeviceAnswer AnswerDeviceRequest(TDeviceModel& model, const THttpRequest& request,
                                  std::string& password, bool anyPassword);

}  // namespace kvl::sim
