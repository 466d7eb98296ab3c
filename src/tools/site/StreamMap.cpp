#include "StreamMap.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>
#include <graphviz/gvplugin.h>
#include <graphviz/gvplugin_textlayout.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "MapFont.h"

namespace kvl {

namespace {

constexpr std::string_view kUnitIdPrefix = "unit_";
constexpr const char* kProblemColor = "#c62828";
constexpr const char* kProblemFill = "#fde4e4";

// A DOT string: quotes and backslashes escaped, line ends as \n.
std::string DotString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      out += c;
    }
  }
  return out + "\"";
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

std::string Tooltip(const std::string& head, const std::vector<std::string>* messages) {
  std::string text = head;
  if (messages != nullptr) {
    for (const std::string& message : *messages) text += "\n" + message;
  }
  return text;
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

}  // namespace

std::string MapUnitId(const std::string& device) {
  return std::string(kUnitIdPrefix) + device;
}

std::string MapUnitOfId(const std::string& id) {
  return id.starts_with(kUnitIdPrefix) ? id.substr(kUnitIdPrefix.size()) : std::string();
}

std::string StreamMapDot(const TSite& site, const TSiteCheck& check) {
  const TMarks marks = MarksOf(check);
  std::ostringstream dot;
  const std::string font = DotString(kMapFont);
  dot << "digraph site {\n"
      << "  graph [rankdir=LR, ranksep=1.5, nodesep=0.12, fontname=" << font
      << ", tooltip=\"Карта потоков\"];\n"
      << "  node [shape=box, style=\"rounded,filled\", fillcolor=\"#eef3fb\", color=\"#4a6fa5\", "
         "fontname="
      << font << ", fontsize=10, height=0.3, margin=\"0.08,0.03\"];\n"
      << "  edge [color=\"#4a6fa5\", arrowsize=0.6, fontname=" << font << "];\n";

  auto unitNode = [&](std::size_t i) { return DotString("u " + site.units[i].device); };
  std::vector<std::string> left, right;
  for (std::size_t i = 0; i < site.units.size(); ++i) {
    const TSiteUnit& unit = site.units[i];
    const std::string label = unit.device + "\n" + KindText(unit.kind);
    auto marked = marks.units.find(unit.device);
    const std::vector<std::string>* messages =
        marked == marks.units.end() ? nullptr : &marked->second;
    dot << "  " << unitNode(i) << " [id=" << DotString(MapUnitId(unit.device))
        << ", label=" << DotString(label) << ", tooltip=" << DotString(Tooltip(label, messages));
    if (messages != nullptr)
      dot << ", color=\"" << kProblemColor << "\", fillcolor=\"" << kProblemFill
          << "\", fontcolor=\"" << kProblemColor << "\", penwidth=1.6";
    if (!unit.checked) dot << ", style=\"rounded,dashed,filled\"";
    dot << "];\n";
    (unit.kind == kvlCK ? left : right).push_back(unitNode(i));
  }

  // Groups and addresses without a fitting unit, each once.
  std::set<std::string> groups, addresses;
  auto groupNode = [](const std::string& group) { return DotString("g " + group); };
  auto addressNode = [](const std::string& address) { return DotString("a " + address); };
  auto declare = [&](const std::string& node, const std::string& label, const std::string& key,
                     const char* shape) {
    auto marked = marks.addresses.find(key);
    const std::vector<std::string>* messages =
        marked == marks.addresses.end() ? nullptr : &marked->second;
    dot << "  " << node << " [shape=" << shape << ", label=" << DotString(label)
        << ", tooltip=" << DotString(Tooltip(label, messages)) << ", fillcolor=\"#fff8e1\"";
    if (messages != nullptr)
      dot << ", color=\"" << kProblemColor << "\", fontcolor=\"" << kProblemColor
          << "\", fillcolor=\"" << kProblemFill << "\", penwidth=1.6";
    dot << "];\n";
  };
  for (const TSiteStream& stream : site.streams) {
    const bool group =
        stream.kind == TStreamKind::MulticastSend || stream.kind == TStreamKind::MulticastReceive;
    if (group && groups.insert(stream.address).second) {
      declare(groupNode(stream.address), stream.address + "\nгруппа", stream.address, "ellipse");
    }
    const bool dangling = (stream.kind == TStreamKind::Request && !stream.fromUnit) ||
                          (stream.kind == TStreamKind::Unicast && !stream.toUnit);
    if (dangling && addresses.insert(stream.address).second) {
      const char* missing =
          stream.kind == TStreamKind::Request ? "\nнет ЦК" : "\nнет одноадресного ОК";
      declare(addressNode(stream.address), stream.address + missing, stream.address, "box");
    }
  }

  for (const TSiteStream& stream : site.streams) {
    std::string from, to, label;
    bool broken = false;
    switch (stream.kind) {
      case TStreamKind::MulticastSend:
        from = unitNode(*stream.fromUnit);
        to = groupNode(stream.address);
        break;
      case TStreamKind::MulticastReceive:
        from = groupNode(stream.address);
        to = unitNode(*stream.toUnit);
        break;
      case TStreamKind::Request:
        broken = !stream.fromUnit;
        from = broken ? addressNode(stream.address) : unitNode(*stream.fromUnit);
        to = unitNode(*stream.toUnit);
        label = "запрос";
        break;
      case TStreamKind::Unicast:
        broken = !stream.toUnit;
        from = unitNode(*stream.fromUnit);
        to = broken ? addressNode(stream.address) : unitNode(*stream.toUnit);
        label = "одноадресный";
        break;
    }
    dot << "  " << from << " -> " << to << " [";
    if (!label.empty()) dot << "label=" << DotString(label) << ", fontsize=8, ";
    std::string tooltip =
        label.empty() ? "многоадресный " + stream.address : label + " " + stream.address;
    if (broken) {
      const std::size_t subject =
          stream.kind == TStreamKind::Request ? *stream.toUnit : *stream.fromUnit;
      auto marked = marks.units.find(site.units[subject].device);
      if (marked != marks.units.end()) tooltip = Tooltip(tooltip, &marked->second);
      dot << "color=\"" << kProblemColor << "\", fontcolor=\"" << kProblemColor
          << "\", penwidth=1.6, ";
    }
    dot << "tooltip=" << DotString(tooltip) << "];\n";
  }

  // The three columns: CK units first, OK units last, groups between. The
  // edges put them in that order; rank=min/max would too, but dot (2.42)
  // loses the edges it makes for them with every layout.
  auto rank = [&dot](const char* which, const std::vector<std::string>& nodes) {
    if (nodes.empty()) return;
    dot << "  { rank=" << which << ";";
    for (const std::string& node : nodes) dot << " " << node << ";";
    dot << " }\n";
  };
  rank("same", left);
  rank("same", right);
  dot << "}\n";
  return dot.str();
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

std::string InlineSvg(const std::string& svg) {
  const std::size_t start = svg.find("<svg");
  return start == std::string::npos ? std::string() : svg.substr(start);
}

}  // namespace kvl
