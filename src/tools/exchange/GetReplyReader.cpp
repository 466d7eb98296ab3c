#include "GetReplyReader.h"

#include <algorithm>

#include "common/TextChars.h"

namespace kvl {

namespace {

// A header block longer than this is left to the exchange.
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
// Longer numbers are left to the exchange (and could not be held anyway).
constexpr std::size_t kMaxLengthDigits = 15;

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && c != '\t') || byte == 0x7f;
}

// A decimal or hexadecimal number of at most kMaxLengthDigits digits.
std::optional<std::size_t> ParseNumber(std::string_view text, int base) {
  if (text.empty() || text.size() > kMaxLengthDigits) return std::nullopt;
  std::size_t value = 0;
  for (const char c : text) {
    const int digit = base == 16 ? HexDigitValue(c) : (IsAsciiDigit(c) ? c - '0' : -1);
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::size_t>(base) + static_cast<std::size_t>(digit);
  }
  return value;
}

}  // namespace

TGetReplyReader::TGetReplyReader(std::size_t maxBodyBytes) : FMaxBodyBytes(maxBodyBytes) {}

TGetReplyReader::TState TGetReplyReader::Decide(TExchangeOutcome outcome) {
  FOutcome = outcome;
  FState = TState::Decided;
  if (outcome.kind != TOutcomeKind::Answered) std::string().swap(FBody);
  return FState;
}

TGetReplyReader::TState TGetReplyReader::GiveUp() {
  std::string().swap(FBody);
  FState = TState::NotUnderstood;
  return FState;
}

// Moves one complete line, without its CRLF, out of `bytes`; false when the
// line is not complete yet (its start is kept).
bool TGetReplyReader::TakeLine(std::string_view& bytes, std::string_view& line) {
  const std::size_t end = bytes.find('\n');
  const std::size_t taken = end == std::string_view::npos ? bytes.size() : end + 1;
  FLine.append(bytes.substr(0, taken));
  bytes.remove_prefix(taken);
  if (end == std::string_view::npos) return false;
  line = FLine;
  return true;
}

TGetReplyReader::TState TGetReplyReader::Feed(std::string_view bytes) {
  while (FState == TState::Reading && !bytes.empty()) {
    switch (FPart) {
      case TPart::StatusLine:
      case TPart::Headers:
      case TPart::ChunkSize:
      case TPart::ChunkEnd:
      case TPart::Trailer: {
        const std::size_t before = FLine.size();
        std::string_view line;
        const bool complete = TakeLine(bytes, line);
        // The header block is bounded as a whole, a chunk's lines each.
        const bool head = FPart == TPart::StatusLine || FPart == TPart::Headers;
        if (head) FHeaderBytes += FLine.size() - before;
        if (head ? FHeaderBytes > kMaxHeaderBytes : FLine.size() > kMaxLengthDigits + 2) {
          return GiveUp();
        }
        if (!complete) break;
        // Only CRLF ends a line here; a bare LF is left to the exchange.
        if (line.size() < 2 || line[line.size() - 2] != '\r') return GiveUp();
        line.remove_suffix(2);
        if (std::any_of(line.begin(), line.end(), IsControl)) return GiveUp();
        TState state = TState::Reading;
        switch (FPart) {
          case TPart::StatusLine:
            state = OnStatusLine(line);
            break;
          case TPart::Headers:
            state = OnHeaderLine(line);
            break;
          case TPart::ChunkSize:
            state = OnChunkSizeLine(line);
            break;
          case TPart::ChunkEnd:
            // The CRLF after a chunk's data.
            if (!line.empty()) return GiveUp();
            FPart = TPart::ChunkSize;
            break;
          default:
            // The end of a chunked body; trailers are left to the exchange.
            if (!line.empty()) return GiveUp();
            return Decide(OutcomeOfStatus(FStatus, true));
        }
        FLine.clear();
        if (state != TState::Reading) return state;
        break;
      }
      case TPart::LengthBody:
      case TPart::ChunkData: {
        const std::string_view part = bytes.substr(0, FLeft);
        bytes.remove_prefix(part.size());
        FLeft -= part.size();
        if (AppendBody(part) != TState::Reading) return FState;
        if (FLeft == 0) {
          if (FPart == TPart::LengthBody) return Decide(OutcomeOfStatus(FStatus, true));
          FPart = TPart::ChunkEnd;
        }
        break;
      }
      case TPart::BodyToEnd:
        if (AppendBody(bytes) != TState::Reading) return FState;
        bytes = {};
        break;
    }
  }
  return FState;
}

