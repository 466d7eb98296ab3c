/*
 * Builds, in memory, the web pages that a scripted device serves to the window tests. A settings
 * page is an ordered list of name and value pairs: a preset fills it, Set and SetDotted change
 * single entries or runs of four, and Html renders each entry as a radio group, a select block or
 * a text input, chosen by its name. The reading order is shared knowledge, because SetDotted walks
 * it to find the names that follow the first byte. StatusPage is independent of those values and
 * tells the reader which kind of unit answered.
 */
#include "SettingsPage.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace kvl::test {

namespace {

// Html looks a name up here to decide on a select block; a name missing from this set and
// different from kRadioName becomes a text input.
const std::set<std::string>& SelectNames() {
  static const std::set<std::string> names = {"B486", "B505", "B527", "B528", "B529",
                                              "B530", "B531", "B532", "B533", "B534"};
  return names;
}

constexpr const char* kRadioName = "B277b7";

// Returns at least four parts, so SetDotted can index 0 to 3 without a check. getline yields
// nothing after a final dot: "..." gives three empty parts and the padding adds the fourth, while
// "10.0" becomes "10", "0", "", "".
std::vector<std::string> SplitDots(const std::string& dotted) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(dotted);
  while (std::getline(in, part, '.')) {
    parts.push_back(part);
  }
  while (parts.size() < 4) {
    parts.emplace_back();
  }
  return parts;
}

// With an empty value the block holds just the unselected option 99, so there is no selected
// option to read.
void WriteSelect(std::ostringstream& html, const std::string& name, const std::string& value) {
  html << "<tr><td>" << name << "</td><td><select name=" << name << ">\n";
  // An unselected neighbour makes sure the selected option is what is read.
  html << "  <option value=99>other</option>\n";
  if (!value.empty()) {
    html << "  <option value=" << value << " selected>" << value << "</option>\n";
  }
  html << "</select></td></tr>\n";
}

// An empty value leaves both buttons unchecked. The comparison is textual, so "00" matches neither
// "0" nor "1" and gets the third button.
void WriteRadio(std::ostringstream& html, const std::string& name, const std::string& value) {
  for (const char* option : {"0", "1"}) {
    html << "<input type=radio name=" << name << " value=" << option
         << (value == option ? " checked" : "") << ">\n";
  }
  // A value other than 0 and 1 is a third, checked button.
  if (!value.empty() && value != "0" && value != "1") {
    html << "<input type=radio name=" << name << " value=" << value << " checked>\n";
  }
}

}  // namespace

const std::vector<std::string>& ReadingOrder() {
  // The bytes of one address must stay next to each other here: SetDotted("B4", ...) fills B4, B5,
  // B6 and B7 purely by position.
  static const std::vector<std::string> names = {
      "B277b7", "B0",    "B1",   "B2",   "B3",    "N8B0", "N8B1", "N8B2",  "N8B3", "B4",   "B5",
      "B6",     "B7",    "S700", "S800", "S900",  "B244", "B486", "B505",  "B527", "S944", "W511",
      "B528",   "S1042", "W513", "B529", "S1140", "W515", "B530", "S1238", "W517", "B531", "B469",
      "B470",   "B471",  "B472", "W519", "B532",  "B473", "B474", "B475",  "B476", "W521", "B533",
      "B477",   "B478",  "B479", "B480", "W523",  "B534", "B481", "B482",  "B483", "B484", "W525"};
  return names;
}

