#include "FlatJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace kvl {

namespace {

using TJson = nlohmann::json;

// A flat text nests two levels (an array of objects); a value nested a few
// levels deeper is still told apart as a value that is no string. Deeper
// nesting is refused before the parser sees it: nlohmann's keeps a frame per
// level, and a file of a few megabytes of brackets took seconds and a
// gigabyte to be refused.
constexpr int kMaxDepth = 8;

// The line (from 1) at which the text opens an array or object more than
// kMaxDepth levels deep, 0 when it does not. Strings are skipped with their
// escapes; everything else is left to the parser.
std::size_t TooDeepLine(std::string_view text) {
  int depth = 0;
  std::size_t line = 1;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') ++line;
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return line;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return 0;
}

// The SAX events of the reader, depth by depth: the outermost value at depth
// 0, the objects of the shape asked for at `FObjectDepth`, their values one
// deeper; anything deeper belongs to a value already reported.
class TFlatJsonSax {
 public:
  TFlatJsonSax(TFlatJsonShape shape, const std::function<void(TFlatJsonObject&&)>& onObject)
      : FShape(shape), FObjectDepth(shape == TFlatJsonShape::Array ? 1 : 0), FOnObject(onObject) {}

  bool null() { return Scalar(); }
  bool boolean(bool) { return Scalar(); }
  bool number_integer(TJson::number_integer_t) { return Scalar(); }
  bool number_unsigned(TJson::number_unsigned_t) { return Scalar(); }
  bool number_float(TJson::number_float_t, const TJson::string_t&) { return Scalar(); }
  bool binary(TJson::binary_t&) { return Scalar(); }

  bool string(TJson::string_t& value) {
    if (FDepth == FObjectDepth + 1 && FInObject) {
      FObject.members.emplace_back(std::move(FKey), std::move(value));
      return true;
    }
    return Scalar();
  }

  bool start_object(std::size_t) {
    if (FDepth == 0 && FShape == TFlatJsonShape::Array) return WrongShape(true);
    if (FDepth == FObjectDepth) {
      FObject = {};
      FObject.index = FShape == TFlatJsonShape::Array ? ++FIndex : 0;
      FKeys.clear();
      FInObject = true;
    } else {
      Nested();
    }
    ++FDepth;
    return true;
  }

  bool key(TJson::string_t& key) {
    if (FDepth == FObjectDepth + 1 && FInObject) {
      if (!FKeys.insert(key).second) {
        FObject.problems.push_back({TFlatJsonProblem::TKind::RepeatedKey, key});
      }
      FKey = std::move(key);
    }
    return true;
  }

  bool end_object() {
    --FDepth;
    if (FDepth == FObjectDepth && FInObject) {
      FInObject = false;
      FOnObject(std::move(FObject));
    }
    return true;
  }

  bool start_array(std::size_t) {
    if (FDepth == 0 && FShape == TFlatJsonShape::Object) return WrongShape(false);
    if (FDepth > 0) Nested();
    ++FDepth;
    return true;
  }

  bool end_array() {
    --FDepth;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) {
    std::string what = error.what();
    // "[json.exception.parse_error.101] parse error at line 1, ...": the words only.
    if (const std::size_t end = what.find("] "); what.starts_with("[json.") && end != what.npos) {
      what.erase(0, end + 2);
    }
    FEnd.status = TFlatJsonEnd::TStatus::NotJson;
    FEnd.error = std::move(what);
    FErrorPosition = position;
    return false;
  }

  TFlatJsonEnd End() const { return FEnd; }

  // How many bytes were read when the error was found.
  std::size_t ErrorPosition() const { return FErrorPosition; }

 private:
  bool Scalar() {
    if (FDepth == 0) return WrongShape(false);
    Nested();
    return true;
  }

  // A value where an object of the shape or a string belongs.
  void Nested() {
    if (FDepth == FObjectDepth && FShape == TFlatJsonShape::Array) {
      TFlatJsonObject notObject;
      notObject.index = ++FIndex;
      notObject.problems.push_back({TFlatJsonProblem::TKind::NotObject, {}});
      FOnObject(std::move(notObject));
    } else if (FDepth == FObjectDepth + 1 && FInObject) {
      FObject.problems.push_back({TFlatJsonProblem::TKind::NotString, FKey});
    }
  }

  bool WrongShape(bool objectForArray) {
    FEnd.status = TFlatJsonEnd::TStatus::OtherShape;
    FEnd.objectForArray = objectForArray;
    return false;
  }

  TFlatJsonShape FShape;
  int FObjectDepth;
  const std::function<void(TFlatJsonObject&&)>& FOnObject;
  int FDepth = 0;
  std::size_t FIndex = 0;
  bool FInObject = false;
  TFlatJsonObject FObject;
  std::set<std::string> FKeys;
  std::string FKey;
  TFlatJsonEnd FEnd;
  std::size_t FErrorPosition = 0;
};

}  // namespace

TFlatJsonEnd ReadFlatJson(std::string_view text, TFlatJsonShape shape,
                          const std::function<void(TFlatJsonObject&&)>& onObject) {
  if (const std::size_t line = TooDeepLine(text); line != 0) {
    return {TFlatJsonEnd::TStatus::NotJson,
            "arrays and objects nested deeper than " + std::to_string(kMaxDepth) + " levels", line};
  }
  TFlatJsonSax sax(shape, onObject);
  TJson::sax_parse(text, &sax);
  TFlatJsonEnd end = sax.End();
  if (end.status == TFlatJsonEnd::TStatus::NotJson) {
    // The byte that stopped the reader is the last one read.
    const std::string_view read =
        text.substr(0, sax.ErrorPosition() > 0 ? sax.ErrorPosition() - 1 : 0);
    end.errorLine = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
  }
  return end;
}

}  // namespace kvl
