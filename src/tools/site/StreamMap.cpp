#include "StreamMap.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

namespace kvl {

namespace {

constexpr std::string_view kUnitIdPrefix = "unit_";
constexpr const char* kProblemColor = "#c62828";
constexpr const char* kProblemFill = "#fde4e4";

// A DOT string: quotes and backslashes escaped, line ends as \n.
std::string Quoted(std::string_view text) {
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
  dot << "digraph site {\n"
         "  graph [rankdir=LR, ranksep=1.5, nodesep=0.12, fontname=\"DejaVu Sans\", "
         "tooltip=\"Карта потоков\"];\n"
         "  node [shape=box, style=\"rounded,filled\", fillcolor=\"#eef3fb\", color=\"#4a6fa5\", "
         "fontname=\"DejaVu Sans\", fontsize=10, height=0.3, margin=\"0.08,0.03\"];\n"
         "  edge [color=\"#4a6fa5\", arrowsize=0.6, fontname=\"DejaVu Sans\"];\n";

  auto unitNode = [&](std::size_t i) { return Quoted("u " + site.units[i].device); };
  std::vector<std::string> left, right;
  for (std::size_t i = 0; i < site.units.size(); ++i) {
    const TSiteUnit& unit = site.units[i];
    const std::string label = unit.device + "\n" + KindText(unit.kind);
    auto marked = marks.units.find(unit.device);
    const std::vector<std::string>* messages =
        marked == marks.units.end() ? nullptr : &marked->second;
    dot << "  " << unitNode(i) << " [id=" << Quoted(MapUnitId(unit.device))
        << ", label=" << Quoted(label) << ", tooltip=" << Quoted(Tooltip(label, messages));
    if (messages != nullptr)
      dot << ", color=\"" << kProblemColor << "\", fillcolor=\"" << kProblemFill
          << "\", fontcolor=\"" << kProblemColor << "\", penwidth=1.6";
    if (!unit.checked) dot << ", style=\"rounded,dashed,filled\"";
    dot << "];\n";
    (unit.kind == kvlCK ? left : right).push_back(unitNode(i));
  }

  // Groups and addresses without a fitting unit, each once.
  std::set<std::string> groups, addresses;
  auto groupNode = [](const std::string& group) { return Quoted("g " + group); };
  auto addressNode = [](const std::string& address) { return Quoted("a " + address); };
  auto declare = [&](const std::string& node, const std::string& label, const std::string& key,
                     const char* shape) {
    auto marked = marks.addresses.find(key);
    const std::vector<std::string>* messages =
        marked == marks.addresses.end() ? nullptr : &marked->second;
    dot << "  " << node << " [shape=" << shape << ", label=" << Quoted(label)
        << ", tooltip=" << Quoted(Tooltip(label, messages)) << ", fillcolor=\"#fff8e1\"";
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
      const char* missing = stream.kind == TStreamKind::Request ? "\nнет ЦК" : "\nнет ОК unicast";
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
        label = "unicast";
        break;
    }
    dot << "  " << from << " -> " << to << " [";
    if (!label.empty()) dot << "label=" << Quoted(label) << ", fontsize=8, ";
    std::string tooltip =
        label.empty() ? "мультикаст " + stream.address : label + " " + stream.address;
    if (broken) {
      const std::size_t subject =
          stream.kind == TStreamKind::Request ? *stream.toUnit : *stream.fromUnit;
      auto marked = marks.units.find(site.units[subject].device);
      if (marked != marks.units.end()) tooltip = Tooltip(tooltip, &marked->second);
      dot << "color=\"" << kProblemColor << "\", fontcolor=\"" << kProblemColor
          << "\", penwidth=1.6, ";
    }
    dot << "tooltip=" << Quoted(tooltip) << "];\n";
  }

  // The three columns: CK units first, OK units last, groups between.
  auto rank = [&dot](const char* which, const std::vector<std::string>& nodes) {
    if (nodes.empty()) return;
    dot << "  { rank=" << which << ";";
    for (const std::string& node : nodes) dot << " " << node << ";";
    dot << " }\n";
  };
  rank("min", left);
  rank("max", right);
  dot << "}\n";
  return dot.str();
}

TMapRender RenderMapSvg(const std::string& dot) {
  static std::mutex graphviz;
  const std::lock_guard lock(graphviz);

  struct TContextFree {
    void operator()(GVC_t* gvc) const { gvFreeContext(gvc); }
  };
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

  std::unique_ptr<GVC_t, TContextFree> gvc(gvContext());
  if (!gvc) return {{}, "Graphviz could not start"};
  std::unique_ptr<Agraph_t, TGraphClose> graph(agmemread(dot.c_str()));
  if (!graph) return {{}, "the map is no DOT graph: " + messages};
  if (gvLayout(gvc.get(), graph.get(), "dot") != 0) {
    return {{}, "Graphviz could not lay out the map: " + messages};
  }
  char* data = nullptr;
  unsigned int length = 0;
  const int rendered = gvRenderData(gvc.get(), graph.get(), "svg", &data, &length);
  std::string svg = rendered == 0 && data != nullptr ? std::string(data, length) : std::string();
  if (data != nullptr) gvFreeRenderData(data);
  gvFreeLayout(gvc.get(), graph.get());
  if (svg.empty()) return {{}, "Graphviz could not write the map as SVG: " + messages};
  return {std::move(svg), {}};
}

std::string InlineSvg(const std::string& svg) {
  const std::size_t start = svg.find("<svg");
  return start == std::string::npos ? std::string() : svg.substr(start);
}

}  // namespace kvl
