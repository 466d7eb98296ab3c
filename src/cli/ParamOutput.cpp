/*
 * Writes parameter lists, settings fields and records to a stream, as NAME=VALUE lines or as JSON.
 * Text passes through WriteEscaped, which works in slices to bound the memory used. The values of
 * the JSON objects built here pass through ToValidUtf8 first, because the JSON library throws on
 * invalid UTF-8 when it writes.
 */
#include "ParamOutput.h"

#include <iomanip>
#include <string>

#include "common/TextEscape.h"

namespace kvl::cli {

namespace {

// Input escaped per write; at most four times as much goes out at once.
constexpr std::size_t kSliceBytes = 64 * 1024;

bool IsUtf8Continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

void WriteEscaped(std::ostream& out, std::string_view bytes) {
  std::string escaped;
  while (!bytes.empty()) {
    std::size_t length = std::min(bytes.size(), kSliceBytes);
    // A slice must not cut a UTF-8 sequence, which would then read as stray
    // bytes; a sequence is at most four bytes long.
    if (length < bytes.size()) {
      // Steps back while the next slice would begin with a continuation byte. With a three-byte
      // character starting at byte 65535, bytes[65536] is a continuation and bytes[65535] is not,
      // so back is 1 and the slice ends at 65535.
      std::size_t back = 0;
      while (back < 3 && back < length && IsUtf8Continuation(bytes[length - back])) ++back;
      if (back < length) length -= back;
    }
    escaped.clear();
    AppendEscapedText(escaped, bytes.substr(0, length));
    out << escaped;
    bytes.remove_prefix(length);
  }
}

void WriteParamLines(std::ostream& out, const ParamList& params) {
  for (int i = 0; i < params.Count(); ++i) {
    const std::string& line = params.LineAt(i);
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      WriteEscaped(out, line);
    } else {
      WriteEscaped(out, std::string_view(line).substr(0, equals));
      out << '=';
      WriteEscaped(out, std::string_view(line).substr(equals + 1));
    }
    out << '\n';
  }
}

void WriteParamJson(std::ostream& out, const ParamList& params) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (int i = 0; i < params.Count(); ++i) {
    // A name that occurs twice keeps its first place in the object but takes the last value.
    object[ToValidUtf8(params.NameAt(i))] = JsonText(params.ValueAt(i));
  }
  WriteJson(out, object);
}

void WriteFieldLines(std::ostream& out, const std::vector<TSettingsField>& fields) {
  for (const TSettingsField& field : fields) {
    WriteEscaped(out, field.name);
    out << '=';
    WriteEscaped(out, field.value);
    out << '\n';
  }
}

nlohmann::ordered_json JsonText(std::string_view bytes) {
  return ToValidUtf8(bytes);
}

nlohmann::ordered_json RecordJson(const TSettingsRecord& record) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const TSettingsField& field : record.Fields()) object[field.name] = JsonText(field.value);
  return object;
}

void WriteJson(std::ostream& out, const nlohmann::ordered_json& value) {
  // The library takes the stream width as the indent and resets it to zero, so the line end gets
  // no padding.
  out << std::setw(2) << value << '\n';
}

}  // namespace kvl::cli
