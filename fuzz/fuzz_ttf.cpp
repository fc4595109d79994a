// TrueType over arbitrary bytes: parse, prepare the 8-bit definition, measure
// a text and subset the font to that text's glyphs.
#include <span>
#include <string_view>
#include <vector>

#include "fonts/lumfonttextmapping.h"
#include "fonts/lumparsettf.h"
#include "fonts/lumttfsubsetter.h"
#include "fuzz/fuzz_target.h"

namespace lum::fuzz {

int FuzzTTF(const uint8_t* data, size_t size) {
  const char16_t kText[] = u"Fuzz 0123 \u00e9\u20ac\u4e2d";
  try {
    fonts::TTFFileInfo info;
    info.LoadFromBytes(std::span<const uint8_t>(data, size));
    info.PrepareFontDefinition("cp1252", false);
    fonts::TTextMappingList mapping;
    long width = 0;
    for (char16_t c : std::u16string_view(kText)) {
      const uint16_t glyph = info.GetGlyphIndex(static_cast<uint16_t>(c));
      width += info.GetAdvanceWidth(glyph);
      mapping.Add(c, glyph);
    }
    (void)width;
    (void)info.ToNatural(info.UnitsPerEm());
    (void)info.BBox();
    (void)info.MakeDifferences();
    fonts::TFontSubsetter subsetter(&info, &mapping, std::vector<uint8_t>(data, data + size));
    (void)subsetter.SaveToBytes();
  } catch (const platform::Exception&) {
  }
  return 0;
}

}  // namespace lum::fuzz
