#include "raster/export/lumrastertext.h"

#include "fonts/lumparsettf.h"
#include "fonts/lumttf.h"
#include "platform/encoding.h"

namespace lum::raster {

std::vector<TPositionedGlyph> TextBlockGlyphs(fonts::TLumFontCacheItem& font, std::string_view text,
                                              double pointSize) {
  fonts::TTFFileInfo* info = font.FileInfo();
  std::vector<TPositionedGlyph> glyphs;
  const std::u16string units = platform::UTF8ToUTF16(text);
  glyphs.reserve(units.size());
  const double unitsPerEm = info->UnitsPerEm() ? info->UnitsPerEm() : 1000;
  const double scale = pointSize / unitsPerEm;
  int64_t pen = 0;
  for (char16_t unit : units) {
    const uint16_t glyph = info->GetGlyphIndex(static_cast<uint16_t>(unit));
    glyphs.push_back({glyph, static_cast<double>(pen) * scale});
    pen += info->GetAdvanceWidth(glyph);
  }
  return glyphs;
}

}  // namespace lum::raster
