/*
 * Simulates the settings of a unit of either kind and renders them as web pages. The constructor
 * fills FElements with named elements and their starting values, and the other methods look
 * elements up there by name. A submitted form goes through Apply(), which tests it with Check()
 * and stores it with SetValue(); SettingsPage() then shows the stored values. A name therefore has
 * to agree between the constructor, the group table and the page.
 */
#include "DeviceModel.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kvl::sim {

namespace {

// A quoted input value is read up to the first of these characters, and "<"
// could open a tag or select block of its own, so such a text would reach the
// configurator changed or change other values.
constexpr std::string_view kCharactersRefusedInText = "\"<>^";

// Built once and shared; each group's element then gets its own copy.
const std::vector<TChoice>& GroupCodeChoices() {
  static const std::vector<TChoice> choices = {
      {"0", "Выключено"}, {"3", "По запросу"}, {"6", "На адрес"}, {"7", "Служебная"}};
  return choices;
}

// One address group of the broadcast table: its code, its address (one text
// or four octets) and its number.
struct TGroupLayout {
  const char* code;
  // A group with one text leaves the other three entries null, and address[1] being null is how
  // the code below tells the two layouts apart.
  std::array<const char*, 4> address;  // one S name, or four B names
  const char* number;
};

// The position counts: the constructor gives the first two groups starting values of their own,
// and the page numbers the groups from this order.
constexpr std::array<TGroupLayout, 8> kGroups = {{
    {"B527", {"S944"}, "W511"},
    {"B528", {"S1042"}, "W513"},
    {"B529", {"S1140"}, "W515"},
    {"B530", {"S1238"}, "W517"},
    {"B531", {"B469", "B470", "B471", "B472"}, "W519"},
    {"B532", {"B473", "B474", "B475", "B476"}, "W521"},
    {"B533", {"B477", "B478", "B479", "B480"}, "W523"},
    {"B534", {"B481", "B482", "B483", "B484"}, "W525"},
}};

}  // namespace

// Both kinds get the same elements in the same order; the kind only picks starting values. The
// order is also that of ElementNames(), whereas the page has its own layout.
TDeviceModel::TDeviceModel(TDeviceKind kind) : FKind(kind) {
  const bool ok = kind == TDeviceKind::OK;
  auto text = [this](const char* name, std::string value) {
    FElements.push_back({TElementKind::Text, name, std::move(value), {}});
  };
  auto select = [this](const char* name, std::string value, std::vector<TChoice> choices) {
    FElements.push_back({TElementKind::Select, name, std::move(value), std::move(choices)});
  };

  const std::array<const char*, 4> address = {"192", "168", "1", ok ? "10" : "20"};
  const std::array<const char*, 4> mask = {"255", "255", "255", "0"};
  const std::array<const char*, 4> gateway = {"192", "168", "1", "1"};
  // Three addresses, one element for each octet: B0 to B3, N8B0 to N8B3 and B4 to B7. The gateway
  // continues the numbering of the first address, hence the 4 added to the index.
  for (int i = 0; i < 4; ++i) text(("B" + std::to_string(i)).c_str(), address[i]);
  for (int i = 0; i < 4; ++i) text(("N8B" + std::to_string(i)).c_str(), mask[i]);
  for (int i = 0; i < 4; ++i) text(("B" + std::to_string(i + 4)).c_str(), gateway[i]);

  text("S800", ok ? "rtp://239.1.2.3:4444" : "rtp://0.0.0.0:4444");
  text("S700", "rtp://0.0.0.0:5555");
  text("S900", "");
  text("B244", ok ? "75" : "50");
  // The one radio element, so it is added directly and has no helper like the other two kinds.
  FElements.push_back({TElementKind::Radio, "B277b7", "1", {{"0", "Да"}, {"1", "Нет"}}});

  select("B486", ok ? "0" : "1", {{"0", "Выключено"}, {"1", "Включено"}});
  select("B505", ok ? "16" : "24",
         {{"8", "64 кбит/с"},
          {"12", "96 кбит/с"},
          {"16", "128 кбит/с"},
          {"20", "160 кбит/с"},
          {"24", "192 кбит/с"},
          {"32", "256 кбит/с"},
          {"40", "320 кбит/с"}});

  for (std::size_t g = 0; g < kGroups.size(); ++g) {
    const TGroupLayout& group = kGroups[g];
    std::string code = "0";
    // An address in one text starts empty, an address in four octets starts with "0" in each of
    // them.
    std::string groupAddress = group.address[1] == nullptr ? "" : "0";
    std::string number = "0";
    // The first group departs from these values for both kinds, the second only for the kind that
    // is not OK.
    if (g == 0) {
      code = ok ? "0" : "7";
      groupAddress = "0.0.0.0";
      number = "4444";
    } else if (g == 1 && !ok) {
      code = "6";
      groupAddress = "239.0.0.5";
      number = "4444";
    }
    select(group.code, code, GroupCodeChoices());
    for (const char* name : group.address) {
      // Skips the unused entries of a group whose address is one text.
      if (name != nullptr) text(name, groupAddress);
    }
    text(group.number, number);
  }
}

