// Scan files read back, the stream map as DOT and SVG, and the report page.

#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/TextEscape.h"
#include "fleet/ScanTable.h"
#include "site/MapFont.h"
#include "site/MapParts.h"
#include "site/ScanFile.h"
#include "site/SiteCheck.h"
#include "site/SiteReport.h"
#include "site/StreamMap.h"
#include "support/ScratchFiles.h"

namespace kvl {
namespace {

// Unlike a full unit, the record gets no defaults beyond its kind, so a field that a caller leaves
// out is absent.
TScanRow Row(const std::string& device, const std::string& kind,
             const std::vector<std::pair<std::string, std::string>>& fields) {
  TScanRow row{device, "found", "", {}};
  row.record.Set("kind", kind);
  for (const auto& [name, value] : fields) row.record.Set(name, value);
  return row;
}

// A small site: a CK unit with two listeners, a group without sender, a
// request to nobody, a unicast pair, a unit refusing the password: 6 streams.
std::vector<TScanRow> SmallSite() {
  return {
      Row("10.0.0.2", "ck",
          {{"ip", "10.0.0.2"},
           {"mask", "255.255.255.0"},
           {"connection", "multicast+request"},
           {"stream_address", "239.5.5.5"}}),
      Row("10.0.0.3", "ok",
          {{"network", "static"},
           {"ip", "10.0.0.3"},
           {"mask", "255.255.255.0"},
           {"stream_type", "multicast"},
           {"stream_address", "239.5.5.5"}}),
      Row("10.0.0.4", "ok",
          {{"network", "static"},
           {"ip", "10.0.0.4"},
           {"mask", "255.255.255.0"},
           {"stream_type", "multicast"},
           {"stream_address", "239.5.5.5"}}),
      Row("10.0.0.5", "ok",
          {{"network", "static"},
           {"ip", "10.0.0.5"},
           {"mask", "255.255.255.0"},
           {"stream_type", "multicast"},
           {"stream_address", "239.7.7.7"}}),
      Row("10.0.0.6", "ok",
          {{"network", "static"},
           {"ip", "10.0.0.6"},
           {"mask", "255.255.255.0"},
           {"stream_type", "request"},
           {"stream_address", "10.0.0.99"}}),
      Row("10.0.0.7", "ck",
          {{"ip", "10.0.0.7"},
           {"mask", "255.255.255.0"},
           {"connection", "unicast+request"},
           {"stream_address", "10.0.0.8"}}),
      Row("10.0.0.8", "ok",
          {{"network", "static"},
           {"ip", "10.0.0.8"},
           {"mask", "255.255.255.0"},
           {"stream_type", "unicast"},
           {"stream_address", "1.2.3.4"}}),
      {"10.0.0.9", "auth-error", "Ошибка авторизации", {}},
  };
}

TEST(ScanFile, WhatAScanWritesIsReadBackInBothForms) {
  const std::vector<TScanRow> rows = SmallSite();
  // ParseScanFile is given the text alone and must tell CSV from JSON by itself.
  for (const std::string& text : {WriteScanCsv(rows), WriteScanJson(rows)}) {
    const TScanFile file = ParseScanFile(text);
    ASSERT_TRUE(file.Ok()) << file.problems.front().message;
    // The sizes must agree before the loop indexes both lists. The last row carries a Cyrillic
    // reason and an empty record, so both have to survive the trip as well.
    ASSERT_EQ(file.rows.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(file.rows[i].device, rows[i].device);
      EXPECT_EQ(file.rows[i].status, rows[i].status);
      EXPECT_EQ(file.rows[i].reason, rows[i].reason);
      EXPECT_EQ(file.rows[i].record, rows[i].record);
    }
  }
}

TEST(ScanFile, ABadFileIsRefusedWithEveryProblemAndItsRow) {
  const struct {
    const char* text;
    // In CSV the header is row 1, so the first unit is row 2. In JSON the first array element is
    // row 1. Row 0 stands for a problem of the whole text, such as one that does not parse or is
    // no array.
    std::vector<std::string> problems;  // "row: message"
  } cases[] = {
      {"device,volume\n10.0.0.1,40\n", {"1: no column \"status\""}},
      {"device,status,colour\n10.0.0.1,found,red\n", {"1: unknown column \"colour\""}},
      {"device,status,kind\n10.0.0.1,found,ok\n10.0.0.01,lost,tv\nx,found,ok\n",
       {"3: device 10.0.0.1 is named twice (first in row 2)",
        "3: status \"lost\" is none of a scan's", "3: kind: wants ok, ck or unknown, not \"tv\"",
        "4: device \"x\" is no host address"}},
      // A value of a field with choices is one of them or nothing, as a scan
      // writes it; an address or a volume is what the unit held.
      {"device,status,kind,network,spoken_ip,stream_type,connection,bandwidth,stream_address,"
       "volume\n"
       "10.0.0.1,found,ok,static,yes,Multicast,,,239.1.1.1,50\n"
       "10.0.0.2,found,ok,DHCP,1,bogus,,,not-an-address,loud\n"
       "10.0.0.3,found,ck,,,,multicast,100,239.1.1.1,\n"
       "10.0.0.4,found,ck,,,,,,,\n",
       {"2: stream_type: wants unicast, multicast, request or nothing, not \"Multicast\"",
        "3: network: wants dhcp or static, not \"DHCP\"",
        "3: spoken_ip: wants yes or no, not \"1\"",
        "3: stream_type: wants unicast, multicast, request or nothing, not \"bogus\"",
        "4: connection: wants request, unicast+request, multicast+request or nothing, not "
        "\"multicast\"",
        "4: bandwidth: wants 64, 96, 128, 160, 192, 256 or 320 (kbit/s), or nothing, not \"100\""}},
      {"[{\"device\": \"10.0.0.1\", \"status\": \"found\", \"kind\": \"ok\", "
       "\"stream_type\": \"bogus\"}]",
       {"1: stream_type: wants unicast, multicast, request or nothing, not \"bogus\""}},
      {"[{\"device\": \"10.0.0.1\", \"status\": 5}, 7, {\"device\": \"10.0.0.2\", "
       "\"status\": \"found\", \"device\": \"10.0.0.3\"}]",
       {"1: \"status\" has a value that is not a string", "2: not a JSON object",
        "3: \"device\" is given twice"}},
      {"[{\"device\": \"10.0.0.1\"",
       {"0: not JSON: parse error at line 1, column 23: syntax error while parsing object - "
        "unexpected end of input; expected '}'"}},
      {"{\"device\": \"10.0.0.1\", \"status\": \"found\"}",
       {"0: not a JSON array but one object; a scan file is an array of objects, as scan --json "
        "writes it"}},
      {"[[{\"device\": \"10.0.0.1\"}], {\"device\": [[[[[[\"10.0.0.2\"]]]]]]}]",
       {"1: not a JSON object", "2: \"device\" has a value that is not a string"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TScanFile file = ParseScanFile(c.text);
    EXPECT_TRUE(file.rows.empty());
    std::vector<std::string> got;
    for (const TScanFileProblem& p : file.problems)
      got.push_back(std::to_string(p.row) + ": " + p.message);
    EXPECT_EQ(got, c.problems);
  }
  // Nesting is refused before the text is parsed, wherever it is deep.
  for (const std::string& deep : std::vector<std::string>{
           std::string(1 << 20, '['), "[\n{\"device\": [[[[[[[[\"10.0.0.1\"]]]]]]]]}]",
           "[{\"reason\": \"[[[[[[[[[[\", \"device\": {\"a\": [[[[[[[[]]]]]]]]}}]"}) {
    // The last text of the table nests exactly 8 levels, an array, an object and six arrays, and
    // gets ordinary row problems. The texts here go past that: 1 << 20 opening brackets, then 10
    // levels, then 11 by way of an inner object. Each must give this one problem and nothing from
    // the parser.
    const TScanFile file = ParseScanFile(deep);
    ASSERT_EQ(file.problems.size(), 1u);
    EXPECT_EQ(file.problems[0].message, "not JSON: arrays and objects nested deeper than 8 levels");
  }
  // A file that cannot be found is reported in the same problem list as bad contents, so callers
  // have one place to look.
  const TScanFile missing = LoadScanFile("/nonexistent/scan.csv");
  ASSERT_EQ(missing.problems.size(), 1u);
  EXPECT_EQ(missing.problems[0].message, "the scan file \"/nonexistent/scan.csv\" does not exist");
}

// The spreadsheet guard that scan --csv puts before a cell is taken off
// again when the file is read back, exactly where it was put.
TEST(ScanFile, TheSpreadsheetGuardComesOffExactlyWhereItWasPut) {
  // The values that begin with a quote are the hard ones. If '=1+1 were written unchanged, reading
  // it back would take off a quote that the unit itself held, so it needs a second one. The last
  // values need no guard and must come back unaltered.
  const std::vector<std::string> values = {"=1+1",  "+1", "-1",   "@SUM(A1)", "\tx", "\rx", "'",
                                           "'=1+1", "''", "'abc", "a'=b",     "60",  ""};
  std::vector<TScanRow> rows;
  for (std::size_t i = 0; i < values.size(); ++i) {
    rows.push_back(Row("10.0.1." + std::to_string(i + 1), "ok",
                       {{"volume", values[i]}, {"stream_address", values[i]}}));
    rows.back().reason = values[i];
  }
  const std::string csv = WriteScanCsv(rows);
  // The commas on both sides tie the match to a whole cell. The value =1+1 must appear with one
  // quote, and the value '=1+1 with two.
  EXPECT_NE(csv.find(",'=1+1,"), std::string::npos) << "the guard is written";
  EXPECT_NE(csv.find(",''=1+1,"), std::string::npos);
  const TScanFile file = ParseScanFile(csv);
  ASSERT_TRUE(file.Ok()) << file.problems.front().message;
  ASSERT_EQ(file.rows.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i]);
    EXPECT_EQ(file.rows[i].reason, values[i]);
    EXPECT_EQ(file.rows[i].record.Value("volume"), values[i]);
    EXPECT_EQ(file.rows[i].record.Value("stream_address"), values[i]);
  }
}

// The SVG elements an expat parse meets: their names, ids and classes.
struct TSvgParse {
  bool wellFormed = false;
  // Graphviz marks the group of each drawn edge with the class "edge", so this is the number of
  // streams on the map.
  int edges = 0;
  std::vector<std::string> ids;
  std::vector<std::string> titles;  // xlink:title of the links
  std::vector<std::string> texts;   // the text of the <text> elements
  // Carries the state from one expat callback to the next: character data is kept while this is
  // set.
  bool inText = false;
};

TSvgParse ParseSvg(const std::string& svg) {
  TSvgParse parse;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  // The handlers have no captures and reach the result through this pointer, so parse must stay in
  // place until the parser is freed.
  XML_SetUserData(parser, &parse);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* element, const XML_Char** attributes) {
        auto& p = *static_cast<TSvgParse*>(data);
        // Expat passes attributes as alternating names and values with a null at the end, hence
        // the step of two.
        for (int i = 0; attributes[i] != nullptr; i += 2) {
          const std::string name = attributes[i], value = attributes[i + 1];
          if (name == "class" && value == "edge") ++p.edges;
          if (name == "id") p.ids.push_back(value);
          if (name == "xlink:title") p.titles.push_back(value);
        }
        p.inText = std::string(element) == "text";
        // The empty entry is added at the start tag, so back() is valid in the character handler
        // and an element without text still has its place.
        if (p.inText) p.texts.emplace_back();
      },
      [](void* data, const XML_Char*) { static_cast<TSvgParse*>(data)->inText = false; });
  // Expat may deliver one run of text in several calls, and the data has no terminating zero. The
  // pieces are therefore appended by length.
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
    auto& p = *static_cast<TSvgParse*>(data);
    if (p.inText) p.texts.back().append(text, static_cast<std::size_t>(length));
  });
  // The final 1 tells expat that no more data follows, so an element left open counts as an error
  // and not as input still to come.
  parse.wellFormed =
      XML_Parse(parser, svg.data(), static_cast<int>(svg.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return parse;
}

// Looks for part inside any one entry; a text split over two entries is not found.
bool Holds(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

TEST(StreamMap, TheSvgHasOneEdgePerStreamUnitIdsAndProblemTitles) {
  const TSite site = BuildSite(SmallSite());
  ASSERT_EQ(site.streams.size(), 6u);
  const TSiteCheck check = CheckSite(site);
  const TMapRender map = RenderMapSvg(StreamMapDot(site, check));
  ASSERT_TRUE(map.Ok()) << map.error;
  const TSvgParse svg = ParseSvg(map.svg);
  ASSERT_TRUE(svg.wellFormed);
  EXPECT_EQ(svg.edges, 6);
  // Covers the unit that refused the password as well: it has no record, but it must still have
  // its element on the map.
  for (const TSiteUnit& unit : site.units) {
    EXPECT_NE(std::find(svg.ids.begin(), svg.ids.end(), MapUnitId(unit.device)), svg.ids.end())
        << unit.device;
  }
  // Checks that a problem can be read on the map itself, since its Russian message has to be part
  // of some link's tooltip.
  for (const TSiteProblem& problem : check.problems) {
    const bool titled = std::any_of(
        svg.titles.begin(), svg.titles.end(),
        [&](const std::string& t) { return t.find(problem.messageRu) != std::string::npos; });
    EXPECT_TRUE(titled) << problem.messageRu;
  }
  // The id must lead back to the device address, and an id that belongs to no unit gives an empty
  // string.
  EXPECT_EQ(MapUnitOfId(MapUnitId("10.0.0.2")), "10.0.0.2");
  EXPECT_EQ(MapUnitOfId("group-1"), "");
}

TEST(StreamMap, TheDotTextIsAcceptedByTheDotProgram) {
  const TSite site = BuildSite(SmallSite());
  const std::string path =
      test::WriteScratchFile("site-map.dot", StreamMapDot(site, CheckSite(site)));
  // Needs the Graphviz dot program on the path. Its error output is joined to the SVG, so a
  // failure of the exit status check prints what dot complained about.
  FILE* dot = popen(("dot -Tsvg " + path + " 2>&1").c_str(), "r");
  ASSERT_NE(dot, nullptr);
  std::string svg;
  char buffer[4096];
  // The pipe is read to its end before pclose, which waits for dot and returns its exit status.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, dot)) > 0;) svg.append(buffer, n);
  EXPECT_EQ(pclose(dot), 0) << svg;
  EXPECT_EQ(ParseSvg(svg).edges, 6);
}

// Whatever bytes a unit sends, the map is well-formed XML and shows them as
// DisplayText does, and the report is valid UTF-8 without control characters
// where each text shows the same way: a stray byte as the character of its
// code, a control character as U+FFFD, markup as text.
TEST(StreamMap, TextsOfUnitsAreRepairedAndEscapedInTheMapAndTheReport) {
  // Byte FF is not valid UTF-8 and becomes the letter with code FF, written C3 BF, while 01
  // becomes U+FFFD. The text &#1; must stay text and not turn into a character reference. Graphviz
  // would replace \N in a label by the node's name, so that has to be escaped too.
  const std::string group = "239.1.1.1\xFF\x01&#1;<b>\"x\"\\N";
  // The length is given because the text holds a zero byte, where a plain literal would end after
  // 10 of its 14 bytes. C3 starts a sequence that the zero breaks off, so it is shown as the
  // letter with that code, written C3 83. EF BF BE encodes U+FFFE, which XML does not allow, and
  // becomes U+FFFD.
  const std::string target = std::string("\x1b[2J&amp;\xC3\x00\xEF\xBF\xBE", 14);
  const std::vector<TScanRow> rows = {
      Row("10.0.0.2", "ck", {{"connection", "multicast+request"}, {"stream_address", group}}),
      Row("10.0.0.3", "ok", {{"stream_type", "multicast"}, {"stream_address", group}}),
      Row("10.0.0.4", "ok",
          {{"stream_type", "request"}, {"stream_address", target}, {"volume", "\x85\x9b"}}),
  };
  const TSite site = BuildSite(rows);
  const TSiteCheck check = CheckSite(site);
  const TMapRender map = RenderSiteMap(site, check);
  ASSERT_TRUE(map.Ok()) << map.error;
  const TSvgParse svg = ParseSvg(map.svg);
  ASSERT_TRUE(svg.wellFormed) << map.svg;
  const std::string shownGroup = "239.1.1.1\xC3\xBF\xEF\xBF\xBD&#1;<b>\"x\"\\N";
  const std::string shownTarget = "\xEF\xBF\xBD[2J&amp;\xC3\x83\xEF\xBF\xBD\xEF\xBF\xBD";
  EXPECT_EQ(DisplayText(group), shownGroup);
  EXPECT_EQ(DisplayText(target), shownTarget);
  // Expat has already resolved the entities, so the map's texts are compared in their plain form.
  // The report below is searched as raw HTML and needs the escaped form.
  EXPECT_TRUE(Holds(svg.texts, shownGroup)) << "the group's label";
  EXPECT_TRUE(Holds(svg.texts, shownTarget)) << "the missing address's label";
  EXPECT_TRUE(Holds(svg.titles, shownGroup)) << "the group's tooltip";
  EXPECT_TRUE(Holds(svg.titles, "запрашивает поток с адреса " + shownTarget))
      << "a problem's message in a tooltip";

  const std::string html =
      SiteReportHtml(rows, {&check, InlineSvg(map.svg), "2026-12-17 14:00:00 +0000"});
  EXPECT_TRUE(IsUtf8Text(html));
  // The cast matters where char is signed: the bytes of Cyrillic letters would be negative there
  // and fail the comparison.
  for (char c : html) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
  // The volume bytes 85 and 9B lie in the C1 control range. They must not be shown as the
  // characters of their codes, the first of which would be C2 85 in UTF-8, but as two U+FFFD.
  EXPECT_EQ(html.find("\xC2\x85"), std::string::npos) << "no C1 control";
  EXPECT_NE(html.find("<td>239.1.1.1\xC3\xBF\xEF\xBF\xBD&amp;#1;&lt;b&gt;&quot;x&quot;\\N</td>"),
            std::string::npos);
  EXPECT_NE(html.find("<td>\xEF\xBF\xBD[2J&amp;amp;\xC3\x83\xEF\xBF\xBD\xEF\xBF\xBD</td>"),
            std::string::npos);
  EXPECT_NE(html.find("<td>\xEF\xBF\xBD\xEF\xBF\xBD</td>"), std::string::npos) << "the volume";
}

// A site of `groups` CK units each heard by three OK units on a group of its
// own, then a CK unit serving `requests` OK units that request from it, then
// `listeners` OK units on a group no CK unit sends to.
std::vector<TScanRow> PartedSite(int groups, int requests, int listeners) {
  std::vector<TScanRow> rows;
  int host = 1;
  auto next = [&host] {
    const int n = host++;
    return "10.1." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
  };
  for (int g = 0; g < groups; ++g) {
    const std::string address = "239.2.0." + std::to_string(g + 1);
    // A group takes four rows in a run, the sender and then its listeners. The test below finds
    // group g at index 4 * g, so this order has to stay.
    rows.push_back(
        Row(next(), "ck", {{"connection", "multicast+request"}, {"stream_address", address}}));
    for (int i = 0; i < 3; ++i)
      rows.push_back(
          Row(next(), "ok", {{"stream_type", "multicast"}, {"stream_address", address}}));
  }
  // Kept in a variable because another call would give another address. The CK unit holds it as
  // its own "ip", and the OK units request from it.
  const std::string server = next();
  rows.push_back(Row(server, "ck", {{"ip", server}, {"connection", "request"}}));
  for (int i = 0; i < requests; ++i)
    rows.push_back(Row(next(), "ok", {{"stream_type", "request"}, {"stream_address", server}}));
  for (int i = 0; i < listeners; ++i)
    rows.push_back(
        Row(next(), "ok", {{"stream_type", "multicast"}, {"stream_address", "239.9.9.9"}}));
  return rows;
}

// A map larger than a part: each unit on one part, the units of a group
// together, each stream one edge; a stream between parts comes from a
// stand-in naming the part of its sender.
TEST(StreamMap, ALargeSiteIsDrawnInPartsWithEachUnitAndStreamOnce) {
  // 5 groups of 4 units, the serving CK unit, 13 requesters and 11 listeners make 45 units. The
  // serving unit with its requesters, and the listeners of the last group, are both more than a
  // part of 8 can hold, so some streams must cross from part to part.
  const TSite site = BuildSite(PartedSite(5, 13, 11));
  ASSERT_EQ(site.units.size(), 45u);
  ASSERT_EQ(site.streams.size(), 5 * 4u + 13 + 11);
  constexpr std::size_t kPart = 8;

  const TMapParts parts = SplitMapParts(site, kPart);
  // 45 / 8 + 1 is 6, the fewest parts of 8 that can hold 45 units.
  ASSERT_GE(parts.parts.size(), 45 / kPart + 1);
  std::vector<int> drawn(site.units.size(), 0);
  std::vector<int> streams(site.streams.size(), 0);
  for (std::size_t p = 0; p < parts.parts.size(); ++p) {
    EXPECT_LE(parts.parts[p].units.size(), kPart);
    for (std::size_t u : parts.parts[p].units) {
      ++drawn[u];
      EXPECT_EQ(parts.partOf[u], p);
    }
    for (std::size_t s : parts.parts[p].streams) ++streams[s];
  }
  // A count of exactly 1 throughout means that nothing is left out and nothing is drawn twice.
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 1), static_cast<long>(drawn.size()));
  EXPECT_EQ(std::count(streams.begin(), streams.end(), 1), static_cast<long>(streams.size()));
  // A group of four fits into a part, so its listeners must share the sender's part. The indexes
  // rely on the site keeping its units in row order.
  for (std::size_t g = 0; g < 5; ++g) {
    for (std::size_t i = 1; i < 4; ++i)
      EXPECT_EQ(parts.partOf[4 * g + i], parts.partOf[4 * g]) << "group " << g;
  }

  const TSiteCheck check = CheckSite(site);
  std::vector<std::pair<std::size_t, std::size_t>> progress;
  TMapOptions options;
  options.partUnits = kPart;
  options.onPart = [&](std::size_t done, std::size_t total) { progress.emplace_back(done, total); };
  const TMapRender map = RenderSiteMap(site, check, options);
  ASSERT_TRUE(map.Ok()) << map.error;
  const std::size_t count = parts.parts.size();
  // The callback must run once per part, and its last call must report all of them done.
  ASSERT_EQ(progress.size(), count);
  EXPECT_EQ(progress.back(), std::make_pair(count, count));

  const TSvgParse svg = ParseSvg(map.svg);
  ASSERT_TRUE(svg.wellFormed);
  EXPECT_EQ(svg.edges, static_cast<int>(site.streams.size()));
  // Sorting a copy brings equal ids side by side for adjacent_find. The parts end up in one SVG
  // document, where an id may occur only once.
  std::vector<std::string> ids = svg.ids;
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "ids are unique";
  for (const TSiteUnit& unit : site.units)
    EXPECT_EQ(std::count(ids.begin(), ids.end(), MapUnitId(unit.device)), 1) << unit.device;
  EXPECT_TRUE(Holds(svg.texts, "Часть " + std::to_string(count) + " из " + std::to_string(count)));
  // Index 20 is the serving CK unit, which follows the 5 groups of 4.
  const std::string server = site.units[20].device;
  // Part numbers count from 0 in the code and from 1 on the map.
  const std::string serverPart = std::to_string(parts.partOf[20] + 1);
  EXPECT_TRUE(Holds(svg.titles, server + "\nЦК\nузел показан на части " + serverPart + " из " +
                                    std::to_string(count)))
      << "a stand-in of the serving CK unit";
  EXPECT_TRUE(Holds(svg.texts, "см. часть " + serverPart));
  // Finding the tag at position 0 means that no XML declaration or doctype is left before it, so
  // the map can be put into an HTML page.
  EXPECT_EQ(InlineSvg(map.svg).rfind("<svg", 0), 0u);

  // The DOT text holds the parts' graphs one after the other.
  const std::string dot = StreamMapDot(site, check, kPart);
  std::size_t graphs = 0;
  for (std::size_t at = dot.find("digraph"); at != std::string::npos;
       at = dot.find("digraph", at + 1))
    ++graphs;
  EXPECT_EQ(graphs, count);
}

