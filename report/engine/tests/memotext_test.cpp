// Memo text at run time: word wrap (checked against a plain prefix-by-prefix
// implementation of the wrapping rule), text blocks with markup, culling,
// alignment, the whole layout of a copy, formulas in brackets and the bracket
// macros of check boxes. Text is measured with the bundled Liberation Sans.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "expr/lumexprpars.h"
#include "fonts/lumshape.h"
#include "fonts/lumttf.h"
#include "platform/strutils.h"
#include "report/data/lumreportdb.h"
#include "report/engine/lumreportmemotext.h"
#include "report/engine/tests/engine_test_util.h"
#include "report/model/lumreport.h"
#include "report/model/lumreportbands.h"
#include "report/model/lumreportpage.h"
#include "report/model/lumreportruntime.h"

namespace lum::report {
namespace {

using test::LoadBundledFonts;

using fonts::gTTFontCache;
using fonts::TLumFontCacheItem;

const char* const kFont = "Liberation Sans";

// A report with one page, a data band and a memo on it that behaves as a
// rendered copy (it has a run-time layout).
struct MemoFixture {
  TLumCustomReport report{nullptr};
  TLumReportPage* page;
  TLumReportDataBand* band;
  TLumReportMemo* memo;

  explicit MemoFixture(TLumReportRect pos = {0, 0, 50, 20}, int fontSize = 10) {
    LoadBundledFonts();
    page = new TLumReportPage(&report);
    band = new TLumReportDataBand(&report);
    band->SetParent(page);
    memo = new TLumReportMemo(&report);
    memo->SetParent(band);
    memo->Font()->SetName(kFont);
    memo->Font()->SetSize(fontSize);
    memo->Layout()->SetPos(pos);
    memo->InitRTLayout();
  }
  void Lines(std::vector<std::string> lines) { memo->TextLines() = std::move(lines); }
  std::vector<std::string> BlockTexts() const {
    std::vector<std::string> r;
    for (const auto& b : memo->TextBlockList().List()) r.push_back(b->Text);
    return r;
  }
  TLumTextBlock& Block(int i) const { return *memo->TextBlockList().Items(i); }
};

TLumFontCacheItem& Regular() {
  LoadBundledFonts();
  return *gTTFontCache().FindFont(kFont);
}

float Px(const std::string& text, float size) {
  return Regular().TextWidth(text, size);
}

// ---- word wrap ---------------------------------------------------------------------

// The wrapping rule taken literally: every prefix is measured on its own.
// Characters are code points. When not even the first character fits, the
// whole first word goes on the line.
std::vector<std::string> ReferenceWrap(const std::string& text, float size, int maxWidth) {
  TLumFontCacheItem& font = Regular();
  const auto limit = static_cast<float>(maxWidth);
  std::vector<std::string> lines;
  if (text.find_first_of("\r\n") == std::string::npos && font.TextWidth(text, size) <= limit)
    return {text};
  using Chars = std::vector<std::string>;
  auto join = [](const Chars& s, size_t n) {
    std::string t;
    for (size_t i = 0; i < n; ++i) t += s[i];
    return t;
  };
  auto width = [&](const Chars& s, size_t n) { return font.TextWidth(join(s, n), size); };
  auto addLine = [&](Chars s) {
    float w = width(s, s.size());
    if (s.size() < 2 || w <= limit) {
      if (!s.empty()) lines.push_back(join(s, s.size()));
      return;
    }
    while (w > limit) {
      size_t n = s.size();
      do --n;
      while (width(s, n) > limit);
      const size_t fit = n;
      while (n > 0 && s[n - 1] != " ") --n;
      if (n == 0) {
        n = fit;
        while (n < s.size() && (n == 0 || s[n - 1] != " ")) ++n;
      }
      lines.push_back(join(s, n));
      s.erase(s.begin(), s.begin() + static_cast<ptrdiff_t>(n));
      w = width(s, s.size());
    }
    if (!s.empty()) lines.push_back(join(s, s.size()));
  };
  Chars buffer;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t from = pos;
    platform::UTF8Next(text, pos);
    std::string ch = text.substr(from, pos - from);
    if (ch == "\r" || ch == "\n") {
      addLine(buffer);
      buffer.clear();
      if (ch == "\r" && pos < text.size() && text[pos] == '\n') ++pos;
    } else {
      buffer.push_back(std::move(ch));
    }
  }
  addLine(buffer);
  return lines;
}

std::vector<std::string> Wrap(MemoFixture& f, const std::string& text, float widthMM) {
  std::vector<std::string> lines{"untouched"};
  TLumReportUnits lineHeight = -1;
  WrapText(*f.memo, text, lines, lineHeight, widthMM);
  return lines;
}

TEST(MemoWrap, MatchesTheRuleMeasuredPrefixByPrefix) {
  const std::string texts[] = {
      "aaa bbb ccc",
      "The quick brown fox jumps over the lazy dog",
      "Supercalifragilisticexpialidocious word",
      "a Supercalifragilisticexpialidocious b c",
      "line1\r\n\r\nline2 with more words in it",
      "a\rb\nc\r\nd\n\r e",
      "\n\nx\n",
      "trailing spaces   ",
      "  leading and  double  spaces",
      "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
      "W",
      "Gr\xc3\xbc\xc3\x9f"
      "e aus K\xc3\xb6ln \xe2\x80\x93 sch\xc3\xb6ne Gr\xc3\xbc\xc3\x9f"
      "e \xf0\x9f\x98\x80 \xe2\x82\xac",
      "bad \xe2\x82 bytes\xff here \xf0\x9f\x98",
  };
  const float widths[] = {0.2f, 3, 8, 15, 25, 40, 80, 300};
  const int sizes[] = {6, 10, 24, 72};
  const float margins[][2] = {{0, 0}, {2, 3}};
  for (int size : sizes) {
    MemoFixture f({0, 0, 50, 20}, size);
    for (const auto& m : margins) {
      f.memo->TextAlignment()->SetLeftMargin(m[0]);
      f.memo->TextAlignment()->SetRightMargin(m[1]);
      for (float width : widths) {
        const float room = width - m[0] - m[1];
        const int maxWidth = MMToPixels(room > 0 ? room : 0);
        for (const std::string& text : texts) {
          // The reference measures glyph by glyph; a character no font has
          // (the emoji) makes the text shaped: one missing-glyph box for it.
          if (!fonts::IsSimpleText(FindMemoFont(f.memo->Font()->Name()), text,
                                   fonts::TShapeOptions{}))
            continue;
          f.memo->SetText(text);
          EXPECT_EQ(Wrap(f, text, width), ReferenceWrap(text, static_cast<float>(size), maxWidth))
              << "size " << size << ", width " << width << ", margins " << m[0] << "/" << m[1]
              << ", text \"" << text << "\"";
        }
      }
    }
  }
}

TEST(MemoWrap, Cases) {
  MemoFixture f;
  f.memo->TextAlignment()->SetLeftMargin(0);
  f.memo->TextAlignment()->SetRightMargin(0);
  const float size = 10;
  // Only two words of 'aaa bbb ccc' fit: the first line keeps its space.
  {
    const float px = Px("aaa bbb ", size) + 1;
    ASSERT_LT(px, Px("aaa bbb c", size));
    f.memo->SetText("aaa bbb ccc");
    EXPECT_EQ(Wrap(f, "aaa bbb ccc", px * 25.4f / 96),
              (std::vector<std::string>{"aaa bbb ", "ccc"}));
  }
  // A word wider than the memo stays whole on its own line, past the edge.
  {
    const std::string text = "a Supercalifragilisticexpialidocious b";
    f.memo->SetText(text);
    const auto lines = Wrap(f, text, 15);
    EXPECT_EQ(lines, (std::vector<std::string>{"a ", "Supercalifragilisticexpialidocious ", "b"}));
    EXPECT_GT(Px(lines[1], size), static_cast<float>(MMToPixels(15)));
  }
  // CR LF CR LF: the empty line between is dropped; CR, LF and CRLF break.
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } breaks[] = {
      {"line1\r\n\r\nline2", {"line1", "line2"}},
      {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"\n\r\n", {}},
      {"end \n", {"end "}},
  };
  for (const auto& c : breaks) {
    f.memo->SetText(c.text);
    EXPECT_EQ(Wrap(f, c.text, 50), c.lines) << c.text;
  }
  // A line that fits keeps its trailing spaces.
  f.memo->SetText("fits   ");
  EXPECT_EQ(Wrap(f, "fits   ", 50), std::vector<std::string>{"fits   "});
  // Line height: cap height + descender of the font.
  TLumReportUnits lineHeight = 0;
  std::vector<std::string> lines;
  WrapText(*f.memo, "fits", lines, lineHeight, 50);
  float descender = 0;
  const float capHeight = Regular().TextHeight("", size, descender);
  EXPECT_FLOAT_EQ(lineHeight, PixelsToMM(capHeight + descender));
}

