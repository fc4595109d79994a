// Text blocks as glyphs: the glyph ids and pen positions that draw a block's
// text with a font of the font cache. Today one glyph per UTF-16 code unit at
// the advance widths of the font's horizontal metrics, without kerning, as
// layout measures the block and the PDF writer places it; a shaped run can
// take this function's place without touching the drawing code.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace lum::fonts {
class TLumFontCacheItem;
}

namespace lum::raster {

struct TPositionedGlyph {
  uint32_t Glyph = 0;
  // Pen position from the block's start on its baseline, in points at the
  // given point size (x to the right).
  double X = 0;
};

// The glyphs of `text` (UTF-8) in `font` at `pointSize`. Raises the font
// cache's error when the font file cannot be parsed.
std::vector<TPositionedGlyph> TextBlockGlyphs(fonts::TLumFontCacheItem& font, std::string_view text,
                                              double pointSize);

}  // namespace lum::raster
