/*
 * Turns one complete HTTP request into a response plus a flag that tells the caller whether the
 * unit took new settings. Unless any password will do, the password is checked before method and
 * path, so without it even an unknown path is answered 401. A posted form passes the content type
 * check, is decoded and goes to the model, which applies all of it or nothing. Model and password
 * belong to the caller and are changed in place, so the next request is judged by the new
 * password.
 */
#include "DeviceRequests.h"

#include "BasicAuth.h"
#include "FormDecoding.h"
#include "common/TextChars.h"

namespace kvl::sim {

namespace {

bool IsFormContentType(const std::string& contentType) {
  static const std::string kFormType = "application/x-www-form-urlencoded";
  if (contentType.size() < kFormType.size() ||
      !kvl::EqualsIgnoringAsciiCase(std::string_view(contentType).substr(0, kFormType.size()),
                                    kFormType)) {
    return false;
  }
  // What follows the type must begin with ';' or a space: a trailing "; charset=utf-8" passes, a
  // longer type name with the same beginning does not.
  const std::string rest = contentType.substr(kFormType.size());
  return rest.empty() || rest[0] == ';' || rest[0] == ' ';
}

bool Authorised(const THttpRequest& request, const std::string& password) {
  const std::optional<std::string> header = request.Header("Authorization");
  if (!header) return false;
  const std::optional<std::string> given = BasicAuthPassword(*header);
  return given && *given == password;
}

// The form line that carries the unit's new password.
std::string_view PasswordLineOf(TDeviceKind kind) {
  return kind == TDeviceKind::CK ? "S122" : "P1";
}

TDeviceAnswer PostSettings(TDeviceModel& model, const THttpRequest& request,
                           std::string& password) {
  if (!IsFormContentType(request.Header("Content-Type").value_or(""))) {
    return {{415,
             ShortPage("415 Unsupported Media Type",
                       "Ожидается форма application/x-www-form-urlencoded."),
             false},
            false};
  }
  const std::vector<TFormField> fields = DecodeFormBody(request.body);
  const TApplySummary summary = model.Apply(fields);
  if (!summary.refused.empty()) {
    // Only names of the page's own settings get here, never client text.
    std::string names;
    for (const std::string& name : summary.refused) names += (names.empty() ? "" : ", ") + name;
    return {
        {400, ShortPage("400 Bad Request", "Ничего не изменено, отклонено: " + names + "."), false},
        false};
  }
  // Reached only when Apply refused nothing, so a rejected form leaves the password alone. The
  // last non-empty value wins: P1=a followed by P1=b leaves an OK unit with b.
  for (const TFormField& field : fields) {
    if (field.name == PasswordLineOf(model.Kind()) && !field.value.empty()) password = field.value;
  }
  return {{200,
           ShortPage("Настройки сохранены", "Изменено: " + std::to_string(summary.changed.size()) +
                                                ", пропущено: " + std::to_string(summary.ignored) +
                                                "."),
           false},
          true};
}

}  // namespace

TDeviceAnswer AnswerDeviceRequest(TDeviceModel& model, const THttpRequest& request,
                                  std::string& password, bool anyPassword) {
  if (!anyPassword && !Authorised(request, password)) {
    return {{401, ShortPage("401 Unauthorized", "Требуется авторизация."), true}, false};
  }
  const std::string path = request.Path();
  const bool read = request.method == "GET" || request.method == "HEAD";
  if (read && path == "/uiadvanced.html") return {{200, model.SettingsPage(), false}, false};
  if (read && path == "/status") return {{200, model.StatusPage(), false}, false};
  if (request.method == "POST" && path == "/setup.cgi")
    return PostSettings(model, request, password);
  // A known path with the wrong method, such as GET on /setup.cgi, ends here too.
  return {ErrorResponse(404), false};
}

}  // namespace kvl::sim