TEST(MemoWrap, EmptyTextOrZeroWidthChangesNothing) {
  MemoFixture f;
  std::vector<std::string> lines{"kept"};
  TLumReportUnits lineHeight = 7;
  WrapText(*f.memo, "", lines, lineHeight, 50);
  WrapText(*f.memo, "some text", lines, lineHeight, 0);
  EXPECT_EQ(lines, std::vector<std::string>{"kept"});
  EXPECT_EQ(lineHeight, 7);
}

// A memo narrower than its margins (negative room) and one where not even the
// first character fits: the wrap ends, every word on a line of its own.
TEST(MemoWrap, NoRoomStillPutsEveryWordOnALine) {
  MemoFixture f({0, 0, 2, 20}, 72);
  f.memo->TextAlignment()->SetLeftMargin(3);
  f.memo->SetText("ab cd\nefg");
  EXPECT_EQ(Wrap(f, f.memo->Text(), 2), (std::vector<std::string>{"ab ", "cd", "efg"}));
  f.memo->TextAlignment()->SetLeftMargin(0);
  // 0.3 mm is 1 pixel: no character of a 72 point font fits.
  f.memo->SetText("W x");
  EXPECT_EQ(Wrap(f, "W x", 0.3f), (std::vector<std::string>{"W ", "x"}));
}