// Returns a pointer into FElements, or null for an unknown name. The caller may change the value
// through it, but adding an element could move the storage and leave the pointer dangling.
TElement* TDeviceModel::Find(std::string_view name) {
  auto it = std::find_if(FElements.begin(), FElements.end(),
                         [name](const TElement& e) { return e.name == name; });
  return it == FElements.end() ? nullptr : &*it;
}

const TElement* TDeviceModel::Find(std::string_view name) const {
  // Shares the search with the other overload. The cast is sound because that search changes
  // nothing, and the result is const again for the caller.
  return const_cast<TDeviceModel*>(this)->Find(name);
}

std::optional<std::string> TDeviceModel::Value(std::string_view name) const {
  const TElement* element = Find(name);
  // Nothing means that there is no such element; an element with an empty value gives an empty
  // string.
  if (element == nullptr) return std::nullopt;
  return element->value;
}

std::vector<std::string> TDeviceModel::ElementNames() const {
  std::vector<std::string> names;
  for (const TElement& element : FElements) names.push_back(element.name);
  return names;
}

// Tells whether a value could be stored, without storing it. "Changed" here only means acceptable:
// the current value is not compared, which is left to SetValue().
TSetResult TDeviceModel::Check(std::string_view name, std::string_view value) const {
  const TElement* element = Find(name);
  if (element == nullptr) return TSetResult::NotASetting;
  if (element->kind == TElementKind::Text) {
    // The length is counted in bytes, so a Cyrillic letter in UTF-8 counts as two.
    const bool carried = value.size() <= kMaxTextValueLength &&
                         value.find_first_of(kCharactersRefusedInText) == std::string_view::npos;
    return carried ? TSetResult::Changed : TSetResult::Refused;
  }
  // Radio and select elements accept only the value of one of their choices; a label is not
  // accepted.
  const bool offered = std::any_of(element->choices.begin(), element->choices.end(),
                                   [value](const TChoice& c) { return c.value == value; });
  return offered ? TSetResult::Changed : TSetResult::Refused;
}

TSetResult TDeviceModel::SetValue(std::string_view name, std::string_view value) {
  const TSetResult check = Check(name, value);
  if (check != TSetResult::Changed) return check;
  // Cannot be null here, since Check() has already ruled out an unknown name.
  TElement* element = Find(name);
  // Writing the same value again is reported apart, so that Apply() does not list it as a change.
  if (element->value == value) return TSetResult::Unchanged;
  element->value = std::string(value);
  return TSetResult::Changed;
}

