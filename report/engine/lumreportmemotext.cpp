#include "report/engine/lumreportmemotext.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "expr/lumexprpars.h"
#include "fonts/lumshape.h"
#include "fonts/lumttf.h"
#include "platform/checked.h"
#include "platform/outputfile.h"
#include "platform/strutils.h"
#include "platform/variant.h"
#include "report/data/lumreportdb.h"
#include "report/engine/lumreporthtmlparser.h"
#include "report/engine/lumreportrun.h"
#include "report/model/lumreportbands.h"
#include "report/model/lumreporterrors.h"

namespace lum::report {

namespace {

// The layout a memo is placed with: its run-time layout on a copy, the
// designed one otherwise.
const TLumReportLayout& MemoLayout(const TLumReportCustomMemo& memo) {
  return memo.RTLayout() ? *memo.RTLayout() : *memo.Layout();
}

float MemoFontSize(const TLumReportCustomMemo& memo) {
  return static_cast<float>(memo.Font()->Size());
}

TLumReportUnits PixelsToUnits(double px) {
  return static_cast<TLumReportUnits>(px * 25.4 / fonts::gTTFontCache().DPI());
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint8_t HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return static_cast<uint8_t>(c - 'A' + 10);
}

bool IsWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// ---- shaping options -----------------------------------------------------------------

// What IsSimpleText needs: only whether kerning is asked for.
fonts::TShapeOptions QuickShapeOptions(const TLumReportCustomMemo& memo) {
  fonts::TShapeOptions o;
  o.Kerning = memo.Options().Contains(moKerning);
  return o;
}

// Everything shaping needs: kerning, the report's fallback fonts (names the
// cache does not know are passed over) and where warnings go, each told once
// per report.
fonts::TShapeOptions FullShapeOptions(const TLumReportCustomMemo& memo) {
  fonts::TShapeOptions o = QuickShapeOptions(memo);
  TLumCustomReport* report = memo.GetReport();
  if (report)
    for (const std::string& name : report->FallbackFonts())
      if (fonts::TLumFontCacheItem* f = fonts::gTTFontCache().FindFont(name))
        o.Fallback.push_back(f);
  o.OnWarning = [report](const std::string& message) {
    static std::set<std::pair<const void*, std::string>> told;
    if (told.size() > 10000) told.clear();
    if (!told.emplace(report, message).second) return;
    if (report)
      report->Warn(message);
    else
      std::cerr << "lumreport: warning: " << message << std::endl;
  };
  return o;
}

// The direction of a paragraph: the memo's option, or its first strong
// character (markup tags aside).
bool IsRightToLeft(const TLumReportCustomMemo& memo, std::string_view paragraph) {
  if (memo.Options().Contains(moRightToLeft)) return true;
  if (memo.Options().Contains(moLeftToRight)) return false;
  if (!memo.Options().Contains(moAllowHTML)) return fonts::IsRightToLeftParagraph(paragraph);
  std::string plain;
  bool inTag = false;
  for (char c : paragraph) {
    if (c == '<') inTag = true;
    if (!inTag) plain += c;
    if (c == '>') inTag = false;
  }
  return fonts::IsRightToLeftParagraph(plain);
}

// ---- word wrap ---------------------------------------------------------------------

// Cuts one paragraph (a text without line breaks) into lines no wider than
// maxWidth pixels where spaces allow. The rule, with S the rest of the
// paragraph: when S is wider than the line, take its longest prefix that is
// shorter than S and fits; go back to just after the last space in it; with
// no space there, go forward instead to just after the next space (or the
// end), so a long word stays whole; that is a line, and the rest goes on.
// When not even one character fits, the first word is the line.
//
// Characters are code points. Widths come from running sums of advance
// widths (font units, additive over code points), scaled exactly as the font
// cache scales a measured text, so every comparison gives what measuring the
// prefix itself would. The scaling is monotone, so the end of the longest
// fitting prefix never moves back from one line to the next: one cursor
// walks the paragraph once, remembering the last space it passed, and the
// forward walk over a long word moves on from there. Time is linear in the
// length of the paragraph, memory constant.
class TParagraphWrapper {
 public:
  TParagraphWrapper(fonts::TLumFontCacheItem& font, float pointSize, int maxWidth)
      : FFont(font), FPointSize(pointSize), FMaxWidth(static_cast<float>(maxWidth)) {}

  void AddLine(std::string_view s, std::vector<std::string>& lines) {
    if (s.empty()) return;
    size_t second = 0;
    platform::UTF8Next(s, second);
    const int64_t total = FFont.AdvanceUnits(s);
    if (second >= s.size() || Fits(total)) {  // fewer than 2 characters, or fits
      lines.emplace_back(s);
      return;
    }
    TCursor start;
    TCursor fit;        // end of the longest fitting prefix
    TCursor lastSpace;  // just after the last space the fit cursor passed
    while (!Fits(total - start.Units)) {
      if (fit.Byte < start.Byte) fit = start;
      // Longest prefix shorter than the rest that fits (the empty one always
      // does: widths are never negative).
      for (;;) {
        TCursor next = fit;
        const bool space = Step(s, next);
        if (next.Byte >= s.size() || !Fits(next.Units - start.Units)) break;
        fit = next;
        if (space) lastSpace = fit;
      }
      TCursor cut = lastSpace.Byte > start.Byte ? lastSpace : start;
      if (cut.Byte == start.Byte) {
        // No space in it: the word runs on to just after the next space or
        // the end, at least one character.
        cut = fit;
        bool space = false;
        while (cut.Byte < s.size() && !space) space = Step(s, cut);
      }
      lines.emplace_back(s.substr(start.Byte, cut.Byte - start.Byte));
      start = cut;
    }
    if (start.Byte < s.size()) lines.emplace_back(s.substr(start.Byte));
  }

 private:
  // A place between two characters: byte offset and the advance units of
  // the paragraph before it.
  struct TCursor {
    size_t Byte = 0;
    int64_t Units = 0;
  };

