#pragma once

#include <string>

#include "SiteCheck.h"
#include "SiteModel.h"

namespace kvl {

// The stream map of a site in the DOT language, laid out left to right: CK
// units in the first column, multicast groups in the middle, OK units in the
// last; one edge per stream of site.streams. Units are labelled with their
// address and kind ("ОК", "ЦК") and carry the id "unit_ADDRESS" (Graphviz writes a "-" as an
// entity); what a problem names is red, with the problem's Russian message as its tooltip (the
// title an SVG viewer shows).
std::string StreamMapDot(const TSite& site, const TSiteCheck& check);

struct TMapRender {
  std::string svg;    // the SVG document; empty on failure
  std::string error;  // why not, when it failed

  bool Ok() const { return error.empty(); }
};

// Lays out a DOT text with Graphviz's dot and writes it as SVG. Safe from any
// thread: calls are serialised, since Graphviz keeps global state, and share
// one Graphviz context that lives until the process exits.
TMapRender RenderMapSvg(const std::string& dot);

// The SVG element of an SVG document, without the XML declaration and
// doctype before it, to be put inline into HTML.
std::string InlineSvg(const std::string& svg);

// The id of a unit's node in the map, and the address of such an id ("" for
// another id).
std::string MapUnitId(const std::string& device);
std::string MapUnitOfId(const std::string& id);

}  // namespace kvl