// A site that fits into one part is one graph, drawn as Graphviz writes it.
TEST(StreamMap, ASmallSiteIsOneGraph) {
  const TSite site = BuildSite(SmallSite());
  const TSiteCheck check = CheckSite(site);
  ASSERT_EQ(StreamMapParts(site, check).size(), 1u);
  const TMapRender map = RenderSiteMap(site, check);
  ASSERT_TRUE(map.Ok()) << map.error;
  // The single part must come out byte for byte as the plain rendering of its DOT text, without
  // the caption that numbers the parts of a larger map.
  EXPECT_EQ(map.svg, RenderMapSvg(StreamMapDot(site, check)).svg);
  EXPECT_EQ(map.svg.find("Часть"), std::string::npos);
}

TEST(StreamMap, ABrokenDotTextIsAnErrorNotACrash) {
  // The text stops in the middle of an edge. The caller must get an error and an empty svg, not
  // half a drawing.
  const TMapRender map = RenderMapSvg("digraph { a -> ");
  EXPECT_FALSE(map.Ok());
  EXPECT_TRUE(map.svg.empty());
}

// Label widths in the map's font: one character per UTF-8 sequence (a
// Cyrillic letter is one, not two), and anything outside the font's table as
// its widest character (Щ), so that a box is never too narrow.
TEST(MapFont, LabelsAreMeasuredPerCharacter) {
  constexpr double kEm = 2048;  // DejaVu Sans's units per em
  const struct {
    const char* text;
    double units;
  } cases[] = {
      {"", 0},
      {"10.0.0.2", 5 * 1303 + 3 * 651},
      {"ЦК", 1590 + 1454},
      {"Щ", 2240},
      {"€", 2240},             // three bytes, one character
      {"\xD0", 2240},          // cut off
      {"a\x80", 1255 + 2240},  // a stray continuation byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(MapTextWidthEm(c.text), c.units / kEm);
  }
}

