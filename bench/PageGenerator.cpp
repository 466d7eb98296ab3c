/*
 * Builds the HTML settings pages that the scanner benchmarks read. The realistic page goes through
 * TPageWriter, which appends markup to one growing string and draws its choices from one seeded
 * random generator. The value given to each parameter is recorded in `expected` as its markup is
 * written, so that a reader can be checked against it. Because the draws share one generator,
 * adding, removing or moving one changes what follows in the page. The other pages use no
 * randomness and repeat a fragment up to a requested size.
 */
#include "PageGenerator.h"

#include <random>
#include <vector>

#include "reading/DeviceReader.h"

namespace kvl::bench {
namespace {

// The style rules and the script mention input, select and B0 to B3, so these words also stand
// outside any input or select tag.
const char* const PageHead = R"html(<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=utf-8">
<title>Расширенные настройки</title>
<style type="text/css">
body { font-family: Tahoma, Arial, sans-serif; font-size: 11px; background: #f0f0f0; }
table.settings { border-collapse: collapse; width: 720px; }
table.settings td { border: 1px solid #c0c0c0; padding: 2px 6px; }
td.label { width: 320px; color: #303030; }
td.hint { color: #808080; font-style: italic; }
input.addr { width: 120px; } select.choice { width: 160px; }
</style>
<script type="text/javascript">
function checkAddress(field) {
  var parts = field.value.split(".");
  if (parts.length != 4) { alert("Неверный адрес"); field.focus(); return false; }
  for (var i = 0; i < 4; i++) { var n = parseInt(parts[i], 10); if (isNaN(n) || n > 255) return false; }
  return true;
}
function toggleStatic(on) {
  var names = ["B0", "B1", "B2", "B3"];
  for (var i = 0; i < names.length; i++) document.forms[0].elements[names[i]].disabled = !on;
}
</script>
</head>
<body onload="toggleStatic(true)">
<h2>КВЛ 500 IP: расширенные настройки</h2>
<form action="setup.cgi" method="post" name="setup">
)html";

// The two buttons have no name and are not part of the tag count kept while the page is built.
const char* const PageTail =
    R"html(<p><input type=submit value="Применить"> <input type=reset value="Отменить"></p>
</form>
<p class="footer">Изменения вступают в силу после перезагрузки устройства.</p>
</body>
</html>
)html";

// An index into this list is drawn with Pick(0, 5), so that range has to change together with the
// number of sentences; with fewer than six the index would run past the end.
const std::vector<std::string> HelpSentences = {
    "Адрес устройства в сети задается вручную или получается от сервера DHCP. ",
    "Маска подсети должна совпадать с маской остальных устройств сегмента. ",
    "Шлюз используется для доступа к адресам за пределами подсети. ",
    "Поток принимается по протоколу RTP на указанный порт. ",
    "Громкость задается в процентах от максимальной. ",
    "The stream address is written as rtp://a.b.c.d:port. ",
};

class TPageWriter {
 public:
  // The same seed gives the same draws, so with one standard library the page is identical on each
  // run and timings stay comparable.
  explicit TPageWriter(unsigned seed) : FRandom(seed) {}

  std::string& Text() { return FText; }

  // Both bounds can come up: Pick(1, 3) gives 1, 2 or 3. `from` must not be greater than `to`.
  int Pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(FRandom); }

  // Nothing is escaped, since `field` is itself markup.
  void Row(const std::string& label, const std::string& field) {
    FText += "<tr><td class=\"label\">" + label + "</td><td>" + field + "</td></tr>\n";
  }

  void Help() {
    FText += "<tr><td class=\"hint\" colspan=2>";
    for (int n = Pick(1, 3); n > 0; --n) {
      FText += HelpSentences[static_cast<std::size_t>(Pick(0, 5))];
    }
    FText += "</td></tr>\n";
  }

  // One input element in one of the forms the device writes; returns the
  // value a read must find. Radio groups count as several tags.
  std::string Input(const std::string& name, int form, int& tags) {
    // Drawn before the switch although only case 1 writes it, so each call uses up this draw;
    // moving it into that case would shift the later ones.
    const std::string number = std::to_string(Pick(0, 65535));
    // Callers count `form` upwards, so the five forms take turns: 0, 5 and 10 write an address, 3
    // and 8 a hidden field.
    switch (form % 5) {
      case 0: {
        const std::string address =
            "192.168." + std::to_string(Pick(0, 255)) + "." + std::to_string(Pick(1, 254));
        Row("IP-адрес (" + name + ")", "<input type=text class=addr name=" + name + " value=\"" +
                                           address + "\" size=15 maxlength=15>");
        ++tags;
        return address;
      }
      case 1:
        Row("Порт (" + name + ")",
            "<input type=text name=" + name + " value=" + number + " size=6 maxlength=5>");
        ++tags;
        return number;
      case 2: {
        const int buttons = Pick(2, 4);
        // A button's value is its index. With 3 buttons and `checked` 1, the values are 0, 1 and
        // 2, the second button is checked and "1" is returned.
        const int checked = Pick(0, buttons - 1);
        std::string field;
        for (int b = 0; b < buttons; ++b) {
          field += "<input type=radio name=" + name + " value=" + std::to_string(b) +
                   (b == checked ? " checked" : "") + ">Режим " + std::to_string(b) + " ";
        }
        Row("Режим (" + name + ")", field);
        tags += buttons;
        return std::to_string(checked);
      }
      case 3: {
        const std::string stream = "rtp://239.1." + std::to_string(Pick(0, 255)) + "." +
                                   std::to_string(Pick(1, 254)) + ":4444";
        // Bypasses Row, so this tag stands between table rows and not in a cell.
        FText += "<input type=hidden name=" + name + " value=\"" + stream + "\">\n";
        ++tags;
        return stream;
      }
      default:
        Row("Включено (" + name + ")",
            "<input type=checkbox name=" + name + " value=1 checked> да");
        ++tags;
        return "1";
    }
  }

  // A select block with one option selected; returns its value.
  std::string Select(const std::string& name) {
    const int options = Pick(3, 8);
    // The index is also the option's value, so 5 options carry 0 to 4. Unlike Input, a select
    // block adds nothing to the tag count.
    const int selected = Pick(0, options - 1);
    std::string field = "<select name=" + name + " class=choice size=1>\n";
    for (int o = 0; o < options; ++o) {
      field += "<option value=" + std::to_string(o) + (o == selected ? " selected" : "") +
               ">Вариант " + std::to_string(o) + "</option>\n";
    }
    field += "</select>";
    Row("Выбор (" + name + ")", field);
    return std::to_string(selected);
  }

 private:
  std::mt19937 FRandom;
  std::string FText;
};

// Appends whole units until `size` is reached, so the result can be longer by less than one unit:
// 10 characters repeated for size 25 give 30. The unit must not be empty, or the loop would not
// end.
std::string Repeated(const std::string& unit, std::size_t size) {
  std::string text;
  text.reserve(size + unit.size());
  while (text.size() < size) text += unit;
  return text;
}

}  // namespace

TGeneratedPage RealisticSettingsPage() {
  constexpr int InputTags = 250;
  constexpr std::size_t PageSize = 60 * 1024;
  TPageWriter writer(2024);
  TGeneratedPage page;
  // Refers to the writer's own string, so text appended here and rows added by the writer land in
  // one page in the order of the calls.
  std::string& text = writer.Text();
  text = PageHead;
  text += "<table class=\"settings\">\n";
  int tags = 0;
  int form = 0;
  for (const TReadingEntry& entry : ReadingList()) {
    // `form` advances for inputs only, so a select between two inputs does not disturb the turn of
    // the forms.
    page.expected[entry.name] = entry.source == TParamSource::Input
                                    ? writer.Input(entry.name, form++, tags)
                                    : writer.Select(entry.name);
    if (writer.Pick(0, 2) == 0) writer.Help();
  }
  // Settings that a read does not ask for, in the same forms.
  writer.Select("L600");
  writer.Select("L601");
  // A radio group adds up to 4 tags at once, so the count can end a little above the limit: 249
  // and a group of 4 make 253.
  for (int n = 0; tags < InputTags; ++n) {
    writer.Input("F" + std::to_string(700 + n), form++, tags);
    if (n % 4 == 0) writer.Help();
  }
  text += "</table>\n";
  // Counts bytes, with the tail included in advance. The last paragraph may pass the target, and a
  // page already long enough gets none.
  while (text.size() + std::char_traits<char>::length(PageTail) < PageSize) {
    text += "<p class=\"help\">";
    for (int n = 0; n < 6; ++n) text += HelpSentences[static_cast<std::size_t>(writer.Pick(0, 5))];
    text += "</p>\n";
  }
  text += PageTail;
  // Empties the writer's string, so this has to stay after the last append.
  page.text = std::move(text);
  return page;
}

// A search for the end of any of these tags runs to the end of the page. The unit is 94 bytes, so
// 1 MB holds about 11,000 copies.
std::string PageWithoutTagEnd(std::size_t size) {
  return Repeated(
      "<input type=text name=B0 value=1 <select name=B486 <option value=1 selected "
      "</option </select ",
      size);
}

// Only the first line opens a block; the selected options and the inputs that follow all come
// after it with no closing tag.
std::string UnclosedSelectPage(std::size_t size) {
  return "<html><form><select name=B486>\n" +
         Repeated("<option value=1 selected>A</option>\n<input name=B0 value=1>\n", size);
}

std::string UnselectedSelectBlockPage(std::size_t size) {
  return "<html><form><select name=B486>\n" +
         Repeated("<option value=12>Вариант 12</option>\n", size) + "</select></form></html>";
}

// The unit is 16 bytes, so 100 KB puts 6,400 repeated name and value pairs between the tag's first
// name, B0, and its last value, "x".
std::string LongInputTagPage(std::size_t size) {
  return "<html><form><input type=text name=B0 " + Repeated("name=B1 value=1 ", size) +
         "value=\"x\"></form></html>";
}

}  // namespace kvl::bench
