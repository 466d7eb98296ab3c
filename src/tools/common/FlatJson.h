#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvl {

// What is wrong with one object of a flat JSON text.
struct TFlatJsonProblem {
  enum class TKind {
    RepeatedKey,  // the object gives `key` more than once
    NotString,    // the value of `key` is no string
    NotObject,    // an element of the array is no object (`key` is empty)
  };
  TKind kind = TKind::NotObject;
  std::string key;
};

// One object of a flat JSON text: string values by key, in text order.
struct TFlatJsonObject {
  // The position of the object in the array, from 1; 0 for a lone object.
  std::size_t index = 0;
  std::vector<std::pair<std::string, std::string>> members;  // the string values only
  std::vector<TFlatJsonProblem> problems;
};

enum class TFlatJsonShape {
  Object,  // one object
  Array,   // an array of objects
};

struct TFlatJsonEnd {
  enum class TStatus {
    Read,
    NotJson,     // `error` says where and why
    OtherShape,  // valid JSON whose outermost value is not the shape asked for
  };
  TStatus status = TStatus::Read;
  std::string error;
  // For NotJson: the line of the text, from 1, at which reading stopped.
  std::size_t errorLine = 0;
  // The outermost value is an object where an array was asked for.
  bool objectForArray = false;
};

// Reads a JSON text of the shape asked for in one pass, keeping one object at
// a time, and hands each object over as soon as it is complete: a large file
// costs the size of its largest object, not a document tree. A key given twice
// (which a JSON reader would take as its last value) is a problem of that
// object, as is a value that is not a string. Objects read before a syntax
// error were already handed over; the caller decides what they are worth then.
// A text nesting arrays and objects more than 8 levels deep is not JSON of
// this kind: it is refused before anything is read.
TFlatJsonEnd ReadFlatJson(std::string_view text, TFlatJsonShape shape,
                          const std::function<void(TFlatJsonObject&&)>& onObject);

}  // namespace kvl