// All or nothing for known fields: the first pass only checks, and one refused value leaves every
// setting as it was. The second pass stores the values.
TApplySummary TDeviceModel::Apply(const std::vector<TFormField>& fields) {
  TApplySummary summary;
  for (const TFormField& field : fields) {
    switch (Check(field.name, field.value)) {
      case TSetResult::NotASetting:
        // An unknown field is counted but does not block the rest. The page itself has such
        // fields: DevModel and ShowHelp are in the form but are not elements.
        ++summary.ignored;
        break;
      case TSetResult::Refused:
        summary.refused.push_back(field.name);
        break;
      case TSetResult::Changed:
      case TSetResult::Unchanged:
        break;
    }
  }
  // Returns before anything is stored; `changed` is empty then.
  if (!summary.refused.empty()) return summary;
  // Fields are stored in order, so the last of several with one name wins. The name is listed
  // once: B244 sent as 80 and then as 90 ends at 90 with a single entry.
  for (const TFormField& field : fields) {
    if (SetValue(field.name, field.value) == TSetResult::Changed &&
        std::find(summary.changed.begin(), summary.changed.end(), field.name) ==
            summary.changed.end()) {
      summary.changed.push_back(field.name);
    }
  }
  return summary;
}

namespace {

// The markup of one element in the grammar the configurator's scanner reads:
// quoted text values, unquoted radio and option values, "checked" and
// "selected" right after the value.
void AppendElement(std::string& page, const TElement& element, std::string_view attributes = {}) {
  switch (element.kind) {
    case TElementKind::Text:
      // The value is written unescaped between quotes. This depends on Check() refusing quotes and
      // angle brackets in text values, so loosening that rule needs a change here as well.
      page += "<input type=text name=" + element.name + " value=\"" + element.value + "\"";
      if (!attributes.empty()) page += " " + std::string(attributes);
      page += ">";
      break;
    case TElementKind::Radio:
      for (const TChoice& choice : element.choices) {
        page += "<label><input type=radio name=" + element.name + " value=" + choice.value;
        // The mark goes by the stored value, which Check() keeps among the choices, so one choice
        // is marked as long as their values differ.
        if (choice.value == element.value) page += " checked";
        page += "> " + choice.label + "</label>\n";
      }
      break;
    case TElementKind::Select:
      page += "<select name=" + element.name + ">\n";
      for (const TChoice& choice : element.choices) {
        page += "<option value=" + choice.value;
        if (choice.value == element.value) page += " selected";
        page += ">" + choice.label + "</option>\n";
      }
      page += "</select>";
      break;
  }
}

// Used in both pages and in the hidden DevModel field, so the kind is named alike everywhere.
std::string KindTitle(TDeviceKind kind) {
  return kind == TDeviceKind::OK ? "КВЛ 500 IP ОК" : "КВЛ 500 IP ЦК";
}

}  // namespace