  bool Fits(int64_t units) const { return FFont.UnitsToPixels(units, FPointSize) <= FMaxWidth; }

  // Moves past one character; true when it was a space.
  bool Step(std::string_view s, TCursor& c) const {
    const size_t from = c.Byte;
    platform::UTF8Next(s, c.Byte);
    const std::string_view ch = s.substr(from, c.Byte - from);
    c.Units += FFont.AdvanceUnits(ch);
    return ch == " ";
  }

  fonts::TLumFontCacheItem& FFont;
  float FPointSize;
  float FMaxWidth;
};

// Word wrap of text that is shaped (right-to-left and complex scripts,
// fallback fonts, kerning): the rule of TParagraphWrapper over clusters in
// place of characters, with the break opportunities of the shaped paragraph
// in place of "just after a space" (after spaces, and between the characters
// of scripts written without spaces where the line-breaking rules allow).
// Widths are the shaped advances. Linear in the length of the paragraph.
class TShapedParagraphWrapper {
 public:
  TShapedParagraphWrapper(const TLumReportCustomMemo& memo, fonts::TLumFontCacheItem& font,
                          float pointSize, int maxWidth, const fonts::TShapeOptions& options,
                          std::vector<uint8_t>* directions, float& lineHeight)
      : FMemo(memo),
        FFont(font),
        FPointSize(pointSize),
        FMaxWidth(static_cast<double>(maxWidth)),
        FOptions(options),
        FDirections(directions),
        FLineHeight(lineHeight) {}

  void AddLine(std::string_view s, std::vector<std::string>& lines) {
    if (s.empty()) return;
    const bool rtl = IsRightToLeft(FMemo, s);
    const fonts::TParagraphBreaks br = fonts::AnalyseParagraph(FFont, s, FPointSize, rtl, FOptions);
    FLineHeight = std::max(FLineHeight, br.LineHeight);
    const size_t n = s.size();
    auto emit = [&](size_t a, size_t b) {
      lines.emplace_back(s.substr(a, b - a));
      if (FDirections) FDirections->push_back(rtl ? 1 : 0);
    };
    auto nextCluster = [&](size_t p) {
      do ++p;
      while (p < n && !(br.Flags[p] & fonts::TParagraphBreaks::kClusterStart));
      return p;
    };
    double total = 0;
    for (size_t i = 0; i < n; ++i) total += br.Width[i];
    size_t start = 0, fit = 0, lastBreak = 0;
    double startW = 0, fitW = 0;
    auto fits = [&](double w) { return static_cast<float>(w) <= static_cast<float>(FMaxWidth); };
    while (start < n && !fits(total - startW)) {
      if (fit < start) {
        fit = start;
        fitW = startW;
      }
      for (;;) {
        const size_t next = nextCluster(fit);
        double w = fitW;
        for (size_t i = fit; i < next; ++i) w += br.Width[i];
        if (next >= n || !fits(w - startW)) break;
        fit = next;
        fitW = w;
        if (br.Flags[fit] & fonts::TParagraphBreaks::kBreakBefore) lastBreak = fit;
      }
      size_t cut = lastBreak > start ? lastBreak : start;
      if (cut == start) {
        cut = fit;
        do cut = nextCluster(cut);
        while (cut < n && !(br.Flags[cut] & fonts::TParagraphBreaks::kBreakBefore));
      }
      emit(start, cut);
      double w = startW;
      for (size_t i = start; i < cut && i < n; ++i) w += br.Width[i];
      startW = w;
      if (cut > fit) {
        fit = cut;
        fitW = w;
      }
      start = cut;
    }
    if (start < n) emit(start, n);
  }

 private:
  const TLumReportCustomMemo& FMemo;
  fonts::TLumFontCacheItem& FFont;
  float FPointSize;
  double FMaxWidth;
  const fonts::TShapeOptions& FOptions;
  std::vector<uint8_t>* FDirections;
  float& FLineHeight;
};

// Word wrap of markup text: the same rule as TParagraphWrapper, but a line
// is measured as its text blocks will be, each run of text between changes
// of bold or italic in its own face (a bold run is wider than the regular
// face says). Tags take no width. The faces in force carry from paragraph to
// paragraph, as they do from line to line of the blocks.
//
// A cursor's width is counted from the start of its line: the runs closed
// since then in pixels, and the open run in font units of its face. When a
// line is cut, the fit cursor is measured again from the new line start;
// that walk stays inside the stretch that fitted on the line before, so the
// whole paragraph is still walked a bounded number of times.
class TMarkupParagraphWrapper {
 public:
  TMarkupParagraphWrapper(const TLumReportCustomMemo& memo, float pointSize, int maxWidth)
      : FMemo(memo), FPointSize(pointSize), FMaxWidth(static_cast<float>(maxWidth)) {}

  void AddLine(std::string_view s, std::vector<std::string>& lines) {
    if (s.empty()) return;
    TCursor start = LineStart(0, FFace);
    TCursor fit = start;
    TCursor lastSpace = start;
    for (;;) {
      for (;;) {
        TCursor next = fit;
        const bool space = Step(s, next);
        if (next.Byte >= s.size()) {
          // The rest of the paragraph; a single character is a line of its
          // own whatever its width.
          if (Fits(next) || fit.Byte == start.Byte) {
            lines.emplace_back(s.substr(start.Byte));
            FFace = next.Face;
            return;
          }
          break;
        }
        if (!Fits(next)) break;
        fit = next;
        if (space) lastSpace = fit;
      }
      TCursor cut = lastSpace.Byte > start.Byte ? lastSpace : start;
      if (cut.Byte == start.Byte) {
        cut = fit;
        bool space = false;
        while (cut.Byte < s.size() && !space) space = Step(s, cut);
      }
      lines.emplace_back(s.substr(start.Byte, cut.Byte - start.Byte));
      if (cut.Byte >= s.size()) {
        FFace = cut.Face;
        return;
      }
      start = LineStart(cut.Byte, cut.Face);
      if (fit.Byte <= start.Byte) {
        fit = start;
      } else {
        const size_t end = fit.Byte;
        fit = start;
        while (fit.Byte < end) Step(s, fit);
      }
      lastSpace = start;
    }
  }

