// Shaping and wrapping a paragraph in a chosen font: the first byte picks the
// font, the second the options (paragraph direction, kerning, line width),
// the rest is the text (any bytes: invalid UTF-8 reads as U+FFFD). The
// paragraph is analysed for breaks, cut into lines by the same rule as memo
// text, and every line is shaped; widths must be finite and not negative.
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/lumshape.h"
#include "fonts/lumttf.h"
#include "fuzz/fuzz_target.h"
#include "platform/exceptions.h"

namespace lum::fuzz {

namespace {

// The bundled fonts and, where Debian's Noto fonts are installed, fonts for
// Arabic, Devanagari, Thai and CJK (a collection face with CFF outlines).
fonts::TLumFontCacheList& ShapeFonts() {
  static fonts::TLumFontCacheList* cache = [] {
    auto* c = new fonts::TLumFontCacheList();
    const std::string bundled = std::string(LUM_SOURCE_DIR) + "/fonts/";
    for (const char* f : {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"})
      c->Add(std::make_unique<fonts::TLumFontCacheItem>(bundled + f));
    const std::string noto = "/usr/share/fonts/truetype/noto/";
    for (const char* f : {"NotoSansArabic-Regular.ttf", "NotoSansDevanagari-Regular.ttf",
                          "NotoSansThai-Regular.ttf", "NotoSansHebrew-Regular.ttf"})
      if (std::filesystem::exists(noto + f))
        c->Add(std::make_unique<fonts::TLumFontCacheItem>(noto + f));
    const std::string cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    if (std::filesystem::exists(cjk)) c->Add(std::make_unique<fonts::TLumFontCacheItem>(cjk, 2));
    return c;
  }();
  return *cache;
}

void CheckWidth(float w) {
  if (!std::isfinite(w) || w < 0) throw platform::Exception("bad shaped width %g", w);
}

}  // namespace

int FuzzShape(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  try {
    fonts::TLumFontCacheList& cache = ShapeFonts();
    fonts::TLumFontCacheItem& font = *cache.GetItem(data[0] % cache.Count());
    const uint8_t flags = data[1];
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    fonts::TShapeOptions o;
    o.Kerning = (flags & 1) != 0;
    o.OnWarning = [](const std::string&) {};
    if (flags & 2) o.Fallback.push_back(cache.GetItem(cache.Count() - 1));
    const bool rtl = (flags & 4) ? (flags & 8) != 0 : fonts::IsRightToLeftParagraph(text);
    const float maxWidth = static_cast<float>(8 + (flags >> 4) * 40);
    (void)fonts::IsSimpleText(font, text, o);
    const fonts::TParagraphBreaks br = fonts::AnalyseParagraph(font, text, 10, rtl, o);
    if (br.Width.size() != text.size() + 1 || br.Flags.size() != text.size() + 1)
      throw platform::Exception("break analysis of the wrong length");
    // Greedy lines at the break opportunities; each is shaped on its own.
    size_t start = 0;
    while (start < text.size()) {
      float w = 0;
      size_t cut = start, lastBreak = start;
      for (size_t i = start; i < text.size(); ++i) {
        w += br.Width[i];
        CheckWidth(w);
        if (i > start && (br.Flags[i] & fonts::TParagraphBreaks::kBreakBefore)) lastBreak = i;
        if (w > maxWidth && lastBreak > start) break;
        cut = i + 1;
      }
      if (lastBreak > start && cut < text.size()) cut = lastBreak;
      const auto line = fonts::ShapeLine(font, text.substr(start, cut - start), rtl, o);
      CheckWidth(line->Width(10));
      for (const fonts::TGlyphRun& run : line->Runs)
        for (const fonts::TShapedGlyph& g : run.Glyphs)
          if (g.Cluster > run.Text.size()) throw platform::Exception("cluster outside its run");
      start = cut;
    }
  } catch (const platform::Exception&) {
  }
  return 0;
}

}  // namespace lum::fuzz
