/*
 * Checks that a scan, which fetches device pages ahead in an event loop, ends with the same result
 * as a plain read through the exchange. One table of scripted replies serves two tests: the first
 * plays each reply from a fake device to both readers and compares outcome and body, the second
 * feeds the bytes straight to TGetReplyReader, whole and one at a time. A last test compares
 * ReadFleetUnit with ScanFleet by result and by number of requests. Where two fake devices follow
 * each other on one address and port, the first is destroyed before the second starts.
 */
#include "fleet/ScanGets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "address/Ipv4Address.h"
#include "exchange/GetReplyReader.h"
#include "fleet/FleetScan.h"
#include "support/FakeDevice.h"
#include "support/HttpLibrary.h"

namespace kvl {
namespace {

using namespace std::chrono_literals;
using test::HttpReply;
using test::kStatusLine200;
using test::Send;
using test::TFakeDevice;
using test::TScriptedReply;

const std::string kScanPassword = "scan-pw";
// Holds the blank line that ends the headers, so whatever a case appends is already body and no
// further header can follow.
const std::string kChunked = "Transfer-Encoding: chunked\r\n\r\n";

// The defaults are meant to be out of reach (16 << 20 is 16777216 bytes), so a limit comes into
// play only where a case passes its own. Setting a body limit means giving both timeouts first, as
// in Bounds(30s, 60s, 64).
TExchangeOptions Bounds(std::chrono::milliseconds stall = 30s,
                        std::chrono::milliseconds total = 60s,
                        std::size_t maxBody = std::size_t{16} << 20) {
  TExchangeOptions options;
  options.stallTimeout = stall;
  options.totalTimeout = total;
  options.maxBodyBytes = maxBody;
  return options;
}

// One reply and the limits it is read under. The same options go to the exchange and to the event
// loop, since a different timeout or size limit alone could make their outcomes differ.
struct TGetReplyCase {
  const char* title;
  TScriptedReply reply;
  // Whether the event loop reads this form itself; when not, the read makes
  // the GET through the exchange.
  bool understood;
  TExchangeOptions options = Bounds();
};

// Several bodies are sized against a limit of 64 bytes. 64 bytes just fit, 65 bytes sent until
// close exceed it only as they arrive, and two chunks of hex 30, 48 bytes each, pass it at 96 with
// the second chunk. A Content-Length of 65 exceeds it in the headers already, and that form is
// left to the exchange.
std::vector<TGetReplyCase> ReplyCases() {
  // The explicit length of 6 keeps the zero byte and what follows it; built from the literal
  // alone, the string would end after "a".
  const std::string binary("a\0b\xFF\r\n", 6);
  // The stall cases cut the stall timeout to 300 ms. The trickle case keeps it at 30 s and cuts
  // the total to 1000 ms, so the overall deadline expires first whatever the pace of the bytes.
  return {
      {"200 with Content-Length", Send(HttpReply(200, "<html>")), true},
      {"200 with a binary body", Send(HttpReply(200, binary)), true},
      {"200 with an empty body", Send(HttpReply(200)), true},
      {"401", Send(HttpReply(401, "denied")), true},
      {"404", Send(HttpReply(404, "missing")), true},
      {"500", Send(HttpReply(500)), true},
      {"302, not followed",
       Send("HTTP/1.1 302 Found\r\nLocation: /uiadvanced.html\r\nContent-Length: 0\r\n\r\n"), true},
      {"204", Send("HTTP/1.1 204 No Content\r\n\r\n"), true},
      {"401 with a broken body",
       Send("HTTP/1.1 401 No\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n"), true},
      {"closed without a reply", TScriptedReply::Close(), true},
      {"HTTP/1.0 until close", Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nold"), true},
      {"HTTP/1.1 until close", Send(kStatusLine200 + "\r\nuntil close"), true},
      {"closed inside a Content-Length body",
       Send(kStatusLine200 + "Content-Length: 100\r\n\r\nshort"), true},
      {"more bytes than Content-Length", Send(kStatusLine200 + "Content-Length: 2\r\n\r\nokay"),
       true},
      {"chunked", Send(kStatusLine200 + kChunked + "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"), true},
      {"chunked in capitals",
       Send(kStatusLine200 + "TRANSFER-ENCODING: CHUNKED\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n"),
       true},
      {"chunked, closed inside a chunk", Send(kStatusLine200 + kChunked + "5\r\nhello\r\n6\r\n wo"),
       true},
      {"chunked, closed after a whole chunk", Send(kStatusLine200 + kChunked + "5\r\nhello\r\n"),
       true},
      {"chunked, closed inside the last chunk's line",
       Send(kStatusLine200 + kChunked + "5\r\nhello\r\n0"), true},
      {"headers cut off", Send(kStatusLine200 + "Content-Type: text/html\r\n"), true},
      {"404 with its headers cut off",
       Send("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n"), true},
      {"stalled before the reply", TScriptedReply::Stall(), true, Bounds(300ms)},
      {"stalled inside the body",
       TScriptedReply{TScriptedReply::TKind::Stall,
                      kStatusLine200 + "Content-Length: 10\r\n\r\nabc"},
       true, Bounds(300ms)},
      {"trickled past the overall deadline",
       TScriptedReply::Trickle(kStatusLine200 + "Content-Length: 200\r\n\r\n" +
                               std::string(200, 'x')),
       true, Bounds(30s, 1000ms)},
      {"trickled within the overall deadline", TScriptedReply::Trickle(HttpReply(200, "ok")), true},
      {"body at the size limit", Send(HttpReply(200, std::string(64, 'x'))), true,
       Bounds(30s, 60s, 64)},
      {"body until close over the size limit", Send(kStatusLine200 + "\r\n" + std::string(65, 'x')),
       true, Bounds(30s, 60s, 64)},
      {"chunked body over the size limit",
       Send(kStatusLine200 + kChunked + "30\r\n" + std::string(48, 'x') + "\r\n30\r\n" +
            std::string(48, 'x') + "\r\n0\r\n\r\n"),
       true, Bounds(30s, 60s, 64)},
      // Forms left to the exchange.
      {"declared body over the size limit", Send(HttpReply(200, std::string(65, 'x'))), false,
       Bounds(30s, 60s, 64)},
      {"lower-case status line", Send("http/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"), false},
      {"garbage status line", Send("FOO/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), false},
      {"bare LF line ends", Send("HTTP/1.1 200 OK\nContent-Length: 5\n\nhello"), false},
      {"interim 100 first",
       Send("HTTP/1.1 100 Continue\r\n\r\n" + kStatusLine200 + "Content-Length: 2\r\n\r\nok"),
       false},
      {"chunked with a trailer",
       Send(kStatusLine200 + kChunked + "3\r\nabc\r\n0\r\nX-Trailer: 1\r\n\r\n"), false},
      {"chunk with an extension", Send(kStatusLine200 + kChunked + "3;x=1\r\nabc\r\n0\r\n\r\n"),
       false},
      {"malformed chunk size", Send(kStatusLine200 + kChunked + "zz\r\nhello\r\n0\r\n\r\n"), false},
      {"two Content-Length lines",
       Send(kStatusLine200 + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nabc"), false},
      {"folded header line", Send(kStatusLine200 + "X-A: 1\r\n 2\r\nContent-Length: 2\r\n\r\nok"),
       false},
  };
}

// What the exchange makes of one GET of the settings page.
struct TGetSeen {
  TExchangeOutcome outcome;
  std::string page;
};

// Every form is read by the event loop exactly as the exchange reads it, or
// left to the exchange: a scan's result cannot depend on which of them read.
TEST(ScanGetsTest, ReadsEachReplyAsTheExchangeDoesOrLeavesItToIt) {
  const std::string address = "127.32.0.1";
  for (const TGetReplyCase& c : ReplyCases()) {
    SCOPED_TRACE(c.title);
    TGetSeen expected;
    {
      // The exchange reads first and what it reports becomes the expectation, so the table needs
      // no expected outcomes of its own.
      TFakeDevice device(address, 65480);
      device.Push(c.reply);
      HttpGetDevicePage(address, kScanPassword, 65480, "uiadvanced.html", expected.page, c.options,
                        &expected.outcome);
    }
    TFakeDevice device(address, 65480);
    // The second reply is for the status page and is used only when the settings page was
    // answered.
    device.Push({c.reply, Send(HttpReply(200, "ID 14 status"))});
    std::vector<TPrefetchedGets> handedOn;
    // The callback holds handedOn by reference, so handedOn is declared first and outlives gets.
    // The index must come back as it was given to Start.
    TScanGets gets(c.options, 1, [&](TScanGetRequest request, TPrefetchedGets prefetched) {
      EXPECT_EQ(request.index, 7u);
      handedOn.push_back(std::move(prefetched));
    });
    gets.Start({7, address, *AddressValue(address), {65480, 0}, {kScanPassword}});
    // handedOn is read only after Finish returns. By then the one unit started must have been
    // handed on exactly once, even if its GET failed or was left to the exchange.
    gets.Finish();
    ASSERT_EQ(handedOn.size(), 1u);
    std::optional<TPrefetchedGet> settings =
        handedOn[0].Take(65480, "uiadvanced.html", kScanPassword);
    EXPECT_EQ(settings.has_value(), c.understood);
    if (!settings) {
      // A reply left to the exchange hands on no GET at all, so the read that follows starts
      // afresh. The checks below need a settings reply and are skipped.
      EXPECT_TRUE(handedOn[0].Empty());
      continue;
    }
    EXPECT_EQ(settings->outcome, expected.outcome);
    EXPECT_EQ(settings->body, expected.page);
    // The status page follows an answered settings page, from the same port.
    std::optional<TPrefetchedGet> status = handedOn[0].Take(65480, "status", kScanPassword);
    EXPECT_EQ(status.has_value(), expected.outcome.kind == TOutcomeKind::Answered);
    if (status) {
      EXPECT_EQ(status->body, "ID 14 status");
    }
    const auto requests = device.Requests();
    // A failed settings GET is neither repeated nor followed by the status page.
    ASSERT_EQ(requests.size(), status ? 2u : 1u);
    // Comparing the raw text pins the header order, and a header added or dropped fails too. Host
    // carries the port because 65480 is not HTTP's default of 80.
    EXPECT_EQ(requests[0].raw,
              "GET /uiadvanced.html HTTP/1.1\r\nHost: 127.32.0.1:65480\r\n"
              "Authorization: Basic OnNjYW4tcHc=\r\n\r\n");
    if (status) {
      EXPECT_EQ(requests[1].raw,
                "GET /status HTTP/1.1\r\nHost: 127.32.0.1:65480\r\n"
                "Authorization: Basic OnNjYW4tcHc=\r\n\r\n");
    }
  }
}

// The reader decides the same however the bytes are cut into pieces.
TEST(ScanGetsTest, TheReplyReaderDoesNotDependOnHowBytesArrive) {
  for (const TGetReplyCase& c : ReplyCases()) {
    // Stalls, trickles and closes without a reply depend on the connection and its timing, which a
    // reader fed by hand does not see.
    if (c.reply.kind != TScriptedReply::TKind::Bytes) continue;
    SCOPED_TRACE(c.title);
    TGetReplyReader whole(c.options.maxBodyBytes);
    whole.Feed(c.reply.bytes);
    whole.End(false);
    TGetReplyReader bytewise(c.options.maxBodyBytes);
    // Pieces of one byte put a cut at every place, such as between CR and LF or inside the chunk
    // size 30. Feeding goes on to the last byte even if the reader decides earlier: with "okay"
    // under a Content-Length of 2, the surplus "ay" comes separately here and must not make the
    // result differ.
    for (const char byte : c.reply.bytes) bytewise.Feed(std::string_view(&byte, 1));
    bytewise.End(false);
    ASSERT_EQ(whole.State(), bytewise.State());
    if (whole.State() != TGetReplyReader::TState::Decided) continue;
    EXPECT_EQ(whole.Outcome(), bytewise.Outcome());
    EXPECT_EQ(whole.TakeBody(), bytewise.TakeBody());
  }
}

// A scan asks a unit nothing more than a read does, whatever the unit
// answers: the GETs of the event loop count as the read's own.
TEST(ScanGetsTest, AScanSendsAUnitTheRequestsOfARead) {
  // The replies are played to the read and then, from the start again, to the scan. The status is
  // checked on the read alone, so a wrong script shows up apart from a difference between the two.
  struct TCase {
    const char* title;
    std::vector<TScriptedReply> replies;
    TFleetReadStatus status;
  };
  // B0 is the one parameter compared between read and scan, so the page has to carry it.
  const std::string page = test::HttpReply(200, "<input type=text name=B0 value=\"10\" >");
  // The last case repeats one reply because the scan asks once more than the read; with equal
  // replies it does not matter which GET receives which.
  const std::vector<TCase> cases = {
      {"a unit", {Send(page), Send(HttpReply(200, "ID 14"))}, TFleetReadStatus::Found},
      {"a refused password, retried once",
       {Send(HttpReply(401)), Send(HttpReply(401))},
       TFleetReadStatus::AuthError},
      {"a refusal, then the page",
       {Send(HttpReply(401)), Send(page), Send(HttpReply(200, "ID 43"))},
       TFleetReadStatus::Found},
      {"no status page", {Send(page), Send(HttpReply(404))}, TFleetReadStatus::Error},
      {"a form left to the exchange",
       std::vector<TScriptedReply>(3, Send("HTTP/1.1 200 OK\nContent-Length: 5\n\nhello")),
       TFleetReadStatus::Found},
  };
  const std::string address = "127.32.0.2";
  TExchangeOptions exchange;
  exchange.ports = {65480, 0};
  const TDevicePasswords passwords(kScanPassword);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.title);
    std::size_t readRequests = 0;
    TFleetRead read;
    {
      TFakeDevice device(address, 65480);
      device.Push(c.replies);
      read = ReadFleetUnit(address, {kScanPassword}, exchange);
      // Taken before the device goes out of scope, for the comparison with the scan below.
      readRequests = device.Requests().size();
    }
    EXPECT_EQ(read.status, c.status);
    TFakeDevice device(address, 65480);
    device.Push(c.replies);
    TScanOptions options;
    options.exchange = exchange;
    const TFleetOutcome<TFleetRead> scan = ScanFleet({address}, passwords, options);
    // Fatal on purpose, because the result is dereferenced right after.
    ASSERT_TRUE(scan.entries[0].result.has_value());
    EXPECT_EQ(scan.entries[0].result->status, read.status);
    EXPECT_EQ(scan.entries[0].result->reason, read.reason);
    EXPECT_EQ(scan.entries[0].result->params.GetValue("B0"), read.params.GetValue("B0"));
    // The form the loop leaves to the exchange is asked for once more.
    const std::size_t extra = std::string_view(c.title) == "a form left to the exchange" ? 1 : 0;
    EXPECT_EQ(device.Requests().size(), readRequests + extra);
  }
}

}  // namespace
}  // namespace kvl