TGetReplyReader::TState TGetReplyReader::End(bool reset) {
  if (FState != TState::Reading) return FState;
  // A reply cut off before its header block ended carries no usable status.
  if (FPart == TPart::StatusLine || FPart == TPart::Headers) {
    return Decide({TOutcomeKind::BrokenReply, 0});
  }
  if (FPart == TPart::BodyToEnd && !reset) return Decide(OutcomeOfStatus(FStatus, true));
  // Whether a body that lacks only its final CRLF is whole is left to the exchange.
  if (FPart == TPart::Trailer) return GiveUp();
  return Decide({TOutcomeKind::BrokenReply, FStatus});
}

TGetReplyReader::TState TGetReplyReader::OnStatusLine(std::string_view line) {
  constexpr std::size_t kCodeAt = 9;  // after "HTTP/1.x "
  const bool version =
      line.substr(0, kCodeAt) == "HTTP/1.1 " || line.substr(0, kCodeAt) == "HTTP/1.0 ";
  if (!version || line.size() < kCodeAt + 3 ||
      (line.size() > kCodeAt + 3 && line[kCodeAt + 3] != ' ')) {
    return GiveUp();
  }
  const std::optional<std::size_t> status = ParseNumber(line.substr(kCodeAt, 3), 10);
  // An interim reply is left to the exchange.
  if (!status || *status < 200 || *status > 599) return GiveUp();
  FStatus = static_cast<int>(*status);
  FHttp10 = line[7] == '0';
  FPart = TPart::Headers;
  return TState::Reading;
}

TGetReplyReader::TState TGetReplyReader::OnHeaderLine(std::string_view line) {
  if (line.empty()) return OnHeadersEnd();
  const std::size_t colon = line.find(':');
  // A folded line or a line without a name is left to the exchange.
  if (colon == std::string_view::npos || colon == 0 || line.front() == ' ' ||
      line.front() == '\t') {
    return GiveUp();
  }
  const std::string_view name = line.substr(0, colon);
  if (name.find_first_of(" \t") != std::string_view::npos) return GiveUp();
  const std::string_view value = Trimmed(line.substr(colon + 1));
  if (EqualsIgnoringAsciiCase(name, "Content-Length")) {
    const std::optional<std::size_t> length = ParseNumber(value, 10);
    if (FContentLength || !length || *length > FMaxBodyBytes) return GiveUp();
    FContentLength = length;
  } else if (EqualsIgnoringAsciiCase(name, "Transfer-Encoding")) {
    if (FSawTransferEncoding || FHttp10 || !EqualsIgnoringAsciiCase(value, "chunked")) {
      return GiveUp();
    }
    FSawTransferEncoding = true;
  }
  return TState::Reading;
}

TGetReplyReader::TState TGetReplyReader::OnHeadersEnd() {
  // A GET wants the page only: any other status is decided by its header block.
  if (FStatus != 200) return Decide(OutcomeOfStatus(FStatus, false));
  if (FSawTransferEncoding && FContentLength) return GiveUp();
  if (FSawTransferEncoding) {
    FPart = TPart::ChunkSize;
  } else if (FContentLength) {
    FLeft = *FContentLength;
    FPart = TPart::LengthBody;
    FBody.reserve(FLeft);
    if (FLeft == 0) return Decide(OutcomeOfStatus(FStatus, true));
  } else {
    FPart = TPart::BodyToEnd;
  }
  return TState::Reading;
}

TGetReplyReader::TState TGetReplyReader::OnChunkSizeLine(std::string_view line) {
  const std::optional<std::size_t> size = ParseNumber(line, 16);
  // Chunk extensions and white space are left to the exchange.
  if (!size) return GiveUp();
  if (*size == 0) {
    FPart = TPart::Trailer;
    return TState::Reading;
  }
  FLeft = *size;
  FPart = TPart::ChunkData;
  return TState::Reading;
}

TGetReplyReader::TState TGetReplyReader::AppendBody(std::string_view bytes) {
  if (bytes.size() > FMaxBodyBytes - FBody.size()) return Decide({TOutcomeKind::TooLarge, 0});
  FBody.append(bytes);
  return TState::Reading;
}

}  // namespace kvl