// Markup tags are not printed: with moAllowHTML they take no room on a line.
TEST(MemoWrap, MarkupTagsTakeNoRoom) {
  MemoFixture f;
  const std::string plain = "Active customer";
  // Room for the text, its margins (1 + 1) and a trailing space.
  const TLumReportUnits width = TextWidth(*f.memo, plain + " ") + 2 + 0.1f;
  const std::string marked = "<FONT color=\"#ff0000\">Active</FONT> customer";
  ASSERT_GT(TextWidth(*f.memo, marked) + 2, width);
  EXPECT_EQ(Wrap(f, marked, width),
            (std::vector<std::string>{"<FONT ", "color=\"#ff0000\">Active</FONT> ", "customer"}));
  f.memo->SetOptions(TLumReportMemoOptions{moAllowHTML});
  EXPECT_EQ(Wrap(f, marked, width), (std::vector<std::string>{marked}));
  EXPECT_EQ(
      Wrap(f, marked + " and more", width),
      (std::vector<std::string>{"<FONT color=\"#ff0000\">Active</FONT> customer ", "and more"}));
}

// Bold and italic runs are wider than the regular face says: the wrap
// measures each run in the face its text block is drawn in. So a line of more
// than one word ends within the memo, and the first word of the next line
// would not have fitted on it.
TEST(MemoWrap, MarkupRunsAreMeasuredInTheirFace) {
  MemoFixture f({0, 0, 50, 200});
  f.memo->SetOptions(TLumReportMemoOptions{moAllowHTML});
  const std::string text =
      "<B>Wide bold words</B> then plain ones, <I>some italic</I> and <B><I>bold "
      "italic</I></B> again <B>MMMM WWWW MMMM WWWW mmmm</B> end\n<B>carried on</B> and "
      "<B>on to the next paragraph</B>";
  // Width of each line as its text blocks measure it (markup carries over).
  auto blockWidths = [&f](const std::vector<std::string>& lines) {
    f.Lines(lines);
    f.memo->TextBlockList().Clear();
    PrepareTextBlocks(*f.memo);
    std::vector<TLumReportUnits> widths;
    float top = -1;
    for (const auto& b : f.memo->TextBlockList().List()) {
      if (widths.empty() || b->Pos.Top != top) widths.push_back(0);
      top = b->Pos.Top;
      widths.back() += b->Width;
    }
    return widths;
  };
  auto printed = [](const std::string& line) {
    std::string r;
    bool inTag = false;
    for (char c : line) {
      if (c == '<') inTag = true;
      if (!inTag) r += c;
      if (c == '>') inTag = false;
    }
    return r;
  };
  int checkedLines = 0;
  for (float width = 20; width <= 90; width += 0.5f) {
    f.memo->SetText(text);
    const std::vector<std::string> lines = Wrap(f, text, width);
    const TLumReportUnits room = PixelsToMM(static_cast<float>(MMToPixels(width - 2))) + 0.01f;
    const std::vector<TLumReportUnits> widths = blockWidths(lines);
    ASSERT_EQ(widths.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string words = printed(lines[i]);
      words.erase(words.find_last_not_of(' ') + 1);
      if (words.find(' ') == std::string::npos) continue;
      ++checkedLines;
      EXPECT_LE(widths[i], room) << "width " << width << ", line \"" << lines[i] << "\"";
    }
    // Each line but a paragraph's last is as long as it can be.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      const std::string& next = lines[i + 1];
      if (next.rfind("<B>carried", 0) == 0) continue;  // a new paragraph
      const size_t space = next.find(' ');
      std::vector<std::string> longer(lines.begin(), lines.begin() + static_cast<ptrdiff_t>(i));
      longer.push_back(lines[i] +
                       next.substr(0, space == std::string::npos ? next.size() : space + 1));
      EXPECT_GT(blockWidths(longer).back(), room - 0.02f)
          << "width " << width << ", line \"" << lines[i] << "\"";
    }
  }
  EXPECT_GT(checkedLines, 100);
}

TEST(MemoWrap, UnknownFont) {
  MemoFixture f;
  f.memo->Font()->SetName("No Such Font");
  f.memo->SetText("text");
  try {
    Wrap(f, "text", 50);
    FAIL() << "no error";
  } catch (const EReportFontNotFound& e) {
    EXPECT_EQ(e.Message(), "Font not found: \"No Such Font\"");
  }
  // A block that cannot be measured is not kept.
  f.Lines({"text"});
  EXPECT_THROW(PrepareTextBlocks(*f.memo), EReportFontNotFound);
  EXPECT_TRUE(f.memo->TextBlockList().Empty());
}

// ---- text blocks ---------------------------------------------------------------------

