/*
 * Reads one HTTP request as a state machine that can stop at any byte and go on with the next
 * piece. Feed appends to FPending and runs Parse, which moves FStart forward over what it has used
 * while FPhase tells what is due next. The head leads to EndOfHead, which picks the framing of the
 * body: a counted length, chunks, or none. Complete and Failed are final, and later bytes are
 * ignored in both.
 */
#include "HttpRequestReader.h"

#include <algorithm>

#include "common/TextChars.h"

namespace kvl::sim {

namespace {

// A chunk-size line or the line end after a chunk is never longer than this.
constexpr std::size_t kMaxChunkLine = 1024;

// The characters of a token (a method or a header name).
bool IsTokenChar(char c) {
  return kvl::IsAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

}  // namespace

std::optional<std::string> THttpRequest::Header(std::string_view name) const {
  for (const auto& [headerName, value] : headers) {
    if (kvl::EqualsIgnoringAsciiCase(headerName, name)) return value;
  }
  return std::nullopt;
}

// The query is cut off before decoding, so an escaped "%3F" stays part of the path: "/a%3Fb?c=1"
// gives "/a?b". A "+" is not a space here, unlike in a form body.
std::string THttpRequest::Path() const {
  const std::string_view raw = std::string_view(target).substr(0, target.find('?'));
  std::string path;
  path.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size() && kvl::HexDigitValue(raw[i + 1]) >= 0 &&
        kvl::HexDigitValue(raw[i + 2]) >= 0) {
      path +=
          static_cast<char>(kvl::HexDigitValue(raw[i + 1]) * 16 + kvl::HexDigitValue(raw[i + 2]));
      i += 2;
    } else {
      path += raw[i];
    }
  }
  return path;
}

bool THttpRequestReader::TakeContinueRequest() {
  const bool requested = FContinueRequested;
  FContinueRequested = false;
  return requested;
}

// Gives back the memory of the input and the body as well, so that HeldBytes falls once a request
// is refused. The method and headers read so far stay readable. Both offsets must return to 0,
// since Feed still erases up to FStart afterwards.
TReadState THttpRequestReader::Fail(int status) {
  FState = TReadState::Failed;
  FFailureStatus = status;
  FPending.clear();
  FPending.shrink_to_fit();
  FStart = 0;
  FScanned = 0;
  FRequest.body.clear();
  FRequest.body.shrink_to_fit();
  return FState;
}

std::optional<std::string> THttpRequestReader::NextLine() {
  // The search resumes where the last one ended, so a long line that arrives byte by byte is not
  // scanned from its start each time.
  const std::size_t end = FPending.find('\n', std::max(FStart, FScanned));
  if (end == std::string::npos) {
    FScanned = FPending.size();
    return std::nullopt;
  }
  std::string line = FPending.substr(FStart, end - FStart);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  FStart = end + 1;
  return line;
}

bool THttpRequestReader::ParseRequestLine(const std::string& line) {
  const std::size_t first = line.find(' ');
  const std::size_t last = line.rfind(' ');
  // The method is stored before the line is judged, so it can be read from Request() even when the
  // line is refused. For "GET /a HTTP/1.1" the spaces at 3 and 6 give the target "/a"; a further
  // space would land in the target and is refused below.
  FRequest.method = line.substr(0, first);
  if (first == std::string::npos || first == last) return false;
  FRequest.target = line.substr(first + 1, last - first - 1);
  const std::string version = line.substr(last + 1);
  return IsToken(FRequest.method) && !FRequest.target.empty() && FRequest.target[0] == '/' &&
         FRequest.target.find(' ') == std::string::npos &&
         (version == "HTTP/1.0" || version == "HTTP/1.1");
}

bool THttpRequestReader::ParseHeaderLine(const std::string& line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  const std::string_view name = std::string_view(line).substr(0, colon);
  // A blank is no token character, so "Name : value" and a continuation line that starts with a
  // blank are both refused.
  if (!IsToken(name)) return false;
  FRequest.headers.emplace_back(
      std::string(name), std::string(kvl::Trimmed(std::string_view(line).substr(colon + 1))));
  return true;
}

TReadState THttpRequestReader::EndOfHead() {
  const std::optional<std::string> coding = FRequest.Header("Transfer-Encoding");
  std::optional<std::string> length;
  for (const auto& [name, value] : FRequest.headers) {
    if (!kvl::EqualsIgnoringAsciiCase(name, "Content-Length")) continue;
    // Two different lengths leave the end of the body open to guessing.
    if (length && *length != value) return Fail(400);
    length = value;
  }
  if (coding) {
    // A length next to a transfer coding would give the body two possible ends.
    if (length) return Fail(400);
    if (!kvl::EqualsIgnoringAsciiCase(*coding, "chunked")) return Fail(501);
    FPhase = TPhase::ChunkSize;
  } else if (length) {
    if (length->empty() || !std::all_of(length->begin(), length->end(), kvl::IsAsciiDigit)) {
      return Fail(400);
    }
    // Leading zeros do not count: "0005" has one digit, "000" none. At most eight digits go to
    // std::stoul, so it cannot overflow.
    const std::size_t digits =
        length->size() - std::min(length->find_first_not_of('0'), length->size());
    if (digits > 8) return Fail(413);
    FRemaining = std::stoul(*length);
    if (FRemaining > kMaxRequestBody) return Fail(413);
    FRequest.body.reserve(FRemaining);
    FPhase = FRemaining == 0 ? TPhase::Done : TPhase::Body;
  } else {
    FPhase = TPhase::Done;
  }
  const std::optional<std::string> expect = FRequest.Header("Expect");
  // Without a body to wait for, no interim reply is requested.
  FContinueRequested =
      FPhase != TPhase::Done && expect && kvl::EqualsIgnoringAsciiCase(*expect, "100-continue");
  return TReadState::NeedMore;
}

