#pragma once

#include <string>
#include <string_view>

namespace kvl::sim {

struct THttpResponse {
  int status = 200;
  std::string body;             // an HTML page
  bool askForPassword = false;  // adds the Basic challenge of a 401
};

// "OK", "Not Found", ...; "Error" for a status it does not know.
std::string_view StatusText(int status);

// A small HTML page with a title and one paragraph.
std::string ShortPage(const std::string& title, const std::string& text);

// The response as sent: HTTP/1.1, the page as "text/html; charset=utf-8",
// its length, and "Connection: close" since a unit serves one request per
// connection. A reply to HEAD carries the header block alone.
std::string ResponseBytes(const THttpResponse& response, bool headOnly);

// The status answered to a request that could not be read, with its page.
THttpResponse ErrorResponse(int status);

}  // namespace kvl::sim
