/*
 * Places text as glyphs in points, either from character codes or from the shaper's output. Within
 * a font, pen positions are summed in whole font units and only then scaled by point size over
 * units per em.
 */
#include "raster/export/lumrastertext.h"

#include "fonts/lumparsettf.h"
#include "fonts/lumshape.h"
#include "fonts/lumttf.h"
#include "platform/encoding.h"

namespace lum::raster {

namespace {

double UnitsPerEm(fonts::TLumFontCacheItem& font) {
  const fonts::TTFFileInfo* info = font.FileInfo();
  // 1000 stands in when the font reports no units per em, which also keeps the callers from
  // dividing by zero.
  return info && info->UnitsPerEm() ? info->UnitsPerEm() : 1000;
}

}  // namespace

std::vector<TPositionedGlyph> TextBlockGlyphs(fonts::TLumFontCacheItem& font, std::string_view text,
                                              double pointSize) {
  fonts::TTFFileInfo* info = font.FileInfo();
  std::vector<TPositionedGlyph> glyphs;
  const std::u16string units = platform::UTF8ToUTF16(text);
  glyphs.reserve(units.size());
  const double scale = pointSize / UnitsPerEm(font);
  int64_t pen = 0;
  for (char16_t unit : units) {
    const uint16_t glyph = info->GetGlyphIndex(static_cast<uint16_t>(unit));
    glyphs.push_back({glyph, static_cast<double>(pen) * scale, 0});
    // At 10 points and 1000 units per em, an advance of 500 puts the next glyph 5 points on.
    pen += info->GetAdvanceWidth(glyph);
  }
  return glyphs;
}

std::vector<TPositionedRun> ShapedLineGlyphs(const fonts::TShapedLine& line, double pointSize) {
  std::vector<TPositionedRun> runs;
  double start = 0;  // points
  for (const fonts::TGlyphRun& run : line.Runs) {
    if (run.Glyphs.empty() || !run.Font) continue;
    const double scale = pointSize / UnitsPerEm(*run.Font);
    TPositionedRun out;
    out.Font = run.Font;
    out.Glyphs.reserve(run.Glyphs.size());
    int64_t pen = 0;
    for (const fonts::TShapedGlyph& g : run.Glyphs) {
      out.Glyphs.push_back({g.Glyph, start + static_cast<double>(pen + g.XOffset) * scale,
                            -static_cast<double>(g.YOffset) * scale});
      pen += g.Advance;
    }
    // Carried from run to run in points, because the next font may have other units per em.
    start += static_cast<double>(run.AdvanceUnits()) * scale;
    runs.push_back(std::move(out));
  }
  return runs;
}

}  // namespace lum::raster
