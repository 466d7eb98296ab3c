#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvl::sim {

// The request line and header block of one request may take this much,
// chunked trailers the same again.
inline constexpr std::size_t kMaxRequestHead = std::size_t{64} << 10;
// The body, counted after chunked decoding.
inline constexpr std::size_t kMaxRequestBody = std::size_t{1} << 20;

struct THttpRequest {
  std::string method;
  std::string target;  // as sent: the path and any query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the first header of that name (any letter case).
  std::optional<std::string> Header(std::string_view name) const;
  // The target up to any "?", with %XX decoded.
  std::string Path() const;
};

enum class TReadState { NeedMore, Complete, Failed };

// Takes the bytes of one HTTP/1.x request as they arrive, in pieces of any
// size, and tells when the request is complete. The head and the body are
// bounded whatever their framing (Content-Length or chunked), so a client
// cannot make it hold more than about kMaxRequestHead * 2 + kMaxRequestBody.
// A request it cannot take ends in Failed with the status to answer: 400
// malformed, 413 body too large, 431 head too large, 501 unknown transfer
// coding. Bytes after a complete request are left unread.
class THttpRequestReader {
 public:
  TReadState Feed(std::string_view bytes);

  TReadState State() const { return FState; }
  int FailureStatus() const { return FFailureStatus; }
  // What was read so far; the method is known once the request line is in.
  const THttpRequest& Request() const { return FRequest; }
  // Bytes held for the request: unparsed input and the body.
  std::size_t HeldBytes() const { return FPending.capacity() + FRequest.body.capacity(); }
  // True once, when the head asked for "100 Continue" before a body.
  bool TakeContinueRequest();

 private:
  enum class TPhase { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };

  TReadState Fail(int status);
  // The next line of FPending without its line end, or nothing while it is
  // incomplete.
  std::optional<std::string> NextLine();
  bool ParseRequestLine(const std::string& line);
  bool ParseHeaderLine(const std::string& line);
  TReadState EndOfHead();
  TReadState Parse();
  std::size_t Unparsed() const { return FPending.size() - FStart; }

  TReadState FState = TReadState::NeedMore;
  int FFailureStatus = 0;
  TPhase FPhase = TPhase::Head;
  THttpRequest FRequest;
  std::string FPending;
  std::size_t FStart = 0;      // FPending before this is parsed
  std::size_t FScanned = 0;    // FPending before this holds no line end
  std::size_t FHeadBytes = 0;  // head (or trailer) bytes consumed so far
  std::size_t FRemaining = 0;  // bytes still due of the body or of the current chunk
  bool FContinueRequested = false;
};

}  // namespace kvl::sim