  // Width in pixels of a text without line breaks, from the faces in force.
  float Width(std::string_view s) {
    TCursor c = LineStart(0, FFace);
    while (c.Byte < s.size()) Step(s, c);
    return WidthOf(c);
  }

 private:
  enum : uint8_t { kBold = 1, kItalic = 2 };

  struct TCursor {
    size_t Byte = 0;
    float Closed = 0;      // pixels of the runs closed since the line start
    int64_t RunUnits = 0;  // font units of the open run
    uint8_t Face = 0;      // kBold | kItalic
  };

  static TCursor LineStart(size_t byte, uint8_t face) {
    TCursor c;
    c.Byte = byte;
    c.Face = face;
    return c;
  }

  fonts::TLumFontCacheItem& FontOf(uint8_t face) {
    fonts::TLumFontCacheItem*& font = FFonts[face];
    if (!font) {
      const std::string& name = FMemo.Font()->Name();
      font = face == 0 ? &FindMemoFont(name)
                       : &FindMemoFont(fonts::gTTFontCache().FindPostScriptFontName(
                             name, (face & kBold) != 0, (face & kItalic) != 0));
    }
    return *font;
  }

  float WidthOf(const TCursor& c) {
    return c.Closed + FontOf(c.Face).UnitsToPixels(c.RunUnits, FPointSize);
  }

  bool Fits(const TCursor& c) { return WidthOf(c) <= FMaxWidth; }

  static uint8_t FaceAfterTag(std::string_view tag, uint8_t face) {
    const std::string t = platform::UpperCase(tag);
    if (t == "<B>") return face | kBold;
    if (t == "</B>") return face & static_cast<uint8_t>(~kBold);
    if (t == "<I>") return face | kItalic;
    if (t == "</I>") return face & static_cast<uint8_t>(~kItalic);
    return face;
  }

  // Moves past one character or one whole tag; true when it was a space.
  bool Step(std::string_view s, TCursor& c) {
    const size_t from = c.Byte;
    if (s[from] == '<') {
      const size_t close = s.find('>', from);
      if (close != std::string_view::npos) {
        const uint8_t face = FaceAfterTag(s.substr(from, close - from + 1), c.Face);
        if (face != c.Face) {
          c.Closed = WidthOf(c);
          c.RunUnits = 0;
          c.Face = face;
        }
        c.Byte = close + 1;
        return false;
      }
    }
    platform::UTF8Next(s, c.Byte);
    const std::string_view ch = s.substr(from, c.Byte - from);
    c.RunUnits += FontOf(c.Face).AdvanceUnits(ch);
    return ch == " ";
  }

  const TLumReportCustomMemo& FMemo;
  float FPointSize;
  float FMaxWidth;
  uint8_t FFace = 0;
  fonts::TLumFontCacheItem* FFonts[4] = {nullptr, nullptr, nullptr, nullptr};
};

// ---- text blocks -------------------------------------------------------------------

using TLumReportHTMLTags = TLumSet<TLumReportHTMLTag, 3>;

// State of one PrepareTextBlocks: where the next block goes and the markup in
// force (carried from line to line of one memo).
class TTextBlockMaker {
 public:
  // `directions`: per line, 1 when its paragraph runs right to left (as
  // wrapping found it); without it each line decides by itself.
  TTextBlockMaker(TLumReportCustomMemo& memo, const std::vector<uint8_t>* directions)
      : FMemo(memo), FDirections(directions), FQuickOptions(QuickShapeOptions(memo)) {}

  void Run() {
    const TLumReportTextAlignment& ta = *FMemo.TextAlignment();
    const bool html = FMemo.Options().Contains(moAllowHTML);
    size_t index = 0;
    for (const std::string& line : FMemo.TextLines()) {
      FLineRTL = FDirections && index < FDirections->size() ? (*FDirections)[index] != 0
                                                            : IsRightToLeft(FMemo, line);
      ++index;
      FXOffset = 0;
      if (FCurTextBlock)
        FYOffset += FCurTextBlock->Height + FCurTextBlock->Descender + FMemo.LineSpacing();
      if (html) {
        THTMLParser parser(line);
        parser.OnFoundTag = [this](const std::string& tag, const std::string& actualTag) {
          HTMLOnFoundTag(tag, actualTag);
        };
        parser.OnFoundText = [this](const std::string& text) { HTMLOnFoundText(text); };
        parser.Exec();
      } else if (ta.Horizontal() == taWidth) {
        AddMultipleTextBlocks(line);
      } else {
        AddSingleTextBlock(line);
      }
    }
  }

 private:
  std::unique_ptr<TLumTextBlock> CreateTextBlock(bool isLink) const {
    std::unique_ptr<TLumTextBlock> b;
    if (isLink)
      b = std::make_unique<TLumHTTPTextBlock>();
    else
      b = std::make_unique<TLumTextBlock>();
    b->FontName = FMemo.Font()->Name();
    b->FGColor = FMemo.Font()->Color();
    b->BGColor = ReportColorNone;
    return b;
  }