TEST(MemoBlocks, PlainLinesAndWidthSplit) {
  MemoFixture f;
  f.memo->SetLineSpacing(1);
  f.Lines({"first line", "second"});
  PrepareTextBlocks(*f.memo);
  ASSERT_EQ(f.BlockTexts(), (std::vector<std::string>{"first line", "second"}));
  const TLumTextBlock& a = f.Block(0);
  EXPECT_EQ(a.FontName, kFont);
  EXPECT_FLOAT_EQ(a.Width, TextWidth(*f.memo, "first line"));
  TLumReportUnits d = 0;
  EXPECT_FLOAT_EQ(a.Height, TextHeight(*f.memo, "x", d));
  EXPECT_FLOAT_EQ(a.Descender, d);
  EXPECT_EQ(a.Pos.Top, 0);
  EXPECT_FLOAT_EQ(f.Block(1).Pos.Top, a.Height + a.Descender + 1);
  EXPECT_EQ(a.BGColor, ReportColorNone);

  // taWidth: one block per word; empty pieces make none.
  f.memo->TextBlockList().Clear();
  f.memo->TextAlignment()->SetHorizontal(taWidth);
  f.Lines({"a  b c"});
  PrepareTextBlocks(*f.memo);
  EXPECT_EQ(f.BlockTexts(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FLOAT_EQ(f.Block(2).Pos.Left, f.Block(0).Width + f.Block(1).Width);
}

TEST(MemoBlocks, Markup) {
  MemoFixture f;
  f.memo->SetOptions({moAllowHTML});
  f.memo->Font()->SetColor(0x123456);
  f.memo->SetLinkColor(0x0000FF);
  struct Expect {
    std::string text;
    std::string font;
    TLumReportColor fg;
    TLumReportColor bg = ReportColorNone;
    std::string url;  // "-" for a block that is no link
  };
  const struct {
    std::vector<std::string> lines;
    std::vector<Expect> blocks;
  } cases[] = {
      {{"a <B>b</B> c"},
       {{"a ", kFont, 0x123456, ReportColorNone, "-"},
        {"b", "LiberationSans-Bold", 0x123456, ReportColorNone, "-"},
        {" c", kFont, 0x123456, ReportColorNone, "-"}}},
      {{"<I>i</I><b><i>bi"},
       {{"i", "LiberationSans-Italic", 0x123456, ReportColorNone, "-"},
        {"bi", "LiberationSans-BoldItalic", 0x123456, ReportColorNone, "-"}}},
      {{"<FONT color=#ff0000>x</FONT>y"},
       {{"x", kFont, 0xFF0000, ReportColorNone, "-"},
        {"y", kFont, 0x123456, ReportColorNone, "-"}}},
      {{"<FONT color=red>x"}, {{"x", kFont, 0, ReportColorNone, "-"}}},
      {{"<font color=\"#f80\" bgcolor=#00ff00>x"}, {{"x", kFont, 0xFF8800, 0x00FF00, "-"}}},
      {{"<A href=Page2.html>here</A> there"},
       {{"here", kFont, 0x0000FF, ReportColorNone, "Page2.html"},
        {" there", kFont, 0x123456, ReportColorNone, "-"}}},
      // A font colour wins over the link colour.
      {{"<a href='x y'><FONT color=#00ff00>g</FONT>"},
       {{"g", kFont, 0x00FF00, ReportColorNone, "x y"}}},
      // Style, colour and link carry over from line to line.
      {{"<B><a href=u>a", "b</B></a>", "c"},
       {{"a", "LiberationSans-Bold", 0x0000FF, ReportColorNone, "u"},
        {"b", "LiberationSans-Bold", 0x0000FF, ReportColorNone, "u"},
        {"c", kFont, 0x123456, ReportColorNone, "-"}}},
      // Unknown and unterminated tags, an open quote at the end.
      {{"<U>a<B", "x<A href=\"y"},
       {{"a", kFont, 0x123456, ReportColorNone, "-"},
        {"x", kFont, 0x123456, ReportColorNone, "-"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.front());
    f.memo->TextBlockList().Clear();
    f.Lines(c.lines);
    PrepareTextBlocks(*f.memo);
    ASSERT_EQ(f.memo->TextBlockList().Count(), static_cast<int>(c.blocks.size()));
    TLumReportUnits left = 0;
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      const TLumTextBlock& b = f.Block(static_cast<int>(i));
      const Expect& e = c.blocks[i];
      EXPECT_EQ(b.Text, e.text);
      EXPECT_EQ(b.FontName, e.font);
      EXPECT_EQ(b.FGColor, e.fg);
      EXPECT_EQ(b.BGColor, e.bg);
      const auto* link = dynamic_cast<const TLumHTTPTextBlock*>(&b);
      EXPECT_EQ(link ? link->URL : "-", e.url);
      // Each block is measured in the face it is drawn in.
      EXPECT_FLOAT_EQ(b.Width, PixelsToMM(FindMemoFont(e.font).TextWidth(e.text, 10)));
      if (i > 0 && b.Pos.Top == f.Block(static_cast<int>(i) - 1).Pos.Top) {
        EXPECT_FLOAT_EQ(b.Pos.Left, left);
      }
      left = b.Pos.Left + b.Width;
    }
  }
  // The bold face is wider than the regular one for "b".
  EXPECT_NE(FindMemoFont("LiberationSans-Bold").TextWidth("b", 10),
            FindMemoFont(kFont).TextWidth("b", 10));
}

TEST(MemoBlocks, HTMLColorToLumReportColor) {
  const struct {
    const char* text;
    TLumReportColor color;
  } cases[] = {
      {"#ff0000", 0xFF0000},
      {"00FF00", 0x00FF00},
      {"#f80", 0xFF8800},
      {"#abc;x", 0xAABBCC},
      {"red", 7},
      {"#ff00", 7},
      {"#gg0000", 7},
      {"", 7},
      {"#ff0000ff", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(HTMLColorToLumReportColor(c.text, 7), c.color) << c.text;
}

// ---- culling and alignment -------------------------------------------------------------

// Blocks at the given tops, each `width` wide, with height 3 and descender 1.
void SetBlocks(MemoFixture& f, std::vector<std::pair<TLumReportUnits, TLumReportUnits>> topWidth) {
  f.memo->TextBlockList().Clear();
  for (const auto& [top, width] : topWidth) {
    auto b = std::make_unique<TLumTextBlock>();
    b->Pos.Top = top;
    b->Width = width;
    b->Height = 3;
    b->Descender = 1;
    f.memo->TextBlockList().Add(std::move(b));
  }
}

std::vector<TLumReportUnits> Tops(const MemoFixture& f) {
  std::vector<TLumReportUnits> r;
  for (const auto& b : f.memo->TextBlockList().List()) r.push_back(b->Pos.Top);
  return r;
}

std::vector<TLumReportUnits> Lefts(const MemoFixture& f) {
  std::vector<TLumReportUnits> r;
  for (const auto& b : f.memo->TextBlockList().List()) r.push_back(b->Pos.Left);
  return r;
}

TEST(MemoAlign, Cull) {
  MemoFixture f({0, 0, 50, 10});
  f.memo->SetCullThreshold(75);
  // Lines of 4 with spacing 1: the third (top 10 = height) goes, the second
  // (bottom 9) stays.
  SetBlocks(f, {{0, 5}, {5, 5}, {10, 5}});
  CullTextOutOfBounds(*f.memo);
  EXPECT_EQ(Tops(f), (std::vector<TLumReportUnits>{0, 5}));
  // Cut by the bottom: 2 of 4 visible is 50 %.
  SetBlocks(f, {{8, 5}});
  CullTextOutOfBounds(*f.memo);
  EXPECT_TRUE(f.memo->TextBlockList().Empty());
  f.memo->SetCullThreshold(50);
  SetBlocks(f, {{8, 5}});
  CullTextOutOfBounds(*f.memo);
  EXPECT_EQ(f.memo->TextBlockList().Count(), 1);
}

TEST(MemoAlign, Vertical) {
  const struct {
    TLumReportVertTextAlignment v;
    TLumReportUnits topMargin, bottomMargin;
    std::vector<TLumReportUnits> tops;
  } cases[] = {
      {tlTop, 0, 0, {0, 0, 5}},
      {tlTop, 2, 0, {2, 2, 8}},  // line pitch: spacing 2 + 4
      // total 4 + 2 + 4 = 10 in 20: starts at 5
      {tlCenter, 2, 3, {5, 5, 11}},
      // last line at 20 - 4 - 3 = 13, the one above at 13 - 6
      {tlBottom, 2, 3, {7, 7, 13}},
  };
  for (const auto& c : cases) {
    MemoFixture f({0, 0, 50, 20});
    f.memo->SetLineSpacing(2);
    f.memo->TextAlignment()->SetVertical(c.v);
    f.memo->TextAlignment()->SetTopMargin(c.topMargin);
    f.memo->TextAlignment()->SetBottomMargin(c.bottomMargin);
    SetBlocks(f, {{0, 5}, {0, 5}, {5, 5}});
    ApplyVertTextAlignment(*f.memo);
    EXPECT_EQ(Tops(f), c.tops) << static_cast<int>(c.v);
    // Without blocks nothing happens.
    f.memo->TextBlockList().Clear();
    ApplyVertTextAlignment(*f.memo);
    EXPECT_TRUE(f.memo->TextBlockList().Empty());
  }
}

TEST(MemoAlign, Horizontal) {
  const struct {
    TLumReportHorzTextAlignment h;
    std::vector<std::pair<TLumReportUnits, TLumReportUnits>> blocks;
    std::vector<TLumReportUnits> lefts;
  } cases[] = {
      {taLeftJustified, {{0, 20}}, {1}},
      {taCentered, {{0, 20}}, {15}},  // margins not used
      {taCentered, {{0, 30}, {0, 30}}, {0, 30}},
      {taRightJustified, {{0, 20}}, {28}},
      {taRightJustified, {{0, 8}, {0, 12}, {4, 5}}, {28, 36, 43}},
      // Gap (50 - 1 - 2 - 30) / 2 = 8.5; a single block goes to the left margin.
      {taWidth, {{0, 10}, {0, 10}, {0, 10}, {4, 5}}, {1, 19.5f, 38, 1}},
  };
  for (const auto& c : cases) {
    MemoFixture f({0, 0, 50, 20});
    f.memo->TextAlignment()->SetHorizontal(c.h);
    f.memo->TextAlignment()->SetLeftMargin(1);
    f.memo->TextAlignment()->SetRightMargin(2);
    SetBlocks(f, c.blocks);
    ApplyHorzTextAlignment(*f.memo);
    EXPECT_EQ(Lefts(f), c.lefts) << static_cast<int>(c.h);
  }
}

// ---- whole layout -------------------------------------------------------------------------

TEST(MemoLayout, RecalcLayout) {
  // Not stretching: lines of 3.17 + spacing 1 in a memo 10 high; the third
  // line shows 52 % and is culled at 75.
  {
    MemoFixture f({0, 0, 50, 10});
    f.memo->SetText("one\ntwo\nthree");
    RecalcMemoLayout(*f.memo);
    EXPECT_EQ(f.memo->TextLines(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(f.BlockTexts(), (std::vector<std::string>{"one", "two"}));
    f.memo->SetCullThreshold(50);
    RecalcMemoLayout(*f.memo);
    EXPECT_EQ(f.BlockTexts(), (std::vector<std::string>{"one", "two", "three"}));
  }
  // Stretching: the height follows the lines and the margins; centred lines.
  {
    MemoFixture f({0, 0, 50, 10});
    f.memo->SetStretchMode(smActualHeight);
    f.memo->SetLineSpacing(1);
    f.memo->TextAlignment()->SetTopMargin(1);
    f.memo->TextAlignment()->SetBottomMargin(2);
    f.memo->TextAlignment()->SetHorizontal(taCentered);
    f.memo->SetText("one\ntwo\nthree\nfour");
    RecalcMemoLayout(*f.memo);
    std::vector<std::string> lines;
    TLumReportUnits lineHeight = 0;
    WrapText(*f.memo, "x", lines, lineHeight, 50);
    EXPECT_FLOAT_EQ(f.memo->RTLayout()->Height(), 4 * (lineHeight + 1) + 3);
    EXPECT_EQ(f.memo->TextBlockList().Count(), 4);
    EXPECT_FLOAT_EQ(f.Block(3).Pos.Left, (50 - f.Block(3).Width) / 2);
    EXPECT_FLOAT_EQ(f.Block(1).Pos.Top, 1 + f.Block(0).Height + f.Block(0).Descender + 1);
  }
  // No word wrap: one line, however long; laid out again from scratch.
  {
    MemoFixture f({0, 0, 10, 10});
    f.memo->SetOptions({moDisableWordWrap});
    f.memo->SetText("a text much wider than the memo");
    RecalcMemoLayout(*f.memo);
    RecalcMemoLayout(*f.memo);
    EXPECT_EQ(f.memo->TextLines(), std::vector<std::string>{f.memo->Text()});
    EXPECT_EQ(f.BlockTexts(), std::vector<std::string>{f.memo->Text()});
  }
}

// ---- formulas --------------------------------------------------------------------------------

TEST(MemoFormulas, TextHelpers) {
  const struct {
    const char* text;
    int n;
    std::string piece;
    int position;
  } subs[] = {
      {"Total: [Amount * 2]", 1, "Amount * 2", 9},
      {"[a[b]]", 1, "a[b", 2},
      {"[a[b]]", 2, "b", 4},
      {"[a[b]]", 3, "", -1},
      {"[]x", 1, "", 2},
      {"[open", 1, "", -1},
      {"no brackets", 1, "", -1},
  };
  for (const auto& c : subs) {
    int position = 0;
    EXPECT_EQ(SubStr(c.text, '[', ']', c.n, position), c.piece) << c.text << " " << c.n;
    EXPECT_EQ(position, c.position) << c.text << " " << c.n;
  }
  EXPECT_EQ(TokenCount("", ' '), 0);
  EXPECT_EQ(TokenCount("a", ' '), 1);
  EXPECT_EQ(TokenCount("a  b", ' '), 3);
  EXPECT_EQ(Token("a  b", ' ', 1), "a");
  EXPECT_EQ(Token("a  b", ' ', 2), "");
  EXPECT_EQ(Token("a  b", ' ', 3), "b");
  EXPECT_EQ(Token("a  b", ' ', 4), "");
}

struct FormulaFixture : MemoFixture {
  expr::TLumExpressionParser parser;
  TLumReportMemo* copy = nullptr;
  TLumMemoFormulas formulas;
  int64_t amount = 21;

  FormulaFixture() {
    parser.SetBuiltIns(expr::AllBuiltInCategories());
    parser.Identifiers().AddVariable(
        "Amount", expr::rtInteger,
        [this](expr::TLumExpressionResult& r, const std::string&) { r.ResInteger = amount; });
  }
  // Parses the design memo and expands a fresh copy of it.
  std::string Print(const std::string& text, TLumReportMemoOptions options = {}) {
    memo->SetText(text);
    memo->SetOptions(options);
    ParseMemoText(*memo, parser, formulas);
    return Expand();
  }
  std::string Expand() {
    delete copy;
    copy = new TLumReportMemo(&report);
    copy->Assign(memo);
    copy->InitRTLayout();
    ExpandMemoExpressions(*copy, &formulas);
    return copy->Text();
  }
};

TEST(MemoFormulas, ParseAndExpand) {
  FormulaFixture f;
  EXPECT_EQ(f.Print("Total: [Amount * 2]"), "Total: 42");
  EXPECT_EQ(f.Print("[Amount] and [Amount]+[ Amount ]"), "21 and 21+21");
  EXPECT_EQ(f.Print("empty [] stays"), "empty [] stays");
  EXPECT_EQ(f.Print("no formula"), "no formula");
  EXPECT_TRUE(f.formulas.empty());
  f.Print("a [1] b [] c [2]");
  ASSERT_EQ(f.formulas.size(), 3u);
  EXPECT_EQ(f.formulas[0].Position, 4);
  EXPECT_EQ(f.formulas[1].Position, 0);
  EXPECT_FALSE(f.formulas[1].ExprNode);
  EXPECT_EQ(f.formulas[2].Position, 15);
  EXPECT_TRUE(IsExprAtArrayPos(f.formulas, 15));
  EXPECT_FALSE(IsExprAtArrayPos(f.formulas, 10));  // the empty piece
  // A formula error stops the run; brackets with moDisableExpressions print
  // as written (nothing is parsed, so no unknown identifier).
  EXPECT_THROW(f.Print("Price [EUR]"), expr::EExprParser);
  EXPECT_EQ(f.Print("Price [EUR]", {moDisableExpressions}), "Price [EUR]");
  EXPECT_TRUE(f.formulas.empty());
}

TEST(MemoFormulas, EachBracketedPieceTakesTheValueOfTheFirstFormulaWrittenTheSameWay) {
  FormulaFixture f;
  f.parser.Identifiers().AddStringVariable("Br", "[Amount]");
  const struct {
    const char* text;
    const char* printed;
  } cases[] = {
      {"[Amount]", "21"},
      {"x [] [Amount] [", "x [] 21 ["},
      {"[Amount] [1] [Amount][ Amount ]", "21 1 2121"},
      {"[Amount]] ]", "21] ]"},
      // A value with brackets is itself looked at by the formulas after it.
      {"[Br] [Amount]", "21 21"},
      {"[Amount] [Br]", "21 [Amount]"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.Print(c.text), c.printed) << c.text;
  // Many formulas in one text: each "[" is found once, not once per formula.
  std::string many, printed;
  for (int i = 0; i < 20000; ++i) {
    many += "[Amount]-";
    printed += "21-";
  }
  EXPECT_EQ(f.Print(many), printed);
  EXPECT_EQ(f.Print(std::string(50000, '[')), std::string(50000, '['));
}

TEST(MemoFormulas, AggregateKeepsItsOwnRunningValue) {
  FormulaFixture f;
  f.Print("[sum(Amount)]");
  auto& node = *f.formulas[0].ExprNode;
  ASSERT_TRUE(node.HasAggregate());
  node.UpdateAggregate();
  f.amount = 1;
  node.UpdateAggregate();
  EXPECT_EQ(f.Expand(), "22");
  node.InitAggregate();
  EXPECT_EQ(f.Expand(), "0");
}

// ---- bracket macros -------------------------------------------------------------------------

// Evaluates formulas with its own parser, as a run does.
class TFormulaRuntime : public TLumReportRuntime {
 public:
  expr::TLumExpressionParser Parser;
  TFormulaRuntime() {
    Parser.SetBuiltIns(expr::AllBuiltInCategories());
    Parser.Identifiers().AddStringVariable("b", "Q");
    Parser.Identifiers().AddIntegerVariable("aQ", 5);
    Parser.Identifiers().AddBooleanVariable("Flag", true);
  }
  void RecalcLayout(TLumReportElement&) override {}
  bool EvaluateVisibility(TLumReportElement& e) override { return e.Visible(); }
  void EvaluateExpression(TLumReportElement&, const std::string& text,
                          expr::TLumExpressionResult& result) override {
    Parser.SetExpression(text);
    Parser.EvaluateExpression(result);
  }
  std::string ExpandMacro(TLumReportElement& e, const std::string& text, bool isExpr) override {
    return ExpandMacroText(e, text, isExpr);
  }
  void ProcessAggregates(TLumReportCustomBandWithData&, TLumReportComponent*) override {}
  std::string MemoLastText(const TLumReportCustomMemo&) const override { return {}; }
  std::string GroupValue(const TLumReportCustomGroupHeaderBand&, bool) const override { return {}; }
  bool BandOverflowed(const TLumReportCustomBand&) const override { return false; }
};

// Field values by name; "ARR" is a value that does not convert to text.
class TFieldData : public TLumReportData {
 public:
  using TLumReportData::TLumReportData;

 protected:
  void DoGetValue(const std::string& name, platform::TVariant& value) override {
    if (platform::SameText(name, "Name"))
      value = platform::TVariant("Smith");
    else if (name == "ARR" || name == "Flag")
      value = platform::TVariant::FromArray({platform::TVariant(1)});
    else
      value = platform::TVariant::Null();
  }
};

TEST(MemoMacros, ExpandMacro) {
  MemoFixture f;
  TFormulaRuntime rt;
  f.report.SetRuntime(&rt);
  TLumReportElement& e = *f.memo;
  // Without a data source: formulas; innermost first; every occurrence,
  // ignoring letter case.
  EXPECT_EQ(ExpandMacroText(e, "[1+2] and [x]", false), "3 and **unknown**: x");
  EXPECT_EQ(ExpandMacroText(e, "[a[b]]", false), "5");
  EXPECT_EQ(ExpandMacroText(e, "[flag] [FLAG]", false), "True True");
  EXPECT_EQ(ExpandMacroText(e, "1 = 1", true), "1 = 1");  // no data source: not evaluated

  // With the band's data source: field values, then formulas for values that
  // are not text.
  TFieldData data(nullptr);
  f.band->SetData(&data);
  EXPECT_EQ(ExpandMacroText(e, "Mr [name]", false), "Mr Smith");
  EXPECT_EQ(ExpandMacroText(e, "[missing]!", false), "!");
  EXPECT_EQ(ExpandMacroText(e, "[Flag]", false), "True");
  EXPECT_EQ(ExpandMacroText(e, "[ARR]", false), "**unknown**: ARR");
  // The whole text as a formula; a failure keeps it and is written out.
  EXPECT_EQ(ExpandMacroText(e, "[Flag] and true", true), "True");
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExpandMacroText(e, "1 +", true), "1 +");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(platform::StartsStr("ERROR in expression: ", out)) << out;
  f.band->SetData(nullptr);
  f.report.SetRuntime(nullptr);
}

// Field values made from the field name, some of them holding brackets (so
// that expanding a value makes new macros).
class TBracketData : public TLumReportData {
 public:
  using TLumReportData::TLumReportData;
  static std::string ValueOf(const std::string& name) {
    if (name.find('b') != std::string::npos) return "[a]";
    if (name.find('B') != std::string::npos) return "x]";
    return "<" + platform::UpperCase(name) + ">";
  }

 protected:
  void DoGetValue(const std::string& name, platform::TVariant& value) override {
    value = platform::TVariant(ValueOf(name));
  }
};

// The expansion as one macro at a time replacing all of its occurrences.
std::string ExpandOneMacroAtATime(std::string d) {
  size_t p = d.find('[');
  bool restart = false;
  while (p != std::string::npos || restart) {
    if (restart) {
      p = d.find('[');
      restart = false;
      if (p == std::string::npos) break;
    }
    size_t q = p + 2;
    for (; q + 1 < d.size(); ++q) {
      if (d[q] == '[') {
        p = q;
        restart = true;
      } else if (d[q] == ']') {
        break;
      }
    }
    const std::string macro = d.substr(p, q - p + 1);
    const std::string value =
        TBracketData::ValueOf(macro.size() >= 2 ? macro.substr(1, macro.size() - 2) : "");
    d = platform::StringReplace(d, macro, value, platform::rfReplaceAll | platform::rfIgnoreCase);
    p = d.find('[', p + value.size());
  }
  return d;
}

// Every text of up to 6 characters over brackets, letters of both cases and
// a blank, then long texts of many distinct and repeated macros: expanding
// each distinct macro once in one pass gives what one macro at a time does.
TEST(MemoMacros, OnePassExpansionMatchesOneMacroAtATime) {
  MemoFixture f;
  TBracketData data(nullptr);
  f.band->SetData(&data);
  TLumReportElement& e = *f.memo;
  const std::string alphabet = "[]aAbB ";
  std::vector<std::string> texts{""};
  for (size_t from = 0, length = 1; length <= 6; ++length) {
    const size_t to = texts.size();
    for (size_t i = from; i < to; ++i)
      for (char c : alphabet) texts.push_back(texts[i] + c);
    from = to;
  }
  std::string many;
  for (int i = 0; i < 1000; ++i)
    many += "[f" + std::to_string(i % 300) + "] [F" + std::to_string(i) + "]x";
  texts.push_back(many);
  texts.push_back(many + "[b]");
  texts.push_back("[b]" + many);
  size_t mismatches = 0;
  for (const std::string& t : texts)
    if (ExpandMacroText(e, t, false) != ExpandOneMacroAtATime(t) && ++mismatches <= 5)
      ADD_FAILURE() << "text \"" << t << "\": " << ExpandMacroText(e, t, false) << " instead of "
                    << ExpandOneMacroAtATime(t);
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(ExpandMacroText(e, "[name] [NAME] [x]", false), "<NAME> <NAME> <X>");
  f.band->SetData(nullptr);
}

}  // namespace
}  // namespace lum::report
