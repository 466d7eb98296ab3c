/*
 * Keeps whole lines as text and splits them at the first "=" on each call, so no separate names or
 * values can fall out of step with them. Lookup and replacement by name share one linear search,
 * IndexOfName.
 */
#include "ParamList.h"

#include "TextChars.h"

namespace kvl {

void ParamList::Clear() {
  FLines.clear();
}

void ParamList::Add(std::string line) {
  FLines.push_back(std::move(line));
}

int ParamList::Count() const {
  return static_cast<int>(FLines.size());
}

const std::string& ParamList::LineAt(int index) const {
  return FLines.at(index);
}

std::string ParamList::NameAt(int index) const {
  const std::string& line = FLines.at(index);
  const auto eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(0, eq);
}

std::string ParamList::ValueAt(int index) const {
  const std::string& line = FLines.at(index);
  const auto eq = line.find('=');
  return eq == std::string::npos ? line : line.substr(eq + 1);
}

int ParamList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& line = FLines[i];
    const auto eq = line.find('=');
    // A line without "=" has no name and is passed over: "abc" does not match the name "abc".
    if (eq != std::string::npos &&
        EqualsIgnoringAsciiCase(std::string_view(line).substr(0, eq), name))
      return i;
  }
  return -1;
}

std::string ParamList::GetValue(std::string_view name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueAt(i);
}

void ParamList::SetValue(std::string_view name, std::string_view value) {
  std::string line;
  line.reserve(name.size() + 1 + value.size());
  line.append(name).append("=").append(value);
  // The whole line is replaced, so the name takes the caller's letter case: setting "mode" to "2"
  // turns "Mode=1" into "mode=2".
  const int i = IndexOfName(name);
  if (i < 0)
    FLines.push_back(std::move(line));
  else
    FLines[i] = std::move(line);
}

}  // namespace kvl