  // Measures the block with the font it is drawn in, places it and appends
  // it. A font that is not in the cache raises before the block is kept.
  void PlaceBlock(std::unique_ptr<TLumTextBlock> b) {
    fonts::TLumFontCacheItem& font = FindMemoFont(b->FontName);
    const float size = MemoFontSize(FMemo);
    float descender = 0;
    b->RightToLeft = FLineRTL;
    if (fonts::IsSimpleText(font, b->Text, FQuickOptions)) {
      const float height = font.TextHeight(b->Text, size, descender);
      b->Width = PixelsToUnits(font.TextWidth(b->Text, size));
      b->Height = PixelsToUnits(height);
    } else {
      if (!FFullOptions) FFullOptions = FullShapeOptions(FMemo);
      std::shared_ptr<fonts::TShapedLine> glyphs =
          fonts::ShapeLine(font, b->Text, FLineRTL, *FFullOptions);
      const float height = glyphs->Height(size, descender);
      b->Width = PixelsToUnits(glyphs->Width(size));
      b->Height = PixelsToUnits(height);
      b->Glyphs = std::move(glyphs);
    }
    b->Descender = PixelsToUnits(descender);
    b->Pos.Left = FXOffset;
    b->Pos.Top = FYOffset;
    FXOffset += b->Width;
    FCurTextBlock = FMemo.TextBlockList().Add(std::move(b));
  }

  void AddSingleTextBlock(const std::string& text) {
    if (text.empty()) return;
    std::unique_ptr<TLumTextBlock> b = CreateTextBlock(false);
    b->Text = text;
    PlaceBlock(std::move(b));
  }

  // One block per piece between single spaces; empty pieces make none.
  void AddMultipleTextBlocks(const std::string& text) {
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find(' ', start);
      if (end == std::string::npos) end = text.size();
      AddSingleTextBlock(text.substr(start, end - start));
      start = end + 1;
    }
  }

  void HTMLOnFoundText(const std::string& text) {
    if (text.empty()) return;
    std::unique_ptr<TLumTextBlock> b = CreateTextBlock(!FLastURL.empty());
    b->Text = text;
    if (auto* link = dynamic_cast<TLumHTTPTextBlock*>(b.get())) {
      link->URL = FLastURL;
      link->FGColor = FMemo.LinkColor();
    }
    if (FLastFGColor != ReportColorNone) b->FGColor = FLastFGColor;
    if (FLastBGColor != ReportColorNone) b->BGColor = FLastBGColor;
    const bool bold = FState.Contains(htBold);
    const bool italic = FState.Contains(htItalic);
    if (bold || italic)
      b->FontName =
          fonts::gTTFontCache().FindPostScriptFontName(FMemo.Font()->Name(), bold, italic);
    PlaceBlock(std::move(b));
  }

  void HTMLOnFoundTag(const std::string& tag, const std::string& actualTag) {
    if (tag == "<B>") {
      FState.Include(htBold);
    } else if (tag == "</B>") {
      FState.Exclude(htBold);
    } else if (tag == "<I>") {
      FState.Include(htItalic);
    } else if (tag == "</I>") {
      FState.Exclude(htItalic);
    } else {
      const std::string name = THTMLParser::GetTagName(tag);
      if (name == "A") {
        // The link target keeps its letter case.
        FLastURL = THTMLParser::GetVal(actualTag, "href");
      } else if (name == "/A") {
        FLastURL.clear();
      } else if (name == "FONT") {
        const std::string color = THTMLParser::GetVal(tag, "color");
        if (!color.empty()) FLastFGColor = HTMLColorToLumReportColor(color, 0);
        const std::string bgColor = THTMLParser::GetVal(tag, "bgcolor");
        if (!bgColor.empty()) FLastBGColor = HTMLColorToLumReportColor(bgColor, 0);
      } else if (name == "/FONT") {
        FLastFGColor = ReportColorNone;
        FLastBGColor = ReportColorNone;
      }
    }
  }

  TLumReportCustomMemo& FMemo;
  const std::vector<uint8_t>* FDirections;
  fonts::TShapeOptions FQuickOptions;
  std::optional<fonts::TShapeOptions> FFullOptions;
  bool FLineRTL = false;
  TLumTextBlock* FCurTextBlock = nullptr;
  TLumReportHTMLTags FState;
  TLumReportUnits FXOffset = 0;
  TLumReportUnits FYOffset = 0;
  std::string FLastURL;
  TLumReportColor FLastFGColor = ReportColorNone;
  TLumReportColor FLastBGColor = ReportColorNone;
};

// Lines of the block list: [first, last) index ranges of consecutive blocks
// with equal tops.
struct TBlockLine {
  int First;
  int Last;
};

std::vector<TBlockLine> BlockLines(const TLumTextBlockList& list) {
  std::vector<TBlockLine> lines;
  for (int i = 0; i < list.Count(); ++i) {
    if (lines.empty() || list.Items(i)->Pos.Top != list.Items(i - 1)->Pos.Top)
      lines.push_back({i, i + 1});
    else
      lines.back().Last = i + 1;
  }
  return lines;
}

// The bracketed pieces of a memo text, one per "[" in order: the text from
// after it to the first "]" after it. Found in one pass; asking SubStr for
// each "[" in turn would walk the text once per bracket.
struct TBracketPiece {
  size_t Open = 0;        // index of the "["
  std::string_view Text;  // empty when no "]" follows
  int Position = -1;      // as SubStr gives it: 1-based index after the "["
  bool Closed = false;    // a "]" follows
  bool Nested = false;    // another "[" comes before that "]"
};

std::vector<TBracketPiece> BracketPieces(std::string_view text) {
  std::vector<TBracketPiece> pieces;
  size_t waiting = 0;  // pieces[waiting..] have not met their "]" yet
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[') {
      TBracketPiece p;
      p.Open = i;
      p.Position = static_cast<int>(i) + 2;
      pieces.push_back(p);
    } else if (text[i] == ']' && waiting < pieces.size()) {
      for (size_t k = waiting; k < pieces.size(); ++k) {
        pieces[k].Text = text.substr(pieces[k].Open + 1, i - pieces[k].Open - 1);
        pieces[k].Closed = true;
        pieces[k].Nested = k + 1 < pieces.size();
      }
      waiting = pieces.size();
    }
  }
  return pieces;
}

}  // namespace

// ---- text helpers ------------------------------------------------------------

