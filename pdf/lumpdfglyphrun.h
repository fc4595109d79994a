// A run of positioned glyphs for TPDFPage::WriteGlyphRun: text that was
// shaped (glyph ids, advances and offsets in the units of the page's current
// font) and, per cluster, the text its glyphs stand for. The writer registers
// every glyph with the font (for the subset and the widths) and makes the
// text extractable: a cluster of one glyph whose glyph maps to the cluster's
// text alone goes into the font's ToUnicode map; any other cluster (several
// glyphs, or a glyph that already stands for other text) is wrapped in
// marked content with /ActualText.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lum::pdf {

struct TPDFGlyph {
  uint32_t Glyph = 0;
  int32_t Advance = 0;  // font units
  int32_t XOffset = 0;  // font units, to the right
  int32_t YOffset = 0;  // font units, upwards
};

struct TPDFGlyphCluster {
  size_t First = 0;  // glyphs [First, First + Count) in visual order
  size_t Count = 0;
  std::string Text;  // UTF-8, logical order
};

struct TPDFGlyphRun {
  std::vector<TPDFGlyph> Glyphs;           // visual order, left to right
  std::vector<TPDFGlyphCluster> Clusters;  // in the order of their glyphs
};

}  // namespace lum::pdf
