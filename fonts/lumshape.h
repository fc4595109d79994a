// Text shaping: a line of UTF-8 text becomes runs of positioned glyphs, each
// run in one font, one script and one direction, ordered for display.
//
// The steps: the Unicode bidi algorithm (ICU ubidi) gives the visual runs of
// the line for a paragraph direction; each is cut where the script changes
// or where the memo's font lacks a character and a fallback font has it;
// each piece is shaped by HarfBuzz. Text of scripts written with spaces and
// without combining marks (Latin, Greek, Cyrillic and the common characters
// between them) in a font that maps every character is not shaped: it takes
// one glyph per UTF-16 code unit from the cmap and its advance from hmtx,
// as text has always been measured, unless kerning and ligatures are asked
// for.
//
// TShapedLine is what measuring, wrapping and every exporter use: glyph ids,
// advances and offsets in the units of the run's font, clusters as byte
// offsets into the run's text, and the font as a handle into the font cache.
// An exporter draws a run by placing its glyphs left to right from the run's
// origin: glyph i at pen + (XOffset, YOffset), the pen then moving by
// Advance; units become points by pointSize / UnitsPerEm.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lum::fonts {

class TLumFontCacheItem;

struct TShapedGlyph {
  uint32_t Glyph = 0;    // glyph id in the run's font
  int32_t Advance = 0;   // font units
  int32_t XOffset = 0;   // font units, to the right
  int32_t YOffset = 0;   // font units, upwards
  uint32_t Cluster = 0;  // byte offset in TGlyphRun::Text of the glyph's cluster
};

struct TGlyphRun {
  TLumFontCacheItem* Font = nullptr;
  bool RightToLeft = false;
  // False for text taken glyph by glyph from the cmap (not shaped).
  bool Shaped = false;
  // Byte offset of the run's text in the text that was shaped.
  size_t Begin = 0;
  std::string Text;                  // UTF-8, logical order
  std::vector<TShapedGlyph> Glyphs;  // visual order, left to right
  int64_t AdvanceUnits() const;
};

struct TShapedLine {
  std::vector<TGlyphRun> Runs;  // visual order, left to right
  bool RightToLeft = false;     // the paragraph's direction
  // Width in pixels at the font cache's DPI.
  float Width(float pointSize) const;
  // Largest cap height and descender (pixels) among the fonts of the runs.
  float Height(float pointSize, float& descender) const;
};

enum class TTextDirection : uint8_t { Auto, LeftToRight, RightToLeft };

struct TShapeOptions {
  // Kerning and standard ligatures for the simple scripts too.
  bool Kerning = false;
  // Fonts tried, in order, for a character the font lacks, before the other
  // fonts of the cache.
  std::vector<TLumFontCacheItem*> Fallback;
  // Told once per run that holds characters no font has; null: standard error.
  std::function<void(const std::string&)> OnWarning;
};

// The direction of a paragraph from its first strong character (left to
// right without one).
bool IsRightToLeftParagraph(std::string_view text);

// True when the text can be measured and drawn glyph by glyph from the
// font's cmap, exactly as before shaping existed: every character belongs to
// a simple script, none is a mark or a bidi control, the font maps them all
// (control characters aside), and no kerning is asked for.
bool IsSimpleText(TLumFontCacheItem& font, std::string_view text, const TShapeOptions& options);

// Shapes one line (no line breaks in it) for a paragraph direction.
// Invalid UTF-8 reads as U+FFFD.
std::shared_ptr<TShapedLine> ShapeLine(TLumFontCacheItem& font, std::string_view text,
                                       bool rightToLeft, const TShapeOptions& options);

// Where a paragraph may be cut into lines, and how wide each piece is, for
// word wrap: per byte of the text, the pixels of the glyphs whose cluster
// starts there and flags.
struct TParagraphBreaks {
  enum : uint8_t { kClusterStart = 1, kBreakBefore = 2, kSpace = 4 };
  std::vector<float> Width;    // pixels at the cache DPI, per byte
  std::vector<uint8_t> Flags;  // per byte
  float LineHeight = 0;        // largest cap height + descender of the fonts used
};

// Shapes the paragraph and finds its break opportunities: after every space
// (as text has always been wrapped), and, next to characters of scripts
// written without spaces (Chinese, Japanese, Thai, ...), wherever the Unicode
// line-breaking rules allow (ICU's break iterator, Thai by its dictionary).
// Linear in the length of the text.
TParagraphBreaks AnalyseParagraph(TLumFontCacheItem& font, std::string_view text, float pointSize,
                                  bool rightToLeft, const TShapeOptions& options);

}  // namespace lum::fonts