int TokenCount(std::string_view text, char separator) {
  if (text.empty()) return 0;
  int n = 1;
  for (char c : text)
    if (c == separator) ++n;
  return n;
}

std::string Token(std::string_view text, char separator, int n) {
  if (n < 1) return {};
  size_t start = 0;
  for (int i = 1; i < n; ++i) {
    const size_t sep = text.find(separator, start);
    if (sep == std::string_view::npos) return {};
    start = sep + 1;
  }
  size_t end = text.find(separator, start);
  if (end == std::string_view::npos) end = text.size();
  return std::string(text.substr(start, end - start));
}

std::string SubStr(std::string_view text, char opening, char closing, int n, int& position) {
  position = -1;
  if (n < 1) return {};
  size_t open = std::string_view::npos;
  size_t from = 0;
  for (int i = 0; i < n; ++i) {
    open = text.find(opening, from);
    if (open == std::string_view::npos) return {};
    from = open + 1;
  }
  const size_t close = text.find(closing, open + 1);
  if (close == std::string_view::npos) return {};
  position = static_cast<int>(open) + 2;  // 1-based index after the opening
  return std::string(text.substr(open + 1, close - open - 1));
}

TLumReportColor HTMLColorToLumReportColor(std::string_view text, TLumReportColor defaultColor) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  size_t n = 0;
  while (n < text.size() && IsWordChar(text[n])) ++n;
  text = text.substr(0, n);
  if (text.size() != 3 && text.size() != 6) return defaultColor;
  for (char c : text)
    if (!IsHexDigit(c)) return defaultColor;
  uint8_t rgb[3];
  for (int i = 0; i < 3; ++i) {
    if (text.size() == 6)
      rgb[i] = static_cast<uint8_t>(HexValue(text[2 * i]) * 16 + HexValue(text[2 * i + 1]));
    else
      rgb[i] = static_cast<uint8_t>(HexValue(text[i]) * 17);
  }
  return RGBToReportColor(rgb[0], rgb[1], rgb[2]);
}

// ---- measuring ---------------------------------------------------------------

TLumReportUnits PixelsToMM(float px) {
  return PixelsToUnits(px);
}

int MMToPixels(TLumReportUnits mm) {
  return platform::RoundTo<int>(fonts::gTTFontCache().DPI() / 25.4 * mm);
}

fonts::TLumFontCacheItem& FindMemoFont(const std::string& fontName) {
  fonts::TLumFontCacheItem* item = fonts::gTTFontCache().FindFont(fontName);
  if (!item) throw EReportFontNotFound("Font not found: \"%s\"", fontName);
  return *item;
}

TLumReportUnits TextWidth(const TLumReportCustomMemo& memo, const std::string& text) {
  fonts::TLumFontCacheItem& font = FindMemoFont(memo.Font()->Name());
  return PixelsToUnits(font.TextWidth(text, MemoFontSize(memo)));
}

TLumReportUnits TextHeight(const TLumReportCustomMemo& memo, const std::string& text,
                           TLumReportUnits& descender) {
  fonts::TLumFontCacheItem& font = FindMemoFont(memo.Font()->Name());
  float d = 0;
  const float h = font.TextHeight(text, MemoFontSize(memo), d);
  descender = PixelsToUnits(d);
  return PixelsToUnits(h);
}

// ---- formulas ----------------------------------------------------------------

void ParseMemoText(const TLumReportCustomMemo& memo, expr::TLumExpressionParser& parser,
                   TLumMemoFormulas& formulas) {
  formulas.clear();
  // Such a memo prints its brackets as written: nothing to parse, and no
  // aggregate to keep.
  if (memo.Options().Contains(moDisableExpressions)) return;
  const std::string& text = memo.Text();
  const std::vector<TBracketPiece> pieces = BracketPieces(text);
  if (pieces.empty()) return;
  auto& nodes = formulas;
  nodes.resize(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].Text.empty()) continue;
    const std::string piece(pieces[i].Text);
    // Start from an empty parser, so that a text equal to the parser's last
    // one is parsed again.
    parser.SetExpression(std::string());
    parser.SetExpression(piece);
    expr::TLumExprNodePtr node;
    if (!parser.ExtractNode(node)) continue;
    if (node->HasAggregate()) node->InitAggregate();
    auto& entry = nodes[i];
    entry.Position = pieces[i].Position;
    entry.ExprNode = std::move(node);
  }
}

bool IsExprAtArrayPos(const TLumMemoFormulas& formulas, int position) {
  for (const auto& e : formulas)
    if (e.Position == position && e.ExprNode) return true;
  return false;
}