// The fleet window lays the map out again whenever its table changes, beside
// other callers: many layouts in one process, from two threads, with a failed
// one between, all give the first map.
TEST(StreamMap, ManyMapsInOneProcessFromTwoThreadsAreAlike) {
  const TSite site = BuildSite(SmallSite());
  const std::string dot = StreamMapDot(site, CheckSite(site));
  const TMapRender first = RenderMapSvg(dot);
  ASSERT_TRUE(first.Ok()) << first.error;
  // A failed layout must leave nothing behind in the process that changes the maps drawn after it.
  ASSERT_FALSE(RenderMapSvg("digraph { a -> ").Ok());
  // Sized before the thread starts, so that the threads write to separate elements, 0 to 2 and 3
  // to 5, and the vector is never moved under them. This is why no lock is needed.
  std::vector<TMapRender> maps(6);
  std::thread other([&] {
    for (std::size_t i = 0; i < 3; ++i) maps[i] = RenderMapSvg(dot);
  });
  for (std::size_t i = 3; i < maps.size(); ++i) maps[i] = RenderMapSvg(dot);
  // The join must come before the results are read, and before maps and dot, which the thread uses
  // by reference, go out of scope.
  other.join();
  for (std::size_t i = 0; i < maps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(maps[i].Ok()) << maps[i].error;
    EXPECT_EQ(maps[i].svg, first.svg);
  }
}