// Builds the page from the current values at each call; nothing is cached, so a change made by
// Apply() shows in the next page.
std::string TDeviceModel::SettingsPage() const {
  // Dereferences without a test, so each name used below has to be one that the constructor
  // creates.
  auto element = [this](const char* name) -> const TElement& { return *Find(name); };
  // Writes four inputs with dots between them, named by a prefix and a running number: "B" and 4
  // give B4, B5, B6 and B7.
  auto octets = [&](std::string& page, const char* prefix, int first) {
    for (int i = 0; i < 4; ++i) {
      if (i > 0) page += ".";
      AppendElement(page, element((prefix + std::to_string(first + i)).c_str()),
                    "size=3 maxlength=3");
    }
  };
  // Opens a table row up to its value cell; the caller adds the element and then `rowEnd`.
  auto row = [](std::string& page, const char* label) {
    page += "<tr><td class=label>";
    page += label;
    page += "</td><td>";
  };
  const char* rowEnd = "</td></tr>\n";

  std::string page =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv=\"Content-Type\" "
      "content=\"text/html; charset=utf-8\">\n<title>" +
      KindTitle(FKind) +
      " - Расширенные настройки</title>\n"
      "<link rel=stylesheet href=\"style.css\">\n</head>\n<body>\n"
      "<div class=menu><a href=\"status\">Состояние</a> | <a href=\"uiadvanced.html\">"
      "Расширенные настройки</a></div>\n"
      "<h1>Расширенные настройки</h1>\n"
      "<form method=post action=\"setup.cgi\" name=advanced>\n"
      "<input type=hidden name=DevModel value=\"" +
      KindTitle(FKind) + "\">\n";

  page += "<fieldset><legend>Сетевые настройки</legend>\n<table>\n";
  row(page, "IP-адрес:");
  octets(page, "B", 0);
  page += rowEnd;
  row(page, "Маска подсети:");
  octets(page, "N8B", 0);
  page += rowEnd;
  row(page, "Шлюз:");
  octets(page, "B", 4);
  page += rowEnd;
  page += "</table>\n</fieldset>\n";

  page += "<fieldset><legend>Параметры приема</legend>\n<table>\n";
  row(page, "Поток:");
  AppendElement(page, element("S800"), "size=32");
  page += rowEnd;
  row(page, "Резервный поток:");
  AppendElement(page, element("S700"), "size=32");
  page += rowEnd;
  row(page, "Дополнительно:");
  AppendElement(page, element("S900"), "size=32");
  page += rowEnd;
  row(page, "Громкость:");
  AppendElement(page, element("B244"), "size=3");
  page += rowEnd;
  row(page, "Произносить IP-адрес:");
  AppendElement(page, element("B277b7"));
  page += rowEnd;
  page += "</table>\n</fieldset>\n";

  page += "<fieldset><legend>Параметры вещания</legend>\n<table>\n";
  row(page, "Вещание:");
  AppendElement(page, element("B486"));
  page += rowEnd;
  row(page, "Полоса:");
  AppendElement(page, element("B505"));
  page += rowEnd;
  page +=
      "</table>\n<table class=groups>\n<tr><th>Группа</th><th>Режим</th><th>Адрес</th>"
      "<th>Номер</th></tr>\n";
  // Walks the same table as the constructor, so a group added there appears on the page without a
  // change here. The first column counts from 1.
  for (std::size_t g = 0; g < kGroups.size(); ++g) {
    const TGroupLayout& group = kGroups[g];
    page += "<tr><td>" + std::to_string(g + 1) + "</td><td>";
    AppendElement(page, element(group.code));
    page += "</td><td>";
    // The same test as in the constructor: one wide input for a single text, otherwise four short
    // ones joined by dots.
    if (group.address[1] == nullptr) {
      AppendElement(page, element(group.address[0]), "size=16");
    } else {
      for (std::size_t i = 0; i < group.address.size(); ++i) {
        if (i > 0) page += ".";
        AppendElement(page, element(group.address[i]), "size=3 maxlength=3");
      }
    }
    page += "</td><td>";
    AppendElement(page, element(group.number), "size=5");
    page += rowEnd;
  }
  page += "</table>\n</fieldset>\n";

  // The checkbox and the buttons are plain markup with no element behind them, so the model keeps
  // no state for them.
  page +=
      "<p><label><input type=checkbox name=ShowHelp value=1> Показывать подсказки</label></p>\n"
      "<p><input type=submit value=\"Применить\"> <input type=reset value=\"Сбросить\"></p>\n"
      "</form>\n</body>\n</html>\n";
  return page;
}

// Depends on the kind alone, so it stays the same whatever settings are applied.
std::string TDeviceModel::StatusPage() const {
  // Only constant text here: a device value on this page could carry the
  // marker of the other kind.
  const char* marker = FKind == TDeviceKind::OK ? "ID 14" : "ID 43";
  return "<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv=\"Content-Type\" "
         "content=\"text/html; charset=utf-8\">\n<title>" +
         KindTitle(FKind) +
         " - Состояние</title>\n</head>\n<body>\n<h1>Состояние</h1>\n<table>\n"
         "<tr><td>Устройство:</td><td>" +
         KindTitle(FKind) +
         "</td></tr>\n"
         "<tr><td>Идентификатор:</td><td>" +
         marker +
         "</td></tr>\n"
         "<tr><td>Версия ПО:</td><td>2.3.7</td></tr>\n"
         "<tr><td>Состояние:</td><td>Работает</td></tr>\n"
         "</table>\n</body>\n</html>\n";
}

}  // namespace kvl::sim