void ExpandMemoExpressions(TLumReportCustomMemo& copy, const TLumMemoFormulas* formulas) {
  // Without an opening bracket every piece is empty and the text stays: most
  // labels of a report end here.
  if (copy.Text().find('[') == std::string::npos) return;
  const std::string text = copy.Text();
  const std::vector<TBracketPiece> pieces = BracketPieces(text);

  // The value of every piece with a formula, in text order. Formula i
  // belongs to the i-th "[" of the design text, which the copy's text equals.
  std::vector<std::optional<std::string>> values(pieces.size());
  bool simple = true;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const TBracketPiece& p = pieces[i];
    if (p.Text.empty() || !formulas) continue;
    const auto& nodes = *formulas;
    if (i >= nodes.size() || !nodes[i].ExprNode) continue;
    if (nodes[i].Position != p.Position && !IsExprAtArrayPos(nodes, p.Position)) continue;
    values[i] = copy.ExpressionResultToString(nodes[i].ExprNode->NodeValue());
    if (values[i]->find_first_of("[]") != std::string::npos) simple = false;
  }
  for (const TBracketPiece& p : pieces)
    if (p.Closed && p.Nested) simple = false;

  std::string result;
  if (simple) {
    // No piece holds a "[" and no value a bracket, so replacing each formula's
    // "[piece]" everywhere in turn comes down to this: every bracketed piece
    // of the text takes the value of the first formula written the same way,
    // and pieces like no formula stay. One pass over the text.
    // A memo holds a few formulas as a rule and is expanded once per record,
    // so the first formula of a piece is looked up by a plain search; only a
    // text with many pieces gets a map.
    constexpr size_t kSearchLimit = 16;
    std::unordered_map<std::string_view, const std::string*> first;
    if (pieces.size() > kSearchLimit)
      for (size_t i = 0; i < pieces.size(); ++i)
        if (values[i]) first.emplace(pieces[i].Text, &*values[i]);
    auto valueOf = [&](std::string_view piece) -> const std::string* {
      if (pieces.size() > kSearchLimit) {
        const auto it = first.find(piece);
        return it == first.end() ? nullptr : it->second;
      }
      for (size_t i = 0; i < pieces.size(); ++i)
        if (values[i] && pieces[i].Text == piece) return &*values[i];
      return nullptr;
    };
    size_t from = 0;
    for (const TBracketPiece& p : pieces) {
      if (p.Text.empty()) continue;
      const std::string* value = valueOf(p.Text);
      if (!value) continue;
      result.append(text, from, p.Open - from);
      result += *value;
      from = p.Open + p.Text.size() + 2;
    }
    result.append(text, from, std::string::npos);
  } else {
    // Brackets inside pieces or values: each formula replaces its "[piece]"
    // everywhere in the text as it stands, one after the other.
    result = text;
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (!values[i]) continue;
      std::string pattern;
      pattern.reserve(pieces[i].Text.size() + 2);
      pattern += '[';
      pattern += pieces[i].Text;
      pattern += ']';
      if (result == pattern)
        result = std::move(*values[i]);
      else
        result = platform::StringReplace(result, pattern, *values[i], platform::rfReplaceAll);
    }
  }
  copy.SetText(result);
}

namespace {

// The macros of a text in which every "[" opens a macro that holds no other
// "[": their positions and lengths in text order, as the general expansion
// below would find them. False for any other text.
bool FlatMacroSpans(const std::string& d, std::vector<std::pair<size_t, size_t>>& spans) {
  for (size_t p = d.find('['); p != std::string::npos;) {
    if (p + 1 < d.size() && d[p + 1] == '[') return false;
    size_t q = p + 2;
    while (q + 1 < d.size() && d[q] != ']') {
      if (d[q] == '[') return false;
      ++q;
    }
    const size_t end = std::min(q, d.size() - 1);
    if (end > p && d[end] == '[') return false;
    spans.emplace_back(p, end - p + 1);
    p = d.find('[', end + 1);
  }
  return true;
}

}  // namespace

std::string ExpandMacroText(TLumReportElement& element, const std::string& text, bool isExpression,
                            const TLumReportRun* run) {
  TLumReportCustomBand* band = element.GetReportBand();
  TLumReportComponent* bandData = band ? band->GetData() : nullptr;
  TLumReportData* data = run ? run->DataOf(bandData) : dynamic_cast<TLumReportData*>(bandData);
  auto valueOf = [&](const std::string& inner) {
    try {
      if (data) {
        try {
          return data->GetFieldValue(inner).AsString();
        } catch (const platform::EVariantTypeCastError&) {
          return element.EvaluateExpressionAsText(inner);
        }
      }
      return element.EvaluateExpressionAsText(inner);
    } catch (const platform::EVariantTypeCastError&) {
      return "**unknown**: " + inner;
    } catch (const expr::EExprParser&) {
      return "**unknown**: " + inner;
    }
  };
  std::string d;
  bool expanded = false;
  std::vector<std::pair<size_t, size_t>> spans;
  if (text.find('[') == std::string::npos) {
    d = text;
    expanded = true;
  } else if (FlatMacroSpans(text, spans)) {
    // No macro nests and, as long as no value brings a "[", each macro
    // replacing all of its occurrences (ignoring letter case) in turn comes
    // down to this: every macro takes the value of the first one written the
    // same way. One pass, each distinct macro evaluated once.
    std::unordered_map<std::string, std::string> values;  // by lower-case macro
    values.reserve(spans.size());
    d.reserve(text.size());
    expanded = true;
    size_t from = 0;
    for (const auto& [p, n] : spans) {
      d.append(text, from, p - from);
      std::string key = platform::LowerCase(std::string_view(text).substr(p, n));
      auto it = values.find(key);
      if (it == values.end()) {
        std::string value = valueOf(n >= 2 ? text.substr(p + 1, n - 2) : std::string());
        if (value.find('[') != std::string::npos) {
          expanded = false;
          break;
        }
        it = values.emplace(std::move(key), std::move(value)).first;
      }
      d += it->second;
      from = p + n;
    }
    if (expanded) d.append(text, from, std::string::npos);
  }
  if (!expanded) {
    d = text;
    size_t p = d.find('[');  // 0-based
    bool restart = false;
    while (p != std::string::npos || restart) {
      if (restart) {
        p = d.find('[');
        restart = false;
        if (p == std::string::npos) break;
      }
      // The macro runs to the first "]" from p + 2 on (or the last character);
      // an inner "[" moves p, so the innermost macro goes first, and has the
      // search start again from the first "[" afterwards.
      size_t q = p + 2;
      while (q + 1 < d.size()) {
        if (d[q] == '[') {
          p = q;
          restart = true;
        } else if (d[q] == ']') {
          break;
        }
        ++q;
      }
      const std::string macro = d.substr(p, q - p + 1);
      const std::string value =
          valueOf(macro.size() >= 2 ? macro.substr(1, macro.size() - 2) : std::string());
      d = platform::StringReplace(d, macro, value, platform::rfReplaceAll | platform::rfIgnoreCase);
      p = d.find('[', p + value.size());
    }
  }
  if (data && isExpression) {
    try {
      d = element.EvaluateExpressionAsText(d);
    } catch (const std::exception& e) {
      std::cout << "ERROR in expression: " << e.what() << std::endl;
    }
  }
  return d;
}

