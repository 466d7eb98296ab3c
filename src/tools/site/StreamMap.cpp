#include "StreamMap.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>
#include <graphviz/gvplugin.h>
#include <graphviz/gvplugin_textlayout.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include "MapFont.h"
#include "MapParts.h"
#include "common/TextEscape.h"

namespace kvl {

namespace {

constexpr std::string_view kUnitIdPrefix = "unit_";
constexpr const char* kProblemColor = "#c62828";
constexpr const char* kProblemFill = "#fde4e4";
// The space between two parts of a map, in points.
constexpr double kPartGap = 36;

// A line of a label, a tooltip or a node's name as Graphviz should show it:
// DisplayText's, with "&" written "&amp;". Graphviz reads character
// references in labels and tooltips and writes "&#1;" into the SVG as the
// byte 1; the "&" it reads back from "&amp;" it writes as "&amp;" again.
std::string MapText(std::string_view text) {
  std::string out;
  for (char c : DisplayText(text)) {
    if (c == '&') {
      out += "&amp;";
    } else {
      out += c;
    }
  }
  return out;
}

// A DOT string of lines, each made MapText: quotes and backslashes escaped,
// the lines joined by \n.
std::string DotString(const std::vector<std::string>& lines) {
  std::string out = "\"";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\\n";
    for (char c : MapText(lines[i])) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
  }
  return out + "\"";
}

std::string DotString(std::string_view text) {
  return DotString(std::vector<std::string>{std::string(text)});
}

std::string KindText(TKvlType kind) {
  if (kind == kvlOK) return "ОК";
  if (kind == kvlCK) return "ЦК";
  return "?";
}

// The Russian messages of the problems that name a unit or a group.
struct TMarks {
  std::map<std::string, std::vector<std::string>> units;      // device: messages
  std::map<std::string, std::vector<std::string>> addresses;  // group or address: messages
};

TMarks MarksOf(const TSiteCheck& check) {
  TMarks marks;
  for (const TSiteProblem& problem : check.problems) {
    for (const std::string& device : problem.units) {
      marks.units[device].push_back(problem.messageRu);
    }
    if (!problem.address.empty()) marks.addresses[problem.address].push_back(problem.messageRu);
  }
  return marks;
}

// A tooltip: the lines of its head, then the messages of the problems.
std::vector<std::string> Tooltip(std::vector<std::string> head,
                                 const std::vector<std::string>* messages) {
  if (messages != nullptr) head.insert(head.end(), messages->begin(), messages->end());
  return head;
}

// Graphviz's text layout plugin would measure labels through pango and
// fontconfig, which keep caches of their own for the life of the process (and
// pango's plugin a pointer into a freed context). The map measures them with
// its font's widths instead, through a built-in plugin that outranks it, so
// that the other plugin is never loaded.
boolean MeasureLabel(textspan_t* span, char** fontpath) {
  const double size = span->font->size;
  span->size.x = MapTextWidthEm(span->str == nullptr ? "" : span->str) * size;
  span->size.y = size * 1.2;  // Graphviz's line spacing
  span->yoffset_layout = 0;
  span->yoffset_centerline = 0.1 * size;
  span->layout = nullptr;
  span->free_layout = nullptr;
  if (fontpath != nullptr) *fontpath = nullptr;
  return true;
}

gvtextlayout_engine_t kMeasureEngine = {MeasureLabel};
gvplugin_installed_t kTextLayouts[] = {{0, "textlayout", 100, &kMeasureEngine, nullptr},
                                       {0, nullptr, 0, nullptr, nullptr}};
gvplugin_api_t kMapApis[] = {{API_textlayout, kTextLayouts}, {static_cast<api_t>(0), nullptr}};
char kMapPackage[] = "kvl_map";
gvplugin_library_t kMapPlugins = {kMapPackage, kMapApis};
// The name tells Graphviz that this is a plugin library.
const lt_symlist_t kBuiltins[] = {{"gvplugin_kvl_map_LTX_library", &kMapPlugins},
                                  {nullptr, nullptr}};

// The DOT graph of one part of a map.
class TPartDot {
 public:
  TPartDot(const TSite& site, const TMarks& marks, const TMapParts& parts, std::size_t part)
      : FSite(site), FMarks(marks), FParts(parts), FPart(part) {}

