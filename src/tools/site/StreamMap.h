#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "SiteCheck.h"
#include "SiteModel.h"

namespace kvl {

// Graphviz's dot lays out a graph in time that grows far faster than the
// graph: 0.6 s for a site of 1,024 units, over a minute for 8,192. A larger
// site is drawn as parts of at most this many units, each laid out on its
// own: 16,384 units take 1.9 s of processor time so, against 1.4 s in parts
// of 64 (which split more of the units that streams join) and 2.5 s in
// parts of 512 (bench/SiteBench.cpp).
inline constexpr std::size_t kMapPartUnits = 256;

// The stream map of a site in the DOT language, one graph per part, laid out
// left to right: CK units in the first column, multicast groups in the
// middle, OK units in the last; each stream of site.streams is one edge of
// one part. Units are labelled with their address and kind ("ОК", "ЦК") and
// carry the id "unit_ADDRESS" (Graphviz writes a "-" as an entity); what a
// problem names is red, with the problem's Russian message as its tooltip
// (the title an SVG viewer shows). A site of at most `partUnits` units is one
// graph. A larger one is split between parts, each with the caption "Часть N
// из M", keeping the units a stream joins in one part where they fit: each
// unit is on one part, a group or missing address on each part with a stream
// of it, and a stream between units of two parts is drawn on the part of its
// receiver, from a dashed stand-in of the sender that names the sender's part.
// Every text of a unit is shown as DisplayText has it.
std::vector<std::string> StreamMapParts(const TSite& site, const TSiteCheck& check,
                                        std::size_t partUnits = kMapPartUnits);

// The graphs of StreamMapParts one after the other, as one DOT text.
std::string StreamMapDot(const TSite& site, const TSiteCheck& check,
                         std::size_t partUnits = kMapPartUnits);

struct TMapRender {
  std::string svg;    // the SVG document; empty on failure
  std::string error;  // why not, when it failed

  bool Ok() const { return error.empty(); }
};

// Lays out a DOT text of one graph with Graphviz's dot and writes it as SVG.
// Safe from any thread: calls are serialised, since Graphviz keeps global
// state, and share one Graphviz context that lives until the process exits.
TMapRender RenderMapSvg(const std::string& dot);

struct TMapOptions {
  std::size_t partUnits = kMapPartUnits;
  // Called after each part is laid out, with the parts done and their number.
  std::function<void(std::size_t done, std::size_t total)> onPart;
};

// The stream map of a site as one SVG document: the one graph of a small site
// as RenderMapSvg writes it, else the parts laid out one by one and set one
// below the other.
TMapRender RenderSiteMap(const TSite& site, const TSiteCheck& check,
                         const TMapOptions& options = {});

// The SVG element of an SVG document, without the XML declaration and
// doctype before it, to be put inline into HTML.
std::string InlineSvg(const std::string& svg);

// The id of a unit's node in the map, and the address of such an id ("" for
// another id).
std::string MapUnitId(const std::string& device);
std::string MapUnitOfId(const std::string& id);

}  // namespace kvl