// ---- layout ------------------------------------------------------------------

namespace {

// Each paragraph of the text (CR, LF and CRLF end one) through the wrapper.
template <class TWrapper>
void WrapParagraphs(TWrapper&& wrapper, const std::string& text, std::vector<std::string>& lines) {
  const std::string_view all(text);
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const char c = all[i];
    if (c != '\r' && c != '\n') continue;
    wrapper.AddLine(all.substr(start, i - start), lines);
    if (c == '\r' && i + 1 < all.size() && all[i + 1] == '\n') ++i;
    start = i + 1;
  }
  wrapper.AddLine(all.substr(start), lines);
}

}  // namespace

namespace {

void WrapTextLines(TLumReportCustomMemo& memo, const std::string& text,
                   std::vector<std::string>& lines, TLumReportUnits& lineHeight,
                   TLumReportUnits width, std::vector<uint8_t>* directions) {
  if (directions) directions->clear();
  if (text.empty() || width == 0) return;
  fonts::TLumFontCacheItem& font = FindMemoFont(memo.Font()->Name());
  const float size = MemoFontSize(memo);
  // Markup tags are not printed, so they take no room on a line.
  const bool markup = memo.Options().Contains(moAllowHTML);
  if (!markup && !fonts::IsSimpleText(font, text, QuickShapeOptions(memo))) {
    float descender = 0;
    const float height = font.TextHeight(text, size, descender);
    float shapedHeight = height + descender;
    lines.clear();
    const TLumReportTextAlignment& ta = *memo.TextAlignment();
    TLumReportUnits available = width - ta.LeftMargin() - ta.RightMargin();
    if (!(available > 0)) available = 0;
    const fonts::TShapeOptions options = FullShapeOptions(memo);
    WrapParagraphs(TShapedParagraphWrapper(memo, font, size, MMToPixels(available), options,
                                           directions, shapedHeight),
                   text, lines);
    lineHeight = PixelsToMM(shapedHeight);
    return;
  }
  const float fullWidth =
      markup ? TMarkupParagraphWrapper(memo, size, 0).Width(text) : font.TextWidth(text, size);
  float descender = 0;
  const float height = font.TextHeight(text, size, descender);
  lineHeight = PixelsToMM(height + descender);
  lines.clear();
  const TLumReportTextAlignment& ta = *memo.TextAlignment();
  TLumReportUnits available = width - ta.LeftMargin() - ta.RightMargin();
  // A memo narrower than its margins has no room at all (never less).
  if (!(available > 0)) available = 0;
  const int maxWidth = MMToPixels(available);
  if (text.find_first_of("\r\n") == std::string::npos &&
      fullWidth <= static_cast<float>(maxWidth)) {
    lines.push_back(text);
    return;
  }
  if (markup)
    WrapParagraphs(TMarkupParagraphWrapper(memo, size, maxWidth), text, lines);
  else
    WrapParagraphs(TParagraphWrapper(font, size, maxWidth), text, lines);
}

}  // namespace

void WrapText(TLumReportCustomMemo& memo, const std::string& text, std::vector<std::string>& lines,
              TLumReportUnits& lineHeight, TLumReportUnits width) {
  WrapTextLines(memo, text, lines, lineHeight, width, nullptr);
}

void PrepareTextBlocks(TLumReportCustomMemo& memo) {
  TTextBlockMaker(memo, nullptr).Run();
}

void CullTextOutOfBounds(TLumReportCustomMemo& memo) {
  const TLumReportUnits h = MemoLayout(memo).Height();
  TLumTextBlockList& list = memo.TextBlockList();
  for (int i = list.Count() - 1; i >= 0; --i) {
    const TLumTextBlock& b = *list.Items(i);
    const TLumReportUnits depth = b.Height + b.Descender;
    bool remove = b.Pos.Top >= h;
    // A block that starts inside ends below only when depth > 0.
    if (!remove && b.Pos.Top + depth > h)
      remove = (h - b.Pos.Top) / depth * 100 < static_cast<TLumReportUnits>(memo.CullThreshold());
    if (remove) list.Delete(i);
  }
}

void ApplyVertTextAlignment(TLumReportCustomMemo& memo) {
  TLumTextBlockList& list = memo.TextBlockList();
  if (list.Empty()) return;
  const TLumReportTextAlignment& ta = *memo.TextAlignment();
  const TLumReportUnits height = MemoLayout(memo).Height();
  const TLumReportUnits ls = memo.LineSpacing();
  const std::vector<TBlockLine> lines = BlockLines(list);
  auto depth = [&](int i) { return list.Items(i)->Height + list.Items(i)->Descender; };
  auto placeDownwards = [&](TLumReportUnits y) {
    for (const TBlockLine& line : lines) {
      for (int i = line.First; i < line.Last; ++i) list.Items(i)->Pos.Top = y;
      y += ls + depth(line.Last - 1);
    }
  };
  switch (ta.Vertical()) {
    case tlTop:
      if (ta.TopMargin() != 0) placeDownwards(ta.TopMargin());
      break;
    case tlCenter: {
      TLumReportUnits total = depth(lines.front().First);
      for (size_t k = 1; k < lines.size(); ++k) total += ls + depth(lines[k].First);
      placeDownwards((height - total) / 2);
      break;
    }
    case tlBottom: {
      TLumReportUnits y = height - depth(list.Count() - 1) - ta.BottomMargin();
      for (size_t k = lines.size(); k-- > 0;) {
        for (int i = lines[k].First; i < lines[k].Last; ++i) list.Items(i)->Pos.Top = y;
        y -= ls + depth(lines[k].First);
      }
      break;
    }
  }
}

