// The simulator reads whatever its clients send. Its request reader must come
// to the same end however the bytes arrive (whole, cut in two, one by one),
// fail only with a status it answers, and keep a complete request within its
// bounds and its framing. Input: one byte for where the bytes are cut, then
// the request.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/HttpRequestReader.h"

namespace {

using kvl::sim::THttpRequestReader;
using kvl::sim::TReadState;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void RequireSame(const THttpRequestReader& a, const THttpRequestReader& b, const char* how) {
  const bool same =
      a.State() == b.State() && a.FailureStatus() == b.FailureStatus() &&
      (a.State() != TReadState::Complete ||
       (a.Request().method == b.Request().method && a.Request().target == b.Request().target &&
        a.Request().headers == b.Request().headers && a.Request().body == b.Request().body));
  if (same) return;
  std::fprintf(stderr, "read whole and %s, the request ends differently\n", how);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);

  THttpRequestReader whole;
  whole.Feed(bytes);
  THttpRequestReader split;
  split.Feed(bytes.substr(0, cut));
  split.Feed(bytes.substr(cut));
  THttpRequestReader trickled;
  for (const char c : bytes) trickled.Feed(std::string_view(&c, 1));
  RequireSame(whole, split, "cut in two");
  RequireSame(whole, trickled, "one byte at a time");

  // A request that ended stays as it ended, whatever comes after it.
  if (whole.State() != TReadState::NeedMore) {
    THttpRequestReader more = whole;
    more.Feed("GET / HTTP/1.1\r\n\r\n");
    RequireSame(whole, more, "then given more");
  }

  switch (whole.State()) {
    case TReadState::NeedMore:
      Require(whole.FailureStatus() == 0, "a request still open has a failure status");
      break;
    case TReadState::Failed: {
      const int status = whole.FailureStatus();
      Require(status == 400 || status == 413 || status == 431 || status == 501,
              "a failure with a status the simulator does not answer");
      break;
    }
    case TReadState::Complete: {
      const kvl::sim::THttpRequest& request = whole.Request();
      Require(!request.method.empty() && !request.target.empty() && request.target[0] == '/',
              "a complete request without a method or a path");
      Require(request.body.size() <= kvl::sim::kMaxRequestBody, "a body over its bound");
      Require(request.Path().size() <= request.target.size(), "a path longer than its target");
      if (const auto length = request.Header("Content-Length");
          length && !request.Header("Transfer-Encoding")) {
        Require(std::stoul(*length) == request.body.size(),
                "a body of another length than its Content-Length");
      }
      break;
    }
  }
  return 0;
}