  std::string Write() {
    const TMapPart& part = FParts.parts[FPart];
    const bool single = FParts.parts.size() == 1;
    const std::string font = DotString(kMapFont);
    FDot << "digraph site" << (single ? "" : "_" + std::to_string(FPart + 1)) << " {\n"
         << "  graph [rankdir=LR, ranksep=1.5, nodesep=0.12, fontname=" << font
         << ", tooltip=\"Карта потоков\"";
    // A part's id is the prefix of the ids Graphviz makes up for its
    // elements, which keeps them apart in the SVG of all parts.
    if (!single)
      FDot << ", id=\"part" << FPart + 1 << "\", label=" << DotString(PartCaption(FPart))
           << ", labelloc=t, labeljust=l, fontsize=14";
    FDot << "];\n"
         << "  node [shape=box, style=\"rounded,filled\", fillcolor=\"#eef3fb\", "
            "color=\"#4a6fa5\", fontname="
         << font << ", fontsize=10, height=0.3, margin=\"0.08,0.03\"];\n"
         << "  edge [color=\"#4a6fa5\", arrowsize=0.6, fontname=" << font << "];\n";
    for (std::size_t i : part.units) DeclareUnit(i);
    for (std::size_t s : part.streams) DeclareEnds(FSite.streams[s]);
    for (std::size_t s : part.streams) WriteEdge(FSite.streams[s]);
    // The three columns: CK units first, OK units last, groups between. The
    // edges put them in that order; rank=min/max would too, but dot (2.42)
    // loses the edges it makes for them with every layout.
    Rank(FLeft);
    Rank(FRight);
    FDot << "}\n";
    return FDot.str();
  }

 private:
  std::string PartCaption(std::size_t part) const {
    return "Часть " + std::to_string(part + 1) + " из " + std::to_string(FParts.parts.size());
  }

  bool Here(std::size_t unit) const { return FParts.partOf[unit] == FPart; }

  // The node of a unit: its own on its part, a stand-in on another.
  std::string UnitNode(std::size_t i) const {
    return DotString((Here(i) ? "u " : "r ") + FSite.units[i].device);
  }

  void DeclareUnit(std::size_t i) {
    const TSiteUnit& unit = FSite.units[i];
    const std::vector<std::string> label = {unit.device, KindText(unit.kind)};
    auto marked = FMarks.units.find(unit.device);
    const std::vector<std::string>* messages =
        marked == FMarks.units.end() ? nullptr : &marked->second;
    FDot << "  " << UnitNode(i) << " [id=" << DotString(MapUnitId(unit.device))
         << ", label=" << DotString(label) << ", tooltip=" << DotString(Tooltip(label, messages));
    if (messages != nullptr)
      FDot << ", color=\"" << kProblemColor << "\", fillcolor=\"" << kProblemFill
           << "\", fontcolor=\"" << kProblemColor << "\", penwidth=1.6";
    if (!unit.checked) FDot << ", style=\"rounded,dashed,filled\"";
    FDot << "];\n";
    (unit.kind == kvlCK ? FLeft : FRight).push_back(UnitNode(i));
  }

  // A unit of another part, once: dashed, naming its part, without the id of
  // the unit's own node.
  void DeclareStandIn(std::size_t i) {
    if (Here(i) || !FStandIns.insert(i).second) return;
    const TSiteUnit& unit = FSite.units[i];
    const std::string part = std::to_string(FParts.partOf[i] + 1);
    FDot << "  " << UnitNode(i)
         << " [label=" << DotString({unit.device, KindText(unit.kind), "см. часть " + part})
         << ", tooltip="
         << DotString(
                {unit.device, KindText(unit.kind),
                 "узел показан на части " + part + " из " + std::to_string(FParts.parts.size())})
         << ", style=\"rounded,dashed,filled\", fillcolor=\"#ffffff\"];\n";
    (unit.kind == kvlCK ? FLeft : FRight).push_back(UnitNode(i));
  }

  static std::string GroupNode(const std::string& group) { return DotString("g " + group); }
  static std::string AddressNode(const std::string& address) { return DotString("a " + address); }

  // A group or an address without a fitting unit, once.
  void DeclareOther(const std::string& node, const std::vector<std::string>& label,
                    const std::string& key, const char* shape) {
    if (!FOthers.insert(node).second) return;
    auto marked = FMarks.addresses.find(key);
    const std::vector<std::string>* messages =
        marked == FMarks.addresses.end() ? nullptr : &marked->second;
    FDot << "  " << node << " [shape=" << shape << ", label=" << DotString(label)
         << ", tooltip=" << DotString(Tooltip(label, messages)) << ", fillcolor=\"#fff8e1\"";
    if (messages != nullptr)
      FDot << ", color=\"" << kProblemColor << "\", fontcolor=\"" << kProblemColor
           << "\", fillcolor=\"" << kProblemFill << "\", penwidth=1.6";
    FDot << "];\n";
  }