// Sets each of the 55 names in ReadingOrder, so a page made from this preset has no absent
// parameter unless the list grows.
TSettingsPage TSettingsPage::Ok() {
  TSettingsPage page;
  page.Set("B277b7", "1")
      .SetDotted("B0", "192.168.1.10")
      .SetDotted("N8B0", "255.255.255.0")
      .SetDotted("B4", "192.168.1.1")
      .Set("S700", "rtp://0.0.0.0:5555")
      .Set("S800", "rtp://239.1.2.3:4444")
      .Set("S900", "")
      .Set("B244", "75")
      .Set("B486", "1")
      .Set("B505", "24")
      .Set("B527", "7")
      .Set("S944", "0.0.0.0")
      .Set("W511", "4444")
      .Set("B528", "6")
      .Set("S1042", "239.0.0.5")
      .Set("W513", "4444")
      .Set("B529", "3")
      .Set("S1140", "0.0.0.0")
      .Set("W515", "0")
      .Set("B530", "3")
      .Set("S1238", "0.0.0.0")
      .Set("W517", "0");
  // The four groups of four address bytes, and their ports.
  for (const char* name : {"B531", "B532", "B533", "B534"}) {
    page.Set(name, "3");
  }
  // Sixteen names, B469 to B484, in four runs of four; B469 to B472 stand between B531 and W519 in
  // the reading order.
  for (int byte = 469; byte <= 484; ++byte) {
    page.Set("B" + std::to_string(byte), "0");
  }
  for (const char* name : {"W519", "W521", "W523", "W525"}) {
    page.Set(name, "0");
  }
  return page;
}

// Starts from the OK values and overwrites some of them in place, so the names and their order on
// the page stay the same. B528 is "3" and S1042 empty here, where the OK preset has "6" and a
// multicast address.
TSettingsPage TSettingsPage::Ck() {
  TSettingsPage page = Ok();
  page.SetDotted("B0", "192.168.1.50")
      .SetDotted("N8B0", "255.255.0.0")
      .Set("B505", "32")
      .Set("B527", "7")
      .Set("B528", "3")
      .Set("S1042", "")
      .Set("W513", "0");
  return page;
}

// Replaces the value of a known name where it stands and appends a new name, so a name occurs at
// most once in Html. Returning the page itself allows chained calls.
TSettingsPage& TSettingsPage::Set(const std::string& name, const std::string& value) {
  auto found = std::find_if(FValues.begin(), FValues.end(),
                            [&](const auto& entry) { return entry.first == name; });
  if (found != FValues.end()) {
    found->second = value;
  } else {
    FValues.emplace_back(name, value);
  }
  return *this;
}

TSettingsPage& TSettingsPage::SetDotted(const std::string& first, const std::string& dotted) {
  const auto& order = ReadingOrder();
  auto at = std::find(order.begin(), order.end(), first);
  const std::vector<std::string> parts = SplitDots(dotted);
  // The second condition stops the walk when fewer than four names remain after the first.
  for (std::size_t i = 0; i < 4 && at != order.end(); ++i, ++at) {
    Set(*at, parts[i]);
  }
  return *this;
}

// An absent name and a name set to "" both give an empty string, so the result cannot tell them
// apart.
std::string TSettingsPage::Value(const std::string& name) const {
  for (const auto& [entryName, value] : FValues) {
    if (entryName == name) {
      return value;
    }
  }
  return {};
}

std::string TSettingsPage::Html() const {
  std::ostringstream html;
  html << "<html><head><title>Advanced settings</title></head><body>\n"
       << "<form method=post action=setup.cgi>\n<table>\n";
  // Entries appear in the order in which they were first set, which need not be the reading order.
  for (const auto& [name, value] : FValues) {
    if (name == kRadioName) {
      WriteRadio(html, name, value);
    } else if (SelectNames().count(name) != 0) {
      WriteSelect(html, name, value);
    } else {
      html << "<tr><td>" << name << "</td><td><input type=text name=" << name << " value=\""
           << value << "\"></td></tr>\n";
    }
  }
  html << "</table>\n<input type=submit value=\"Apply\">\n</form></body></html>\n";
  return html.str();
}

// The kind travels as the "ID" number in the text: 14 for kvlOK and 43 for kvlCK. kvlUnknown gets
// 99, a number that neither of the other two uses.
std::string StatusPage(TKvlType kind) {
  std::string marker;
  switch (kind) {
    case kvlOK:
      marker = "ID 14";
      break;
    case kvlCK:
      marker = "ID 43";
      break;
    case kvlUnknown:
      marker = "ID 99";
      break;
  }
  return "<html><body><h1>Status</h1><p>Device " + marker + ", firmware 2.1</p></body></html>";
}

}  // namespace kvl::test
