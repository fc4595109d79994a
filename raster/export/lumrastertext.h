// Text blocks as glyphs: the glyph ids and pen positions that draw a block's
// text with a font of the font cache. An unshaped block takes one glyph per
// UTF-16 code unit at the advance widths of the font's horizontal metrics,
// without kerning, as layout measures the block and the PDF writer places it.
// A shaped block (TLumTextBlock::Glyphs) is drawn run by run in the order of
// the line, each run in its own font (a fallback font or a face of a
// collection included), with the advances and offsets the shaper gave, as
// the PDF exporter writes it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace lum::fonts {
class TLumFontCacheItem;
struct TShapedLine;
}  // namespace lum::fonts

namespace lum::raster {

struct TPositionedGlyph {
  uint32_t Glyph = 0;
  // Glyph origin from the block's start on its baseline, in points at the
  // given point size: x to the right, y downwards (as cairo counts).
  double X = 0;
  double Y = 0;
};

// The glyphs of `text` (UTF-8) in `font` at `pointSize`. Raises the font
// cache's error when the font file cannot be parsed.
std::vector<TPositionedGlyph> TextBlockGlyphs(fonts::TLumFontCacheItem& font, std::string_view text,
                                              double pointSize);

// One run of a shaped line, positioned from the start of the line.
struct TPositionedRun {
  fonts::TLumFontCacheItem* Font = nullptr;
  std::vector<TPositionedGlyph> Glyphs;
};

// The runs of a shaped line at `pointSize`, left to right; runs without
// glyphs are left out. The pen moves by each glyph's advance, and from run
// to run by the run's advance, in the units of the run's own font.
std::vector<TPositionedRun> ShapedLineGlyphs(const fonts::TShapedLine& line, double pointSize);

}  // namespace lum::raster
