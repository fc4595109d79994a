// Memo text at run time: formulas in square brackets (parsed on the design
// memo, evaluated for each copy), bracket macros of check boxes, word wrap,
// text blocks with the small markup subset (bold, italic, font colours,
// links), culling and alignment. The layout engine calls RecalcMemoLayout on
// every memo copy; the pieces are separate functions so they can be checked
// one by one.
//
// Ownership: the lines and blocks belong to the memo copy (TextLines,
// TextBlockList); formula trees belong to the run (one TLumMemoFormulas per
// design memo) and copies evaluate those of their design memo.
//
// Lengths are millimetres; block positions are relative to the memo's own
// top-left corner. Text is measured with the process-wide font cache
// (gTTFontCache) at its DPI. Errors: EReportFontNotFound "Font not found:
// \"%s\"" when the cache has no such font; formula errors pass through (see
// ExpandMacroText for the ones it absorbs).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "expr/lumexprnodes.h"
#include "report/model/lumreportelements.h"
#include "report/model/lumreporttypes.h"

namespace lum::expr {
class TLumExpressionParser;
}
namespace lum::fonts {
class TLumFontCacheItem;
}

namespace lum::report {

class TLumReportRun;

// ---- text helpers ------------------------------------------------------------

// 0 for an empty text, otherwise the number of separators + 1.
int TokenCount(std::string_view text, char separator);
// The n-th piece (from 1) of the text cut at the separator; empty when there
// is no such piece.
std::string Token(std::string_view text, char separator, int n);
// The text between the n-th `opening` (from 1) and the next `closing` after
// it; `position` receives the 1-based index of the first character after that
// `opening`. Without such a pair: empty and -1.
std::string SubStr(std::string_view text, char opening, char closing, int n, int& position);
// "#rrggbb", "rgb" (each digit doubled) or the same without "#" (only the
// leading letters, digits and "_" count); anything else, colour names
// included, gives `defaultColor`.
TLumReportColor HTMLColorToLumReportColor(std::string_view text, TLumReportColor defaultColor);

// ---- measuring ---------------------------------------------------------------

// Pixels at the font cache's DPI to millimetres and back (rounded to the
// nearest integer, halves to even).
TLumReportUnits PixelsToMM(float px);
int MMToPixels(TLumReportUnits mm);
// The cache entry of a font name; EReportFontNotFound when there is none.
fonts::TLumFontCacheItem& FindMemoFont(const std::string& fontName);
// Width of a text in the memo's font.
TLumReportUnits TextWidth(const TLumReportCustomMemo& memo, const std::string& text);
// Cap height of the memo's font; `descender` receives the depth below the
// baseline.
TLumReportUnits TextHeight(const TLumReportCustomMemo& memo, const std::string& text,
                           TLumReportUnits& descender);

// ---- formulas ----------------------------------------------------------------

// One "[" of a design memo's text with the formula between it and the next
// "]" (no tree for an empty piece).
struct TLumMemoFormula {
  int32_t Position = 0;
  expr::TLumExprNodePtr ExprNode;
};
using TLumMemoFormulas = std::vector<TLumMemoFormula>;

// Builds the formulas of a design memo: one entry per "[", with the formula
// up to the next "]" parsed by `parser` and its aggregate started. Memos with
// moDisableExpressions print their brackets as written: their entries are
// emptied and nothing is parsed. Parser errors propagate.
void ParseMemoText(const TLumReportCustomMemo& memo, expr::TLumExpressionParser& parser,
                   TLumMemoFormulas& formulas);
// Whether there is a parsed formula whose "[" is followed by 1-based `position`.
bool IsExprAtArrayPos(const TLumMemoFormulas& formulas, int position);
// Replaces every "[formula]" of the copy's text by the value of its design
// memo's tree for it (`formulas`, null when there are none). Evaluation
// errors propagate.
void ExpandMemoExpressions(TLumReportCustomMemo& copy, const TLumMemoFormulas* formulas);
// Bracket macros of a text (check boxes): "[name]" becomes the field value
// of the element's band data source, or the formula's value without one;
// innermost brackets first. A value that cannot be had (variant type cast or
// formula parse error) becomes "**unknown**: name". With `isExpression` and a
// band data source, the expanded text is then evaluated as a formula; when
// that fails the text stays and "ERROR in expression: <message>" goes to the
// standard output. With `run`, the band's data source is the one standing
// for it in that run.
std::string ExpandMacroText(TLumReportElement& element, const std::string& text, bool isExpression,
                            const TLumReportRun* run = nullptr);

// ---- layout ------------------------------------------------------------------

// Wraps `text` into `lines` for a memo `width` wide (less its left and right
// text margins); `lineHeight` receives the font's cap height + descender.
// Nothing changes for an empty text or a width of 0. Breaks after the last
// space that fits; a word longer than the line is kept whole on its own line
// (running past the width); CR, LF and CRLF break lines, empty lines are
// dropped. Runs in time linear in the length of the text.
void WrapText(TLumReportCustomMemo& memo, const std::string& text, std::vector<std::string>& lines,
              TLumReportUnits& lineHeight, TLumReportUnits width);
// Makes the copy's text blocks from its TextLines (appended to TextBlockList):
// one block per line, one per word with taWidth, or the runs of the markup
// with moAllowHTML. Markup state starts afresh on every call.
void PrepareTextBlocks(TLumReportCustomMemo& memo);
// Removes the blocks below the memo's height, and those cut by it whose
// visible part is under CullThreshold percent.
void CullTextOutOfBounds(TLumReportCustomMemo& memo);
// Places the lines (blocks with equal tops) for TextAlignment.Vertical.
void ApplyVertTextAlignment(TLumReportCustomMemo& memo);
// Places the blocks of each line for TextAlignment.Horizontal.
void ApplyHorzTextAlignment(TLumReportCustomMemo& memo);
// The whole layout of a memo copy: lines, stretching (ApplyStretchMode),
// blocks, culling of a memo that does not stretch, alignment.
// Without `textBlocks` (the first pass of a two-pass run, whose pages are
// only counted) only what decides the memo's height is done: the text is
// wrapped for a stretching memo, and no text blocks are made.
void RecalcMemoLayout(TLumReportCustomMemo& copy, bool textBlocks = true);

}  // namespace lum::report