namespace {

// A line of a right-to-left paragraph: its blocks (in logical order) go from
// right to left, and the alignment reads as start and end: taLeftJustified
// puts the line against the right edge (less the right margin),
// taRightJustified against the left edge (plus the left margin); centred and
// justified lines are the mirror images of left-to-right ones.
void PlaceRightToLeftLine(TLumTextBlockList& list, const TBlockLine& line,
                          const TLumReportTextAlignment& ta, TLumReportUnits width,
                          TLumReportUnits sum) {
  TLumReportUnits right = 0;  // right edge of the first block
  TLumReportUnits gap = 0;
  switch (ta.Horizontal()) {
    case taLeftJustified:
      right = width - ta.RightMargin();
      break;
    case taRightJustified:
      right = ta.LeftMargin() + sum;
      break;
    case taCentered: {
      TLumReportUnits x = (width - sum) / 2;
      if (x < 0) x = 0;
      right = x + sum;
      break;
    }
    case taWidth: {
      right = width - ta.RightMargin();
      const int count = line.Last - line.First;
      if (count > 1)
        gap = (width - ta.LeftMargin() - ta.RightMargin() - sum) /
              static_cast<TLumReportUnits>(count - 1);
      break;
    }
  }
  for (int i = line.First; i < line.Last; ++i) {
    right -= list.Items(i)->Width;
    list.Items(i)->Pos.Left = right;
    right -= gap;
  }
}

}  // namespace

void ApplyHorzTextAlignment(TLumReportCustomMemo& memo) {
  TLumTextBlockList& list = memo.TextBlockList();
  const TLumReportTextAlignment& ta = *memo.TextAlignment();
  const TLumReportUnits width = MemoLayout(memo).Width();
  for (const TBlockLine& line : BlockLines(list)) {
    TLumReportUnits sum = 0;
    for (int i = line.First; i < line.Last; ++i) sum += list.Items(i)->Width;
    if (list.Items(line.First)->RightToLeft) {
      PlaceRightToLeftLine(list, line, ta, width, sum);
      continue;
    }
    switch (ta.Horizontal()) {
      case taLeftJustified:
        if (ta.LeftMargin() != 0)
          for (int i = line.First; i < line.Last; ++i) list.Items(i)->Pos.Left += ta.LeftMargin();
        break;
      case taRightJustified: {
        TLumReportUnits x = width - ta.RightMargin();
        for (int i = line.Last - 1; i >= line.First; --i) {
          x -= list.Items(i)->Width;
          list.Items(i)->Pos.Left = x;
        }
        break;
      }
      case taCentered: {
        TLumReportUnits x = (width - sum) / 2;
        if (x < 0) x = 0;
        for (int i = line.First; i < line.Last; ++i) {
          list.Items(i)->Pos.Left = x;
          x += list.Items(i)->Width;
        }
        break;
      }
      case taWidth: {
        const int count = line.Last - line.First;
        if (count == 1) {
          list.Items(line.First)->Pos.Left = ta.LeftMargin();
          break;
        }
        const TLumReportUnits gap = (width - ta.LeftMargin() - ta.RightMargin() - sum) /
                                    static_cast<TLumReportUnits>(count - 1);
        TLumReportUnits x = ta.LeftMargin();
        for (int i = line.First; i < line.Last; ++i) {
          list.Items(i)->Pos.Left = x;
          x += list.Items(i)->Width + gap;
        }
        break;
      }
    }
  }
}

namespace {

// No page holds more than a few thousand lines: a memo far beyond that is a
// mistake (a whole file pulled into one memo), and laying it out would take
// gigabytes before a line of it could print.
constexpr size_t kMaxMemoLines = 50000;

int64_t MemoTextLimit() {
  static const int64_t limit = platform::SizeLimit("LUMREPORT_MAX_TEXT_SIZE", int64_t{4} << 20);
  return limit;
}

std::string MemoName(const TLumReportCustomMemo& memo) {
  return memo.Name().empty() ? memo.RTName() : memo.Name();
}

}  // namespace

void RecalcMemoLayout(TLumReportCustomMemo& copy, bool textBlocks) {
  copy.TextBlockList().Clear();
  std::vector<std::string>& lines = copy.TextLines();
  lines.clear();
  if (static_cast<int64_t>(copy.Text().size()) > MemoTextLimit())
    ReportError(
        "Memo \"%s\": its text of %s is longer than the limit of %s "
        "(LUMREPORT_MAX_TEXT_SIZE raises it)",
        MemoName(copy), platform::SizeText(static_cast<int64_t>(copy.Text().size())),
        platform::SizeText(MemoTextLimit()));
  // Wrapping never makes more lines than the text has bytes plus one, so a
  // shorter text cannot reach the line limit: a memo that does not stretch
  // needs no wrapping then.
  if (!textBlocks && copy.StretchMode() == smDontStretch && copy.Text().size() < kMaxMemoLines)
    return;
  TLumReportUnits lineHeight = 0;
  std::vector<uint8_t> directions;
  if (copy.Options().Contains(moDisableWordWrap))
    lines.push_back(copy.Text());
  else
    WrapTextLines(copy, copy.Text(), lines, lineHeight, MemoLayout(copy).Width(), &directions);
  if (lines.size() > kMaxMemoLines)
    ReportError("Memo \"%s\": its text makes %d lines, more than the limit of %d", MemoName(copy),
                static_cast<int64_t>(lines.size()), static_cast<int64_t>(kMaxMemoLines));
  const TLumReportTextAlignment& ta = *copy.TextAlignment();
  if (copy.StretchMode() != smDontStretch)
    copy.ApplyStretchMode(static_cast<TLumReportUnits>(lines.size()) *
                              (lineHeight + copy.LineSpacing()) +
                          ta.TopMargin() + ta.BottomMargin());
  if (!textBlocks) return;
  TTextBlockMaker(copy, directions.empty() ? nullptr : &directions).Run();
  if (copy.StretchMode() == smDontStretch) CullTextOutOfBounds(copy);
  ApplyVertTextAlignment(copy);
  ApplyHorzTextAlignment(copy);
}

}  // namespace lum::report
