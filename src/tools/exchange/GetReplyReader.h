#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ExchangeOutcome.h"

namespace kvl {

// Reads the reply to one GET of a device page as its bytes arrive, for an
// event loop that cannot block. It knows only the plain forms a unit sends: a
// status line of HTTP/1.0 or 1.1 ending in CRLF, header lines, and for a 200
// a body framed by Content-Length, by chunks without extensions or trailers,
// or by the end of the connection. For anything else it gives up
// (NotUnderstood), and the caller makes the GET again through the exchange,
// which knows every form. What it decides is what the exchange decides for
// the same bytes: a status other than 200 at the end of its header block, a
// 200 once its body is whole, and a reply cut short as broken.
class TGetReplyReader {
 public:
  enum class TState {
    Reading,        // more bytes are needed
    Decided,        // Outcome() and, when answered, TakeBody() hold the reply
    NotUnderstood,  // a form this reader does not know
  };

  explicit TGetReplyReader(std::size_t maxBodyBytes);

  // The next bytes of the connection; returns the state after them. Bytes
  // after a decided reply are ignored, as the exchange ignores them.
  TState Feed(std::string_view bytes);
  // The connection ended: `reset` when with an error rather than an orderly
  // close. A reply still being read is decided by it.
  TState End(bool reset);

  TState State() const { return FState; }
  // The outcome of a decided reply.
  const TExchangeOutcome& Outcome() const { return FOutcome; }
  // The body of an answered reply, moved out.
  std::string TakeBody() { return std::move(FBody); }

 private:
  enum class TPart {
    StatusLine,
    Headers,
    LengthBody,
    BodyToEnd,
    ChunkSize,
    ChunkData,
    ChunkEnd,
    Trailer,
  };

  TState Decide(TExchangeOutcome outcome);
  TState GiveUp();
  bool TakeLine(std::string_view& bytes, std::string_view& line);
  TState OnStatusLine(std::string_view line);
  TState OnHeaderLine(std::string_view line);
  TState OnHeadersEnd();
  TState OnChunkSizeLine(std::string_view line);
  TState AppendBody(std::string_view bytes);

  const std::size_t FMaxBodyBytes;
  TState FState = TState::Reading;
  TPart FPart = TPart::StatusLine;
  TExchangeOutcome FOutcome;
  int FStatus = 0;
  std::string FLine;  // a line not yet complete
  std::size_t FHeaderBytes = 0;
  std::optional<std::size_t> FContentLength;
  bool FSawTransferEncoding = false;
  bool FHttp10 = false;
  std::size_t FLeft = 0;  // bytes of the body or of the chunk still to come
  std::string FBody;
};

}  // namespace kvl