// Runs until the input is used up or the state is final. A phase that lacks input returns with its
// progress kept in the members, so the next Feed continues there.
TReadState THttpRequestReader::Parse() {
  while (FState == TReadState::NeedMore) {
    switch (FPhase) {
      case TPhase::Head:
      case TPhase::Trailers: {
        std::optional<std::string> line = NextLine();
        if (!line) {
          // The unfinished line counts too, so a line that never ends is refused without waiting
          // for its end.
          if (FHeadBytes + Unparsed() > kMaxRequestHead) return Fail(431);
          return FState;
        }
        FHeadBytes += line->size() + 1;
        if (FHeadBytes > kMaxRequestHead) return Fail(431);
        if (FPhase == TPhase::Trailers) {
          if (line->empty()) FPhase = TPhase::Done;
          break;
        }
        // An empty method means that the request line is still to come. Blank lines before it were
        // already added to FHeadBytes, so their number is bounded as well.
        if (FRequest.method.empty()) {
          // Blank lines before the request line are tolerated.
          if (line->empty()) break;
          if (!ParseRequestLine(*line)) return Fail(400);
        } else if (line->empty()) {
          if (EndOfHead() == TReadState::Failed) return FState;
        } else if (!ParseHeaderLine(*line)) {
          return Fail(400);
        }
        break;
      }
      case TPhase::Body:
      case TPhase::ChunkData: {
        // With 10 bytes due and 4 at hand, 4 are moved and 6 stay in FRemaining for the next Feed.
        const std::size_t taken = std::min(FRemaining, Unparsed());
        FRequest.body.append(FPending, FStart, taken);
        FStart += taken;
        FRemaining -= taken;
        if (FRemaining > 0) return FState;
        FPhase = FPhase == TPhase::Body ? TPhase::Done : TPhase::ChunkEnd;
        break;
      }
      case TPhase::ChunkSize:
      case TPhase::ChunkEnd: {
        std::optional<std::string> line = NextLine();
        if (!line) {
          if (Unparsed() > kMaxChunkLine) return Fail(400);
          return FState;
        }
        if (line->size() > kMaxChunkLine) return Fail(400);
        if (FPhase == TPhase::ChunkEnd) {
          // The line end after the data must follow at once; anything else means that the chunk is
          // longer than its stated size.
          if (!line->empty()) return Fail(400);
          FPhase = TPhase::ChunkSize;
          break;
        }
        std::size_t digits = 0;
        std::size_t size = 0;
        while (digits < line->size() && kvl::HexDigitValue((*line)[digits]) >= 0) {
          // Any size beyond the body limit is refused, so eight digits are enough.
          if (digits == 8) return Fail(413);
          // "1A;x" gives 1 * 16 + 10 = 26, and the rest ";x" is a chunk extension, which is
          // ignored.
          size = size * 16 + static_cast<std::size_t>(kvl::HexDigitValue((*line)[digits]));
          ++digits;
        }
        const std::string_view rest = kvl::Trimmed(std::string_view(*line).substr(digits));
        if (digits == 0 || (!rest.empty() && rest[0] != ';')) return Fail(400);
        // The body never exceeds the limit, so this subtraction cannot wrap, and chunks are summed
        // against one limit before their data is taken.
        if (size > kMaxRequestBody - FRequest.body.size()) return Fail(413);
        if (size == 0) {
          // Trailers get a head allowance of their own. Their lines are read up to the blank one
          // and not stored.
          FHeadBytes = 0;
          FPhase = TPhase::Trailers;
        } else {
          FRemaining = size;
          FPhase = TPhase::ChunkData;
        }
        break;
      }
      case TPhase::Done:
        FState = TReadState::Complete;
        break;
    }
  }
  return FState;
}

TReadState THttpRequestReader::Feed(std::string_view bytes) {
  if (FState != TReadState::NeedMore) return FState;
  FPending.append(bytes);
  Parse();
  // Parsed input is dropped once per piece, not once per line: a body of
  // one-byte chunks would otherwise cost a copy of the input per chunk.
  FPending.erase(0, FStart);
  // FScanned moves with the erased input: with FStart 10 and FScanned 14 it becomes 4. It can lie
  // behind FStart after lines or body data were taken, and then restarts at 0.
  FScanned = FScanned > FStart ? FScanned - FStart : 0;
  FStart = 0;
  return FState;
}

}  // namespace kvl::sim
