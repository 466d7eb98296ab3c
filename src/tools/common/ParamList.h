#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvl {

// An ordered list of "name=value" lines. The name is the text before the first
// "=", the value everything after it. Names match without regard to letter case
// and always as whole names; lookups and replacements act on the first match.
class ParamList {
 public:
  void Clear();
  // Appends the line as it is, without any check.
  void Add(std::string line);
  int Count() const;
  // Callers stay within 0 .. Count() - 1.
  const std::string& LineAt(int index) const;
  // "" when the line holds no "=".
  std::string NameAt(int index) const;
  // The whole line when it holds no "=".
  std::string ValueAt(int index) const;
  // "" when no line matches.
  std::string GetValue(std::string_view name) const;
  // Replaces the first matching line in place, else appends. An empty value
  // keeps the line as "name=".
  void SetValue(std::string_view name, std::string_view value);

 private:
  int IndexOfName(std::string_view name) const;

  std::vector<std::string> FLines;
};

}  // namespace kvl