TEST(SiteReport, ThePageHoldsEveryUnitTheProblemsAndTheMapAndLoadsNothing) {
  const std::vector<TScanRow> rows = SmallSite();
  const TSite site = BuildSite(rows);
  const TSiteCheck check = CheckSite(site);
  const TMapRender map = RenderMapSvg(StreamMapDot(site, check));
  ASSERT_TRUE(map.Ok());
  const std::string html =
      SiteReportHtml(rows, {&check, InlineSvg(map.svg), "2026-12-17 14:00:00 +0000"});
  // Searching for the whole cell keeps an address that is merely mentioned in a problem or on the
  // map from passing as a table row.
  for (const TScanRow& row : rows)
    EXPECT_NE(html.find("<td>" + row.device + "</td>"), std::string::npos);
  for (const TSiteProblem& p : check.problems) EXPECT_NE(html.find(p.messageRu), std::string::npos);
  EXPECT_NE(html.find("Составлен: 2026-12-17 14:00:00 +0000"), std::string::npos);
  EXPECT_NE(html.find("<svg"), std::string::npos);
  // An XML declaration has no place inside an HTML page, so InlineSvg must have cut it off.
  EXPECT_EQ(html.find("<?xml"), std::string::npos);
  // Each of these would make a browser fetch or run something. Without them the page can be opened
  // offline as a single file.
  for (const char* external : {"src=", "<link", "<script", "@import", "url("}) {
    EXPECT_EQ(html.find(external), std::string::npos) << external;
  }
  // The network comes from the address and the mask 255.255.255.0. The five are the OK units and
  // the two the CK units; the unit that refused the password is in neither number.
  EXPECT_NE(html.find("<td>10.0.0.0/24</td><td>5</td><td>2</td>"), std::string::npos)
      << "units by network and kind";
}

}  // namespace
}  // namespace kvl
