/*
 * Estimates how wide a line of UTF-8 text is in the map font without laying it out. MapTextWidthEm
 * walks the bytes, turns them into code points, gets each advance width from AdvanceOf and divides
 * the sum by the font's units per em. Two fixed tables cover printable ASCII and one Cyrillic
 * block; characters outside them take the widest width of both.
 */
#include "MapFont.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kvl {

namespace {

// DejaVu Sans's units per em and advance widths (its hmtx table) of the
// characters a label holds: printable ASCII and the Cyrillic block.
constexpr double kUnitsPerEm = 2048;

constexpr char32_t kAsciiFirst = 0x20;
constexpr std::array<std::uint16_t, 95> kAscii = {
    651,  821,  942,  1716, 1303, 1946, 1597, 563,  799,  799,  1024, 1716, 651,  739,  651,  690,
    1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 690,  690,  1716, 1716, 1716, 1087,
    2048, 1401, 1405, 1430, 1577, 1294, 1178, 1587, 1540, 604,  604,  1343, 1141, 1767, 1532, 1612,
    1235, 1612, 1423, 1300, 1251, 1499, 1401, 2025, 1403, 1251, 1403, 799,  690,  799,  1716, 1024,
    1024, 1255, 1300, 1126, 1300, 1260, 721,  1300, 1298, 569,  569,  1186, 569,  1995, 1298, 1253,
    1300, 1300, 842,  1067, 803,  1298, 1212, 1675, 1212, 1212, 1075, 1303, 690,  1303, 1716,
};

constexpr char32_t kCyrillicFirst = 0x400;
constexpr std::array<std::uint16_t, 96> kCyrillic = {
    1294, 1294, 1610, 1249, 1430, 1300, 604,  604,  604,  2240, 2140, 1610, 1454, 1532, 1248, 1540,
    1401, 1405, 1405, 1249, 1600, 1294, 2206, 1313, 1532, 1532, 1454, 1540, 1767, 1540, 1612, 1540,
    1235, 1430, 1251, 1248, 1763, 1403, 1590, 1404, 2190, 2240, 1705, 1807, 1405, 1430, 2211, 1423,
    1255, 1263, 1207, 1076, 1416, 1260, 1845, 1089, 1331, 1331, 1237, 1309, 1545, 1339, 1253, 1339,
    1300, 1126, 1193, 1212, 1751, 1212, 1394, 1210, 1874, 1929, 1447, 1617, 1207, 1124, 1724, 1232,
    1260, 1260, 1280, 1076, 1124, 1067, 569,  569,  569,  1848, 1840, 1335, 1237, 1331, 1212, 1339,
};

// Computed from both tables at compile time, so it follows them when an entry changes; with these
// entries it is 2240, a little over one em.
constexpr std::uint16_t kWidest = std::max(*std::max_element(kAscii.begin(), kAscii.end()),
                                           *std::max_element(kCyrillic.begin(), kCyrillic.end()));

std::uint16_t AdvanceOf(char32_t c) {
  // The lower bound is tested first because char32_t is unsigned: a control character below 0x20
  // would wrap to a huge index. 'A' is 0x41, so index 33 and width 1401.
  if (c >= kAsciiFirst && c - kAsciiFirst < kAscii.size()) return kAscii[c - kAsciiFirst];
  if (c >= kCyrillicFirst && c - kCyrillicFirst < kCyrillic.size())
    return kCyrillic[c - kCyrillicFirst];
  return kWidest;
}

}  // namespace

double MapTextWidthEm(std::string_view text) {
  unsigned long units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // One character per lead byte; only the two-byte forms (Cyrillic) are
    // decoded, longer ones and stray bytes count as the widest character.
    std::size_t length = 1;
    char32_t c = lead;
    if (lead >= 0xC0) {
      length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      // Lies in neither table, so a character left undecoded gets the widest width. A two-byte
      // lead that is the last byte of the text keeps this value too.
      c = 0xFFFD;
      if (length == 2 && i + 1 < text.size())
        c = static_cast<char32_t>(((lead & 0x1F) << 6) |
                                  (static_cast<unsigned char>(text[i + 1]) & 0x3F));
    }
    units += AdvanceOf(c);
    // The step is capped at the bytes left, so a sequence cut off by the end of the text stops the
    // loop exactly there.
    i += std::min(length, text.size() - i);
  }
  return static_cast<double>(units) / kUnitsPerEm;
}

}  // namespace kvl