  void DeclareEnds(const TSiteStream& stream) {
    if (stream.fromUnit) DeclareStandIn(*stream.fromUnit);
    if (stream.toUnit) DeclareStandIn(*stream.toUnit);
    const bool group =
        stream.kind == TStreamKind::MulticastSend || stream.kind == TStreamKind::MulticastReceive;
    if (group) {
      DeclareOther(GroupNode(stream.address), {stream.address, "группа"}, stream.address,
                   "ellipse");
    }
    const bool dangling = (stream.kind == TStreamKind::Request && !stream.fromUnit) ||
                          (stream.kind == TStreamKind::Unicast && !stream.toUnit);
    if (dangling) {
      const char* missing = stream.kind == TStreamKind::Request ? "нет ЦК" : "нет одноадресного ОК";
      DeclareOther(AddressNode(stream.address), {stream.address, missing}, stream.address, "box");
    }
  }

  void WriteEdge(const TSiteStream& stream) {
    std::string from, to, label;
    bool broken = false;
    switch (stream.kind) {
      case TStreamKind::MulticastSend:
        from = UnitNode(*stream.fromUnit);
        to = GroupNode(stream.address);
        break;
      case TStreamKind::MulticastReceive:
        from = GroupNode(stream.address);
        to = UnitNode(*stream.toUnit);
        break;
      case TStreamKind::Request:
        broken = !stream.fromUnit;
        from = broken ? AddressNode(stream.address) : UnitNode(*stream.fromUnit);
        to = UnitNode(*stream.toUnit);
        label = "запрос";
        break;
      case TStreamKind::Unicast:
        broken = !stream.toUnit;
        from = UnitNode(*stream.fromUnit);
        to = broken ? AddressNode(stream.address) : UnitNode(*stream.toUnit);
        label = "одноадресный";
        break;
    }
    FDot << "  " << from << " -> " << to << " [";
    if (!label.empty()) FDot << "label=" << DotString(label) << ", fontsize=8, ";
    std::vector<std::string> tooltip = {label.empty() ? "многоадресный " + stream.address
                                                      : label + " " + stream.address};
    if (broken) {
      const std::size_t subject =
          stream.kind == TStreamKind::Request ? *stream.toUnit : *stream.fromUnit;
      auto marked = FMarks.units.find(FSite.units[subject].device);
      if (marked != FMarks.units.end()) tooltip = Tooltip(tooltip, &marked->second);
      FDot << "color=\"" << kProblemColor << "\", fontcolor=\"" << kProblemColor
           << "\", penwidth=1.6, ";
    }
    FDot << "tooltip=" << DotString(tooltip) << "];\n";
  }

  void Rank(const std::vector<std::string>& nodes) {
    if (nodes.empty()) return;
    FDot << "  { rank=same;";
    for (const std::string& node : nodes) FDot << " " << node << ";";
    FDot << " }\n";
  }

