#pragma once

#include <string_view>

namespace kvl {

// The font of the stream map's labels; the viewers of the SVG (the fleet
// window, a browser) draw the text with it.
inline constexpr const char* kMapFont = "DejaVu Sans";

// The width of one line of UTF-8 text in the map's font, in ems: the sum of
// the advance widths of its characters, taken from the font, so that Graphviz
// sizes the boxes around the labels without a text layout engine of its own.
// A character the table lacks (or a broken byte) counts as the widest one, so
// that a label never runs over its box.
double MapTextWidthEm(std::string_view text);

}  // namespace kvl
