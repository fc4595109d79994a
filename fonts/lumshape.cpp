/*
 * Turns one line of UTF-8 text into runs of glyphs and finds where a paragraph may be broken.
 * ShapeLine decodes the text, assigns a font to each code point, takes the bidi runs in visual
 * order, cuts them where script or font changes, and fills each piece from the font's own tables
 * or through HarfBuzz. AnalyseParagraph builds on that result and adds up advances per byte, while
 * IsSimpleText answers whether a text can do without shaping. Results count in UTF-8 bytes but ICU
 * counts in UTF-16 units, so the index tables of TDecoded translate between the two.
 */
#include "fonts/lumshape.h"

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <iostream>

#include "fonts/lumttf.h"
#include "platform/format.h"
#include "platform/strutils.h"

namespace lum::fonts {

namespace {

// The text decoded once: code points, the byte offset of each, and the
// UTF-16 form ICU works on with the code point of each unit.
struct TDecoded {
  std::vector<char32_t> Cps;
  std::vector<uint32_t> Byte;  // per code point, plus the end
  std::u16string U16;
  std::vector<uint32_t> CpOfUnit;  // per UTF-16 unit, plus the end

  explicit TDecoded(std::string_view s) {
    Cps.reserve(s.size());
    Byte.reserve(s.size() + 1);
    U16.reserve(s.size());
    CpOfUnit.reserve(s.size() + 1);
    size_t pos = 0;
    while (pos < s.size()) {
      Byte.push_back(static_cast<uint32_t>(pos));
      const char32_t c = platform::UTF8Next(s, pos);
      const uint32_t index = static_cast<uint32_t>(Cps.size());
      Cps.push_back(c);
      // Code points above U+FFFF become a surrogate pair, and both units map to the same code
      // point. U+1F600 minus 0x10000 is 0xF600, which gives 0xD83D (0xF600 >> 10 is 0x3D) and
      // 0xDE00 (the low ten bits are 0x200).
      if (c >= 0x10000) {
        U16.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        U16.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        CpOfUnit.push_back(index);
        CpOfUnit.push_back(index);
      } else {
        U16.push_back(static_cast<char16_t>(c));
        CpOfUnit.push_back(index);
      }
    }
    // The end entries let a range that stops at the end of the text look up its limit like any
    // other, without a special case.
    Byte.push_back(static_cast<uint32_t>(s.size()));
    CpOfUnit.push_back(static_cast<uint32_t>(Cps.size()));
  }
};

// Direction marks, embeddings, overrides and isolates. They steer the bidi algorithm, so text
// holding one does not count as simple.
bool IsBidiControl(char32_t c) {
  return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool IsMark(char32_t c) {
  const int8_t t = u_charType(static_cast<UChar32>(c));
  return t == U_NON_SPACING_MARK || t == U_ENCLOSING_MARK || t == U_COMBINING_SPACING_MARK;
}

// C0 controls, DEL and C1 controls. The simplicity tests do not ask for a glyph for these.
bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// Characters that belong with the one before them, whatever font has them.
bool IsFollower(char32_t c) {
  return IsMark(c) || IsControl(c) || IsBidiControl(c) || c == 0x200C || c == 0x200D ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

// Scripts whose characters can be set one glyph each from the character map. Common and inherited
// count as simple because digits, spaces and punctuation occur in any text.
bool IsSimpleScript(UScriptCode s) {
  return s == USCRIPT_LATIN || s == USCRIPT_GREEK || s == USCRIPT_CYRILLIC || s == USCRIPT_COMMON ||
         s == USCRIPT_INHERITED;
}

UScriptCode ScriptOf(char32_t c) {
  UErrorCode err = U_ZERO_ERROR;
  const UScriptCode s = uscript_getScript(static_cast<UChar32>(c), &err);
  // A failed lookup counts as common, which never forces a cut in Itemise.
  return U_FAILURE(err) ? USCRIPT_COMMON : s;
}

// Scripts written without spaces between words.
bool IsNoSpaceScript(char32_t c) {
  // Everything below the Thai block is answered without an ICU lookup, which keeps ordinary Latin,
  // Greek and Cyrillic text cheap.
  if (c < 0x0E00) return false;
  // Needed as a range test because ICU reports most of this punctuation as common, which the
  // switch below would reject.
  if ((c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF)) return true;  // CJK punctuation
  switch (ScriptOf(c)) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_BOPOMOFO:
    case USCRIPT_THAI:
    case USCRIPT_LAO:
    case USCRIPT_KHMER:
    case USCRIPT_MYANMAR:
    case USCRIPT_YI:
    case USCRIPT_TIBETAN:
      return true;
    default:
      return false;
  }
}

// Owns the ICU bidi object, so the early returns in Run release it too. Copying is off because two
// owners would close it twice.
struct TBidi {
  UBiDi* P;
  TBidi() : P(ubidi_open()) {}
  ~TBidi() { ubidi_close(P); }
  TBidi(const TBidi&) = delete;
  TBidi& operator=(const TBidi&) = delete;
};

// Owns one reference to a HarfBuzz buffer and drops it at the end of the scope.
struct THBBuffer {
  hb_buffer_t* B;
  THBBuffer() : B(hb_buffer_create()) {}
  ~THBBuffer() { hb_buffer_destroy(B); }
  THBBuffer(const THBBuffer&) = delete;
  THBBuffer& operator=(const THBBuffer&) = delete;
};

// Cap height and descender of a font at a size, as the cache measures them.
float FontHeight(TLumFontCacheItem& font, float pointSize, float& descender) {
  return font.TextHeight(std::string(), pointSize, descender);
}

// Shapes one line. It keeps the font and options by reference and the text as a view, so all three
// must outlive the call to Run.
class TLineShaper {
 public:
  TLineShaper(TLumFontCacheItem& font, std::string_view text, bool rtl, const TShapeOptions& o)
      : FFont(font), FText(text), FRTL(rtl), FOptions(o), FDec(text) {}

  std::shared_ptr<TShapedLine> Run() {
    auto line = std::make_shared<TShapedLine>();
    line->RightToLeft = FRTL;
    FLine = line.get();
    const size_t n = FDec.Cps.size();
    // Empty text gives a line without runs, which then has width and height 0.
    if (n == 0) return line;
    ChooseFonts();
    TBidi bidi;
    UErrorCode err = U_ZERO_ERROR;
    // The caller's direction is passed as the paragraph level, 1 for right to left and 0 for left
    // to right, so ICU does not work it out from the text. ICU keeps a pointer to the UTF-16 text,
    // so FDec.U16 must stay unchanged until the runs have been read.
    ubidi_setPara(bidi.P, reinterpret_cast<const UChar*>(FDec.U16.data()),
                  static_cast<int32_t>(FDec.U16.size()), FRTL ? 1 : 0, nullptr, &err);
    if (U_FAILURE(err)) {
      // ICU refuses only what it cannot allocate: one run in the paragraph's direction.
      Itemise(0, n, FRTL);
      return line;
    }
    const int32_t runs = ubidi_countRuns(bidi.P, &err);
    if (U_FAILURE(err)) {
      Itemise(0, n, FRTL);
      return line;
    }
    // Visual runs come from left to right, and FLine->Runs keeps that order. The start of each run
    // is still a logical index into the UTF-16 text.
    for (int32_t i = 0; i < runs; ++i) {
      int32_t start = 0, length = 0;
      const UBiDiDirection d = ubidi_getVisualRun(bidi.P, i, &start, &length);
      const uint32_t a = FDec.CpOfUnit[static_cast<size_t>(start)];
      // start + length can equal the number of units, which is where the end entry of CpOfUnit is
      // read.
      const uint32_t b = FDec.CpOfUnit[static_cast<size_t>(start + length)];
      if (b > a) Itemise(a, b, d == UBIDI_RTL);
    }
    return line;
  }

 private:
  // The font of every code point: the memo's font when it has the glyph, a
  // follower (mark, joiner, control) the font of the character before it,
  // a common character (space, digit, punctuation) stays in the font of the
  // character before when that font has it; otherwise the first fallback
  // font that has it; without one the memo's font (its .notdef glyph).
  void ChooseFonts() {
    const size_t n = FDec.Cps.size();
    FFontOf.assign(n, &FFont);
    FMissing.assign(n, 0);
    // A font without an owning cache looks for fallbacks in the global one.
    TLumFontCacheList* cache = FFont.Owner() ? FFont.Owner() : &gTTFontCache();
    for (size_t i = 0; i < n; ++i) {
      const char32_t c = FDec.Cps[i];
      if (i > 0 && IsFollower(c)) {
        FFontOf[i] = FFontOf[i - 1];
        continue;
      }
      // Only a follower at the very start gets here. It has no character before it and stays with
      // the memo's font.
      if (IsFollower(c)) continue;
      // A space goes with the memo's font, so the words around a fallback
      // character keep their spacing.
      if (c != ' ' && i > 0 && FFontOf[i - 1] != &FFont) {
        const UScriptCode s = ScriptOf(c);
        if ((s == USCRIPT_COMMON || s == USCRIPT_INHERITED) && FFontOf[i - 1]->HasGlyph(c)) {
          FFontOf[i] = FFontOf[i - 1];
          continue;
        }
      }
      if (FFont.HasGlyph(c)) continue;
      // These are not flagged as missing either, so a font without a space glyph causes no
      // warning.
      if (c == ' ' || c == 0xA0) continue;  // never worth a font of its own
      TLumFontCacheItem* f = cache->FallbackFont(FFont, FOptions.Fallback, c);
      if (f)
        FFontOf[i] = f;
      else
        FMissing[i] = 1;
    }
  }

  // Cuts the code points [a, b) of one bidi run where script or font change
  // and shapes each piece; the pieces of a right-to-left run go right to left.
  void Itemise(uint32_t a, uint32_t b, bool rtl) {
    std::vector<std::pair<uint32_t, uint32_t>> pieces;
    UScriptCode runScript = USCRIPT_COMMON;
    uint32_t start = a;
    for (uint32_t i = a; i < b; ++i) {
      UScriptCode s = ScriptOf(FDec.Cps[i]);
      // Inherited characters, such as combining marks, take the script of their surroundings and
      // so never cause a cut.
      if (s == USCRIPT_INHERITED) s = USCRIPT_COMMON;
      bool cut = i > start && FFontOf[i] != FFontOf[start];
      // Common characters stay with the piece they follow, and leading ones join the first real
      // script. For "abc, дом" the comma and space stay with the Latin letters and the cut falls
      // before "д", giving pieces [0, 5) and [5, 8).
      if (!cut && s != USCRIPT_COMMON && runScript != USCRIPT_COMMON && s != runScript) cut = true;
      if (cut) {
        pieces.emplace_back(start, i);
        start = i;
        // The new piece starts without a script, and the line after this block sets it from the
        // current character if that has one.
        runScript = USCRIPT_COMMON;
      }
      if (s != USCRIPT_COMMON && runScript == USCRIPT_COMMON) runScript = s;
    }
    pieces.emplace_back(start, b);
    // Pieces were collected in logical order, but the line stores runs from left to right, so in a
    // right-to-left run the last piece comes first.
    if (rtl) std::reverse(pieces.begin(), pieces.end());
    for (const auto& [p, q] : pieces) ShapePiece(p, q, rtl);
  }

  // Shapes code points [a, b), which Itemise guarantees to share one font, and appends the run to
  // the line. Plain left-to-right text without kerning takes one glyph per character from the font
  // file's tables; everything else goes through HarfBuzz.
  void ShapePiece(uint32_t a, uint32_t b, bool rtl) {
    TLumFontCacheItem& font = *FFontOf[a];
    TGlyphRun run;
    run.Font = &font;
    run.RightToLeft = rtl;
    run.Begin = FDec.Byte[a];
    run.Text = std::string(FText.substr(FDec.Byte[a], FDec.Byte[b] - FDec.Byte[a]));
    UScriptCode script = USCRIPT_COMMON;
    bool simple = !rtl && !FOptions.Kerning;
    bool missing = false;
    for (uint32_t i = a; i < b; ++i) {
      const char32_t c = FDec.Cps[i];
      const UScriptCode s = ScriptOf(c);
      // The first character with a real script decides for the piece; common and inherited ones
      // before it are passed over.
      if (script == USCRIPT_COMMON && s != USCRIPT_INHERITED) script = s;
      if (FMissing[i]) missing = true;
      if (!simple) continue;
      if (!IsSimpleScript(s) || IsMark(c) || IsBidiControl(c) || c >= 0x10000)
        simple = false;
      else if (!IsControl(c) && !FMissing[i] && !font.HasGlyph(c))
        simple = false;
    }
    if (simple && font.FileInfo() && font.FileInfo()->Loaded()) {
      const TTFFileInfo& f = *font.FileInfo();
      run.Glyphs.reserve(b - a);
      for (uint32_t i = a; i < b; ++i) {
        TShapedGlyph g;
        // The cast loses nothing, because code points from 0x10000 up have already ruled out this
        // branch.
        g.Glyph = f.GetGlyphIndex(static_cast<uint16_t>(FDec.Cps[i]));
        g.Advance = f.GetAdvanceWidth(static_cast<uint16_t>(g.Glyph));
        // Clusters are byte offsets from the start of the run, not of the text; add run.Begin to
        // get back to the text.
        g.Cluster = FDec.Byte[i] - FDec.Byte[a];
        run.Glyphs.push_back(g);
      }
    } else {
      run.Shaped = true;
      THBBuffer buf;
      // The whole text is passed with the piece as a range in it, so HarfBuzz sees the
      // neighbouring characters as context, for instance when joining Arabic letters across a cut.
      hb_buffer_add_utf8(buf.B, FText.data(), static_cast<int>(FText.size()), FDec.Byte[a],
                         static_cast<int>(FDec.Byte[b] - FDec.Byte[a]));
      hb_buffer_set_direction(buf.B, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      hb_buffer_set_script(
          buf.B, hb_script_from_string(
                     uscript_getShortName(script == USCRIPT_COMMON ? USCRIPT_LATIN : script), -1));
      hb_buffer_set_language(buf.B, hb_language_get_default());
      // Keeps a base character and its marks in one cluster and the cluster values in order, so
      // AnalyseParagraph can treat a cluster start as a place that splits no grapheme.
      hb_buffer_set_cluster_level(buf.B, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
      std::vector<hb_feature_t> features;
      // Without kerning, simple scripts get no pair adjustment and no standard ligatures, in line
      // with the table branch above. Other scripts keep the features they are shaped with by
      // default.
      if (!FOptions.Kerning && IsSimpleScript(script)) {
        for (const char* f : {"-kern", "-liga", "-clig"}) {
          hb_feature_t feature;
          if (hb_feature_from_string(f, -1, &feature)) features.push_back(feature);
        }
      }
      hb_shape(font.HBFont(), buf.B, features.data(), static_cast<unsigned>(features.size()));
      unsigned count = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf.B, &count);
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf.B, &count);
      run.Glyphs.reserve(count);
      for (unsigned k = 0; k < count; ++k) {
        TShapedGlyph g;
        g.Glyph = info[k].codepoint;
        g.Advance = pos[k].x_advance;
        g.XOffset = pos[k].x_offset;
        g.YOffset = pos[k].y_offset;
        // HarfBuzz counts clusters from the start of the whole text it was given, so the start of
        // the piece is taken off. In a piece starting at byte 6, cluster 9 becomes 3.
        g.Cluster = info[k].cluster - FDec.Byte[a];
        run.Glyphs.push_back(g);
      }
    }
    if (missing) Warn(run, a, b);
    FLine->Runs.push_back(std::move(run));
  }

  // Reports the missing code points of one piece in a single message, through the caller's handler
  // or else on standard error.
  void Warn(const TGlyphRun& run, uint32_t a, uint32_t b) {
    std::string codes;
    for (uint32_t i = a; i < b; ++i) {
      if (!FMissing[i]) continue;
      if (!codes.empty()) codes += ", ";
      codes += platform::Format("U+%04X", static_cast<unsigned>(FDec.Cps[i]));
      // Bounds the message. With four-digit codes the list reaches 62 characters at the eighth
      // code and stops there.
      if (codes.size() > 60) {
        codes += ", ...";
        break;
      }
    }
    const std::string message = platform::Format(
        "No font has a glyph for %s in \"%s\": printed as the missing-glyph box of font \"%s\"",
        codes, run.Text.size() > 80 ? run.Text.substr(0, 80) + "..." : run.Text,
        run.Font->PostScriptName());
    if (FOptions.OnWarning)
      FOptions.OnWarning(message);
    else
      std::cerr << "lumreport: warning: " << message << std::endl;
  }

  TLumFontCacheItem& FFont;
  std::string_view FText;
  bool FRTL;
  const TShapeOptions& FOptions;
  TDecoded FDec;
  // FFontOf and FMissing run parallel to FDec.Cps. ChooseFonts fills them and must run before
  // Itemise, which compares the fonts.
  std::vector<TLumFontCacheItem*> FFontOf;
  std::vector<uint8_t> FMissing;
  // Not owned; it points at the line that Run holds and returns.
  TShapedLine* FLine = nullptr;
};

}  // namespace

int64_t TGlyphRun::AdvanceUnits() const {
  int64_t sum = 0;
  for (const TShapedGlyph& g : Glyphs) sum += g.Advance;
  return sum;
}

float TShapedLine::Width(float pointSize) const {
  float w = 0;
  // Each run is scaled by its own font, since a fallback font may have a different number of units
  // per em. Unit sums of different fonts must not be added directly.
  for (const TGlyphRun& r : Runs) w += r.Font->UnitsToPixels(r.AdvanceUnits(), pointSize);
  return w;
}

// Height and descender are each the largest of any run, so they may come from different fonts when
// a fallback is in use.
float TShapedLine::Height(float pointSize, float& descender) const {
  float h = 0;
  descender = 0;
  for (const TGlyphRun& r : Runs) {
    float d = 0;
    h = std::max(h, FontHeight(*r.Font, pointSize, d));
    descender = std::max(descender, d);
  }
  return h;
}

// The first strongly directional character decides. "123 שלום" is right to left because digits and
// spaces are passed over; text without a strong character counts as left to right.
bool IsRightToLeftParagraph(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = platform::UTF8Next(text, pos);
    if (c < 0x80) {
      // Setting bit 0x20 folds capitals onto small letters. The neighbours stay outside the range:
      // '@' becomes 0x60 and '[' becomes 0x7B.
      if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return false;
      continue;
    }
    switch (u_charDirection(static_cast<UChar32>(c))) {
      case U_LEFT_TO_RIGHT:
        return false;
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC:
        return true;
      default:
        break;
    }
  }
  return false;
}

// Tests whether one glyph per character from the memo's font will do, without shaping anything.
// Kerning, complex scripts, marks, joiners, bidi controls, code points above U+FFFF and missing
// glyphs each answer false.
bool IsSimpleText(TLumFontCacheItem& font, std::string_view text, const TShapeOptions& options) {
  if (options.Kerning) return false;
  TTFFileInfo* info = font.FileInfo();
  if (!info || !info->Loaded()) return true;  // measured as before: nothing to shape with
  size_t i = 0;
  // ASCII: printable characters need a glyph, controls are measured as ever.
  if (font.HasPrintableASCII()) {
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  } else {
    while (i < text.size()) {
      const unsigned char b = static_cast<unsigned char>(text[i]);
      if (b >= 0x80) break;
      if (b >= 0x20 && b != 0x7F && info->GetGlyphIndex(b) == 0) return false;
      ++i;
    }
  }
  while (i < text.size()) {
    const char32_t c = platform::UTF8Next(text, i);
    // ASCII after the first non-ASCII character still gets its glyph check here, since the loops
    // above stop at that character.
    if (c < 0x80) {
      if (c >= 0x20 && c != 0x7F && info->GetGlyphIndex(static_cast<uint16_t>(c)) == 0)
        return false;
      continue;
    }
    if (c >= 0x10000 || IsBidiControl(c) || IsMark(c)) return false;
    if (c == 0x200C || c == 0x200D) return false;
    if (!IsSimpleScript(ScriptOf(c))) return false;
    if (!IsControl(c) && info->GetGlyphIndex(static_cast<uint16_t>(c)) == 0) return false;
  }
  return true;
}

std::shared_ptr<TShapedLine> ShapeLine(TLumFontCacheItem& font, std::string_view text,
                                       bool rightToLeft, const TShapeOptions& options) {
  return TLineShaper(font, text, rightToLeft, options).Run();
}

// Shapes the whole paragraph once and records widths and break flags by byte offset, so line
// breaking can add up widths instead of shaping every candidate line.
TParagraphBreaks AnalyseParagraph(TLumFontCacheItem& font, std::string_view text, float pointSize,
                                  bool rightToLeft, const TShapeOptions& options) {
  TParagraphBreaks r;
  // One slot per byte plus one for the end. Bytes inside a cluster keep width 0, so summing a
  // range that ends on cluster starts gives its width.
  r.Width.assign(text.size() + 1, 0);
  r.Flags.assign(text.size() + 1, 0);
  const std::shared_ptr<TShapedLine> line = ShapeLine(font, text, rightToLeft, options);
  for (const TGlyphRun& run : line->Runs) {
    TLumFontCacheItem& f = *run.Font;
    for (const TShapedGlyph& g : run.Glyphs) {
      const size_t at = run.Begin + g.Cluster;
      if (at >= text.size()) continue;
      // Added rather than assigned, because several glyphs can share a cluster, such as a letter
      // and its mark.
      r.Width[at] += f.UnitsToPixels(g.Advance, pointSize);
      r.Flags[at] |= TParagraphBreaks::kClusterStart;
    }
  }
  r.Flags[text.size()] |= TParagraphBreaks::kClusterStart;
  float descender = 0;
  const float h = line->Height(pointSize, descender);
  r.LineHeight = h + descender;
  // After every space, as text written with spaces has always been cut.
  bool noSpace = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') {
      r.Flags[i] |= TParagraphBreaks::kSpace;
      // Stays in range even for a trailing space, thanks to the extra slot. In "ab cd" byte 2 is
      // the space and byte 3 gets the break.
      r.Flags[i + 1] |= TParagraphBreaks::kBreakBefore;
    } else if (static_cast<unsigned char>(text[i]) >= 0xE0) {
      noSpace = true;  // a character of three or four bytes: maybe one without spaces
    }
  }
  if (!noSpace) return r;
  const TDecoded dec(text);
  bool any = false;
  for (char32_t c : dec.Cps)
    if (IsNoSpaceScript(c)) {
      any = true;
      break;
    }
  if (!any) return r;
  UErrorCode err = U_ZERO_ERROR;
  // The iterator reads dec.U16 in place, so dec must live until ubrk_close.
  UBreakIterator* it = ubrk_open(UBRK_LINE, "", reinterpret_cast<const UChar*>(dec.U16.data()),
                                 static_cast<int32_t>(dec.U16.size()), &err);
  if (U_FAILURE(err) || !it) return r;  // breaking at spaces still works
  for (int32_t b = ubrk_first(it); b != UBRK_DONE; b = ubrk_next(it)) {
    // The start and end of the text are not breaks within the paragraph.
    if (b <= 0 || static_cast<size_t>(b) >= dec.U16.size()) continue;
    const uint32_t i = dec.CpOfUnit[static_cast<size_t>(b)];
    if (i == 0 || i >= dec.Cps.size()) continue;
    // ICU also offers breaks inside spaced text, for example after a hyphen. Those are dropped: a
    // break counts only if the character on one side belongs to a script without spaces.
    if (!IsNoSpaceScript(dec.Cps[i - 1]) && !IsNoSpaceScript(dec.Cps[i])) continue;
    // For "ab漢字" the break at unit 3 is code point 3 and byte 5, as the first Han character takes
    // bytes 2 to 4.
    const size_t at = dec.Byte[i];
    // A break inside a cluster would split glyphs that were shaped together, so it is ignored.
    if (r.Flags[at] & TParagraphBreaks::kClusterStart)
      r.Flags[at] |= TParagraphBreaks::kBreakBefore;
  }
  ubrk_close(it);
  return r;
}

}  // namespace lum::fonts
