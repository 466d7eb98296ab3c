/*
 * Splits a posted form body into fields and decodes their percent and plus escapes.
 */
#include "FormDecoding.h"

#include "common/TextChars.h"

namespace kvl::sim {

std::string DecodeFormComponent(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  // A "%" needs two more characters: in "%41" it stands at 0 and 0 + 2 < 3, giving 4 * 16 + 1 =
  // 65, "A"; in "%4" it is kept as text.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      decoded += ' ';
    } else if (c == '%' && i + 2 < text.size() && kvl::HexDigitValue(text[i + 1]) >= 0 &&
               kvl::HexDigitValue(text[i + 2]) >= 0) {
      decoded +=
          static_cast<char>(kvl::HexDigitValue(text[i + 1]) * 16 + kvl::HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      decoded += c;
    }
  }
  return decoded;
}

std::vector<TFormField> DecodeFormBody(std::string_view body) {
  std::vector<TFormField> fields;
  std::size_t start = 0;
  // Fields are split before they are decoded, so an escaped "%26" stays inside its value. With
  // "<=" the empty rest after a final "&" is visited once more and dropped for lack of a name.
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view pair = body.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    std::string name = DecodeFormComponent(pair.substr(0, equals));
    if (!name.empty()) {
      std::string value = equals == std::string_view::npos
                              ? std::string()
                              : DecodeFormComponent(pair.substr(equals + 1));
      fields.push_back({std::move(name), std::move(value)});
    }
    start = end + 1;
  }
  return fields;
}

}  // namespace kvl::sim
