// The reply reader of a scan's GETs must decide the same however the bytes
// arrive, keep its body within the bound, and answer only a 200. Input: one
// byte for the body bound, one for where the bytes are cut, a byte that says
// whether the connection ends with an error, then the reply.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exchange/GetReplyReader.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t maxBody = data[0] * 4u;
  const std::string_view reply(reinterpret_cast<const char*>(data + 3), size - 3);
  const std::size_t cut = reply.empty() ? 0 : data[1] % (reply.size() + 1);
  const bool reset = (data[2] & 1) != 0;

  using kvl::TGetReplyReader;
  TGetReplyReader whole(maxBody);
  whole.Feed(reply);
  whole.End(reset);
  TGetReplyReader split(maxBody);
  split.Feed(reply.substr(0, cut));
  split.Feed(reply.substr(cut));
  split.End(reset);

  Require(whole.State() == split.State(), "the state depends on where the bytes were cut");
  Require(whole.State() != TGetReplyReader::TState::Reading,
          "an ended connection left the reply open");
  if (whole.State() != TGetReplyReader::TState::Decided) return 0;
  Require(whole.Outcome() == split.Outcome(), "the outcome depends on where the bytes were cut");
  const std::string body = whole.TakeBody();
  Require(body == split.TakeBody(), "the body depends on where the bytes were cut");
  Require(body.size() <= maxBody, "the body is over its bound");
  const bool answered = whole.Outcome().kind == kvl::TOutcomeKind::Answered;
  Require(!answered || whole.Outcome().status == 200, "a status other than 200 was answered");
  Require(answered || body.empty(), "a body was kept for a reply not answered");
  return 0;
}
