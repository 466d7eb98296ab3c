/*
 * Builds the replies of a unit: ErrorResponse wraps a status in a ShortPage, and ResponseBytes
 * turns any response into the bytes to send.
 */
#include "HttpResponse.h"

namespace kvl::sim {

std::string_view StatusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 431:
      return "Request Header Fields Too Large";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

// Title and text go into the page as they are, so they must already be valid HTML.
std::string ShortPage(const std::string& title, const std::string& text) {
  return "<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv=\"Content-Type\" "
         "content=\"text/html; charset=utf-8\">\n<title>" +
         title + "</title>\n</head>\n<body>\n<h1>" + title + "</h1>\n<p>" + text +
         "</p>\n</body>\n</html>\n";
}

std::string ResponseBytes(const THttpResponse& response, bool headOnly) {
  std::string bytes = "HTTP/1.1 " + std::to_string(response.status) + " " +
                      std::string(StatusText(response.status)) +
                      "\r\n"
                      "Content-Type: text/html; charset=utf-8\r\n"
                      "Content-Length: " +
                      std::to_string(response.body.size()) + "\r\n";
  if (response.askForPassword) bytes += "WWW-Authenticate: Basic realm=\"KVL 500 IP\"\r\n";
  bytes += "Connection: close\r\n\r\n";
  if (!headOnly) bytes += response.body;
  return bytes;
}

THttpResponse ErrorResponse(int status) {
  // The title is the bare number, while the status line gets its words from StatusText. No
  // password is asked for.
  return {status, ShortPage(std::to_string(status), "Запрос не выполнен."), false};
}

}  // namespace kvl::sim
