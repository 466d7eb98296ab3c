// The simulator's request reading: framing, limits and malformed requests,
// fed whole and byte by byte (as a trickling client sends it).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/HttpRequestReader.h"

namespace kvl::sim {
namespace {

// The state decides which of the later members count: status is compared only for Failed, path and
// body only for Complete. Rows that expect NeedMore check nothing but the state and the bound on
// held bytes.
struct TReadCase {
  const char* label;
  std::string bytes;
  TReadState state;
  int status;        // for Failed
  std::string path;  // for Complete
  std::string body;  // for Complete
};

// Builds the flood cases. With 700 lines of 101 bytes each, the header flood comes to 70700 bytes,
// and the trailer flood, with lines of 102 bytes, to 71400.
std::string Repeat(const std::string& part, std::size_t times) {
  std::string text;
  text.reserve(part.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += part;
  return text;
}

// Makes a well-formed chunked request, so that its total size is the only ground for refusal.
// Chunked(17, 65536) carries 1114112 bytes of data, one chunk more than the 1048576 allowed,
// although no single chunk is over the limit.
std::string Chunked(std::size_t chunks, std::size_t chunkSize) {
  char sizeLine[32];
  // Chunk sizes are written in hexadecimal, so 65536 becomes "10000". The buffer of 32 has room
  // for the 16 digits of a 64-bit size, the line end and the terminator.
  std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", chunkSize);
  return "POST /setup.cgi HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
         Repeat(sizeLine + std::string(chunkSize, 'x') + "\r\n", chunks) + "0\r\n\r\n";
}

std::vector<TReadCase> Cases() {
  // The head is left without its closing blank line, so a row can finish it, add a bad header
  // line, or use it as it stands for a request that is still incomplete.
  const std::string get = "GET /status HTTP/1.1\r\nHost: a\r\n";
  // The literal lengths in the rows, 1048576 and 1048577, sit at this limit and one past it, so
  // they have to change together with the constant.
  const std::size_t mib = kMaxRequestBody;
  return {
      {"plain GET", get + "\r\n", TReadState::Complete, 0, "/status", ""},
      {"LF line ends and leading blank line", "\r\nGET /status HTTP/1.0\nHost: a\n\n",
       TReadState::Complete, 0, "/status", ""},
      {"percent-decoded path without query", "GET /uiadvanced%2Ehtml?x=1 HTTP/1.1\r\n\r\n",
       TReadState::Complete, 0, "/uiadvanced.html", ""},
      {"Content-Length body", "POST /setup.cgi HTTP/1.1\r\nContent-Length: 5\r\n\r\nB0=12extra",
       TReadState::Complete, 0, "/setup.cgi", "B0=12"},
      {"chunked body with extension and trailer",
       "POST /setup.cgi HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n"
       "3;x=y\r\nB0=\r\n2\r\n12\r\n0\r\nX-T: 1\r\n\r\n",
       TReadState::Complete, 0, "/setup.cgi", "B0=12"},
      {"body of exactly the limit",
       "POST / HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n" + std::string(mib, 'a'),
       TReadState::Complete, 0, "/", std::string(mib, 'a')},
      {"head not finished", get, TReadState::NeedMore, 0, "", ""},
      {"body not finished", "POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc", TReadState::NeedMore,
       0, "", ""},
      {"header flood", get + Repeat("X-Flood: " + std::string(90, 'f') + "\r\n", 700) + "\r\n",
       TReadState::Failed, 431, "", ""},
      {"one endless header line", get + "X-Long: " + std::string(70000, 'l'), TReadState::Failed,
       431, "", ""},
      {"declared body over the limit", "POST / HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n",
       TReadState::Failed, 413, "", ""},
      {"declared body of twenty digits",
       "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", TReadState::Failed, 413,
       "", ""},
      {"chunked body over the limit", Chunked(17, 65536), TReadState::Failed, 413, "", ""},
      {"one huge chunk", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFF\r\n",
       TReadState::Failed, 413, "", ""},
      {"chunked trailer flood",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n" +
           Repeat("X-T: " + std::string(95, 't') + "\r\n", 700),
       TReadState::Failed, 431, "", ""},
      {"chunk without its line end",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n",
       TReadState::Failed, 400, "", ""},
      {"chunk size not hex", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       TReadState::Failed, 400, "", ""},
      {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
       TReadState::Failed, 400, "", ""},
      {"length and chunked",
       "POST / HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n",
       TReadState::Failed, 400, "", ""},
      {"length not a number", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", TReadState::Failed,
       400, "", ""},
      {"unknown transfer coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
       TReadState::Failed, 501, "", ""},
      {"method with a control character", "G\x1B[2JET /status HTTP/1.1\r\n\r\n", TReadState::Failed,
       400, "", ""},
      {"no version", "GET /status\r\n\r\n", TReadState::Failed, 400, "", ""},
      {"other protocol", "GET /status SPDY/3\r\n\r\n", TReadState::Failed, 400, "", ""},
      {"target not a path", "GET status HTTP/1.1\r\n\r\n", TReadState::Failed, 400, "", ""},
      {"header without colon", get + "Broken\r\n\r\n", TReadState::Failed, 400, "", ""},
      {"folded header line", get + " folded\r\n\r\n", TReadState::Failed, 400, "", ""},
  };
}

// Each case goes through two readers, one given all the bytes at once and one given pieces, and
// both must end alike. This catches parsing that depends on where a read happens to split a line,
// a chunk size or a body.
TEST(HttpRequestReader, ReadsOrRefusesEachRequestAlikeWholeOrTrickled) {
  for (const TReadCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    THttpRequestReader whole;
    const TReadState wholeState = whole.Feed(c.bytes);
    THttpRequestReader trickled;
    TReadState trickledState = TReadState::NeedMore;
    // Byte by byte only where that stays quick; large cases go in odd pieces.
    const std::size_t piece = c.bytes.size() > 100000 ? 4093 : 1;
    // Feeding stops as soon as the reader has decided. In the Content-Length case the trickled
    // reader is complete after "B0=12" and never sees "extra", while the whole reader is handed
    // those bytes and must leave them out of the body.
    for (std::size_t at = 0; at < c.bytes.size() && trickledState == TReadState::NeedMore;
         at += piece) {
      // substr shortens the last piece by itself when fewer than piece bytes remain.
      trickledState = trickled.Feed(std::string_view(c.bytes).substr(at, piece));
    }
    for (const THttpRequestReader* reader : {&whole, &trickled}) {
      EXPECT_EQ(reader->State(), c.state);
      if (c.state == TReadState::Failed) {
        EXPECT_EQ(reader->FailureStatus(), c.status);
      }
      if (c.state == TReadState::Complete) {
        EXPECT_EQ(reader->Request().Path(), c.path);
        EXPECT_EQ(reader->Request().body, c.body);
      }
      // Nothing beyond the limits is ever held.
      EXPECT_LE(reader->HeldBytes(), 2 * (2 * kMaxRequestHead + kMaxRequestBody));
    }
    // The loop above looks at the state each reader stores; this compares what the Feed calls
    // returned.
    EXPECT_EQ(wholeState, trickledState);
  }
}

TEST(HttpRequestReader, KeepsMethodAndHeadersOfWhatItRead) {
  THttpRequestReader reader;
  // The head is finished but its two body bytes have not come yet, so the reader waits while the
  // method and headers can already be read.
  ASSERT_EQ(reader.Feed("POST /setup.cgi HTTP/1.1\r\nauthorization:  Basic eA== \r\n"
                        "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n"),
            TReadState::NeedMore);
  EXPECT_EQ(reader.Request().method, "POST");
  // Header names match whatever their case, and the blanks around the value are cut off.
  EXPECT_EQ(reader.Request().Header("Authorization"), "Basic eA==");
  // An absent header gives nullopt, which stays distinct from a header with an empty value.
  EXPECT_EQ(reader.Request().Header("Cookie"), std::nullopt);
  // Taking the request for 100-continue also clears it, so a caller that asks after every Feed
  // answers it once.
  EXPECT_TRUE(reader.TakeContinueRequest());
  EXPECT_FALSE(reader.TakeContinueRequest());
  EXPECT_EQ(reader.Feed("ok"), TReadState::Complete);

  THttpRequestReader refused;
  EXPECT_EQ(refused.Feed("B\x07\x1B\r /x HTTP/1.1\r\n\r\n"), TReadState::Failed);
  // The method stays readable after a failure, byte for byte up to the space, with its control
  // characters still in it.
  EXPECT_EQ(refused.Request().method, "B\x07\x1B\r");
}

}  // namespace
}  // namespace kvl::sim
