/*
 * Sorts a stream URL into one of four kinds by its scheme and the class of its address. The shape
 * is matched first, on views into the caller's text, then the four numbers are range-checked, and
 * only then is a kind chosen.
 */
#include "StreamAddress.h"

#include <string_view>

#include "Ipv4Address.h"
#include "common/TextChars.h"

namespace kvl {

namespace {

std::size_t DigitRun(std::string_view text, std::size_t pos) {
  std::size_t n = 0;
  while (pos + n < text.size() && IsAsciiDigit(text[pos + n])) ++n;
  return n;
}

// The whole text must be ^(\w+)://(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}):(\d+)$.
// Every part is followed by a character outside its own class, so each run
// must be taken whole.
bool MatchStreamAddress(std::string_view text, std::string_view& scheme,
                        std::string_view& address) {
  std::size_t pos = 0;
  while (pos < text.size() && IsWordChar(text[pos])) ++pos;
  if (pos == 0 || text.substr(pos, 3) != "://") return false;
  scheme = text.substr(0, pos);
  pos += 3;
  const std::size_t addressBegin = pos;
  for (int g = 0; g < 4; ++g) {
    const std::size_t run = DigitRun(text, pos);
    if (run < 1 || run > 3) return false;
    pos += run;
    const char separator = g < 3 ? '.' : ':';
    if (pos >= text.size() || text[pos] != separator) return false;
    if (g < 3) ++pos;
  }
  address = text.substr(addressBegin, pos - addressBegin);
  ++pos;
  const std::size_t port = DigitRun(text, pos);
  return port >= 1 && pos + port == text.size();
}

}  // namespace

bool ParseStreamAddress(const std::string& text, TStreamAddressKind& kind, std::string& address) {
  kind = skNone;
  address.clear();
  std::string_view schemeView, addressView;
  if (!MatchStreamAddress(text, schemeView, addressView)) return false;
  const std::string a(addressView);
  if (!IsIpAddress(a)) return false;

  if (a == "0.0.0.0" && schemeView == "rtp")
    kind = skUnicast;
  else if (IsMulticastIp(a) && schemeView == "rtp")
    kind = skMulticast;
  else if (IsHostIpAddress(a) && schemeView == "http")
    kind = skHttp;
  else if (IsHostIpAddress(a) && schemeView == "brtp")
    kind = skRequest;
  else
    return false;
  address = a;
  return true;
}

}  // namespace kvl