  const TSite& FSite;
  const TMarks& FMarks;
  const TMapParts& FParts;
  const std::size_t FPart;
  std::ostringstream FDot;
  std::vector<std::string> FLeft, FRight;
  std::set<std::size_t> FStandIns;
  std::set<std::string> FOthers;
};

// The size of an SVG document Graphviz wrote (its viewBox, in points) and
// what its <svg> element holds.
struct TSvgPart {
  double width = 0;
  double height = 0;
  std::string_view body;
};

std::optional<TSvgPart> SplitSvg(std::string_view svg) {
  const std::size_t open = svg.find("<svg");
  const std::size_t openEnd = svg.find('>', open);
  const std::size_t close = svg.rfind("</svg>");
  if (open == svg.npos || openEnd == svg.npos || close == svg.npos || close < openEnd)
    return std::nullopt;
  const std::string tag(svg.substr(open, openEnd - open));
  const std::size_t box = tag.find("viewBox=\"");
  TSvgPart part;
  double x = 0, y = 0;
  if (box == tag.npos ||
      std::sscanf(tag.c_str() + box + 9, "%lf %lf %lf %lf", &x, &y, &part.width, &part.height) != 4)
    return std::nullopt;
  part.body = svg.substr(openEnd + 1, close - openEnd - 1);
  return part;
}

std::string Points(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

std::string MapUnitId(const std::string& device) {
  return std::string(kUnitIdPrefix) + device;
}

std::string MapUnitOfId(const std::string& id) {
  return id.starts_with(kUnitIdPrefix) ? id.substr(kUnitIdPrefix.size()) : std::string();
}

std::vector<std::string> StreamMapParts(const TSite& site, const TSiteCheck& check,
                                        std::size_t partUnits) {
  const TMarks marks = MarksOf(check);
  const TMapParts parts = SplitMapParts(site, partUnits);
  std::vector<std::string> dots;
  for (std::size_t part = 0; part < parts.parts.size(); ++part) {
    dots.push_back(TPartDot(site, marks, parts, part).Write());
  }
  return dots;
}

std::string StreamMapDot(const TSite& site, const TSiteCheck& check, std::size_t partUnits) {
  std::string dot;
  for (const std::string& part : StreamMapParts(site, check, partUnits)) dot += part;
  return dot;
}

TMapRender RenderMapSvg(const std::string& dot) {
  // Graphviz is not thread-safe, so one layout at a time. The process has one
  // context, made on first use and kept until exit: a context's plugins and
  // caches are set up once, not per map.
  static std::mutex graphviz;
  const std::lock_guard lock(graphviz);
  static GVC_t* const gvc = gvContextPlugins(kBuiltins, 1);
  if (gvc == nullptr) return {{}, "Graphviz could not start"};

  struct TGraphClose {
    void operator()(Agraph_t* graph) const { agclose(graph); }
  };
  // Messages of the library are taken as the error, not printed.
  static std::string messages;
  messages.clear();
  agseterr(AGERR);
  agseterrf([](char* text) -> int {
    messages += text;
    return 0;
  });

  std::unique_ptr<Agraph_t, TGraphClose> graph(agmemread(dot.c_str()));
  if (!graph) return {{}, "the map is no DOT graph: " + messages};
  if (gvLayout(gvc, graph.get(), "dot") != 0) {
    return {{}, "Graphviz could not lay out the map: " + messages};
  }
  char* data = nullptr;
  unsigned int length = 0;
  const int rendered = gvRenderData(gvc, graph.get(), "svg", &data, &length);
  std::string svg = rendered == 0 && data != nullptr ? std::string(data, length) : std::string();
  if (data != nullptr) gvFreeRenderData(data);
  gvFreeLayout(gvc, graph.get());
  if (svg.empty()) return {{}, "Graphviz could not write the map as SVG: " + messages};
  return {std::move(svg), {}};
}

TMapRender RenderSiteMap(const TSite& site, const TSiteCheck& check, const TMapOptions& options) {
  const std::vector<std::string> dots = StreamMapParts(site, check, options.partUnits);
  if (dots.size() == 1) {
    TMapRender map = RenderMapSvg(dots.front());
    if (options.onPart) options.onPart(1, 1);
    return map;
  }
  // The parts one below the other, each moved down by those above it.
  std::string body;
  double width = 0;
  double height = 0;
  for (std::size_t i = 0; i < dots.size(); ++i) {
    const TMapRender part = RenderMapSvg(dots[i]);
    if (!part.Ok()) return {{}, "part " + std::to_string(i + 1) + " of the map: " + part.error};
    const std::optional<TSvgPart> svg = SplitSvg(part.svg);
    if (!svg) return {{}, "Graphviz wrote part " + std::to_string(i + 1) + " of the map as no SVG"};
    if (i > 0) height += kPartGap;
    body += "<g transform=\"translate(0 " + Points(height) + ")\">";
    body += svg->body;
    body += "</g>\n";
    width = std::max(width, svg->width);
    height += svg->height;
    if (options.onPart) options.onPart(i + 1, dots.size());
  }
  const std::string w = Points(width), h = Points(height);
  // Tens of megabytes for the largest sites: the head goes before the parts
  // in place, and the document is not copied.
  body.insert(0, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<svg width=\"" + w +
                     "pt\" height=\"" + h + "pt\" viewBox=\"0.00 0.00 " + w + " " + h +
                     "\" xmlns=\"http://www.w3.org/2000/svg\" "
                     "xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n<title>Карта потоков</title>\n"
                     "<rect width=\"" +
                     w + "\" height=\"" + h + "\" fill=\"white\"/>\n");
  body += "</svg>\n";
  return {std::move(body), {}};
}

std::string InlineSvg(const std::string& svg) {
  const std::size_t start = svg.find("<svg");
  return start == std::string::npos ? std::string() : svg.substr(start);
}

}  // namespace kvl
